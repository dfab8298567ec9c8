#pragma once
// Textures made from encoded images (PNG above all, any format the image
// library decodes) or from raw pixel memory.
//
// Decoding brings the image to four channels (grey and BGR get a full alpha),
// then to the element type of the input's pixel format with a fixed scale:
//
//   source depth              to rgba8uint   to rgba16uint   to float formats
//   8-bit                     1              256             1/256
//   16-bit unsigned           1/256          1               1/65536
//   32-bit signed             1/65536        1/256           2^-24
//   16/32/64-bit float        256            65536           1
//
// The factors divide by 256 and 65536, not 255 and 65535: an 8-bit white
// becomes 0.99609375 in a float texture. rgba16float inputs receive half
// floats; rgba32uint inputs take raw memory only, no images.
//
// Loaders return an Error and never throw; a failed load keeps the texture
// that was there. An input is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "velmarin/common/error.h"
#include "velmarin/gpu/gpu_types.h"
#include "velmarin/gpu/texture.h"
#include "velmarin/gpu/texture_desc.h"

namespace velmarin {

namespace impl {
class TextureInput;
}

// Anything that yields a texture.
class TextureIO {
 public:
  virtual ~TextureIO() = default;
  // Empty until something was loaded.
  virtual const std::shared_ptr<TextureHolder>& get_texture() const = 0;
};

class TextureInput : public TextureIO {
 public:
  TextureInput(CommandQueue command_queue, TextureDesc::PixelFormat pixel_format);
  ~TextureInput() override;

  TextureInput(const TextureInput&) = delete;
  TextureInput& operator=(const TextureInput&) = delete;

  const std::shared_ptr<TextureHolder>& get_texture() const override;

  // Decode an encoded image and upload it as a 1-D (height 1) or 2-D texture.
  // 300 "Image pixel depth is not supported" or "Image channels depth is not
  // supported"; 400 "Image could not be decoded" for undecodable bytes (the
  // decoders' own reasons go to the log: decode_encoded_image).
  virtual Error load_from_data(const void* data, std::size_t length);
  virtual Error load_from_data(const std::vector<std::uint8_t>& data);

  // Decode and convert with the input's pixel format, without a texture:
  // `pixels` receives rows x columns x 4 elements, `channels` is 4. The sizes
  // are 0 on failure.
  virtual Error decode_image(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& pixels,
                             std::size_t& width, std::size_t& height, std::size_t& channels) const;
  static Error decode_image(const std::vector<std::uint8_t>& data, TextureDesc::PixelFormat pixel_format,
                            std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                            std::size_t& channels);

  // Raw cubes are the look-up tables' business: 300 here.
  virtual Error load_from_lut(const float* data, std::size_t size);
  virtual Error load_from_lut(const std::vector<float>& data, std::size_t size);

  // Upload pixels already in the texture's layout: 4 channels of the pixel
  // format's element type, rows of `width` texels, `height` rows per slice.
  // 3-D when depth >= 2, else 2-D when height != 1, else 1-D. Null pixels make
  // a texture of undefined contents. 400 with the allocation's text when the
  // texture cannot be made.
  virtual Error load_from_memory(const void* pixels, std::size_t width, std::size_t height);
  virtual Error load_from_memory(const void* pixels, std::size_t width, std::size_t height, std::size_t depth);
  // The vector forms refuse (603) a vector shorter than the texture.
  virtual Error load_from_memory(const std::vector<float>& pixels, std::size_t width, std::size_t height);
  virtual Error load_from_memory(const std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height);
  virtual Error load_from_memory(const std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height,
                                 std::size_t depth);

  CommandQueue get_command_queue() const;
  TextureDesc::PixelFormat get_pixel_format() const;

 protected:
  // Uploads pixels in the texture's layout as a texture of `width` x `height`
  // x `depth` of `type` and the input's pixel format; the held texture is
  // exchanged only on success.
  Error upload(const void* pixels, std::size_t width, std::size_t height, std::size_t depth, TextureDesc::Type type);

 private:
  std::shared_ptr<impl::TextureInput> impl_;
};

}  // namespace velmarin
