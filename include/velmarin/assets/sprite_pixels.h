#pragma once
// Damage sprites decoded for drawing, kept compactly for the process.
//
//   const Expected<SpritePixels>& pixels = decoded.of(png);   // decoded by the first caller
//   if (pixels) upload(pixels->texels(), pixels->width(), pixels->height());
//
// The built-in sprites are light shapes on black: about 98 % of their 40
// million texels are background. Held as float RGBA they would take some
// 640 MB, as 8-bit RGBA 160 MB; SpritePixels keeps only the runs of texels
// that differ from the background, about 8 MB for all of them, and expands a
// sprite when its texture is made.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "velmarin/common/error.h"

namespace cv {
class Mat;
}

namespace velmarin {

// The pixels of one decoded image, as a float RGBA texture of it holds them.
class SpritePixels {
 public:
  // Decodes a PNG (or any image decode_encoded_image reads) of 8 or 16 bits
  // with one, three or four channels, as TextureInput does: 300 "Image pixel
  // depth is not supported" or "Image channels depth is not supported", 400
  // "Image could not be decoded" or an exception's text.
  static Expected<SpritePixels> decode(std::span<const std::uint8_t> bytes);

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  // RGBA float texels, rows of width() from the top: what TextureInput makes
  // of the image in rgba32float, value for value.
  std::vector<float> texels() const;

 private:
  template <typename Sample, int kChannels>
  void pack(const cv::Mat& image);

  // RGBA in units of 2^-16: 8-bit samples are scaled by 256, so that every
  // value over 65536 is the float a texture holds (v / 256 for 8 bits,
  // v / 65536 for 16), exactly.
  using Texel = std::array<std::uint16_t, 4>;
  // Texels from `start` (counted row by row) that differ from the background.
  struct Run {
    std::uint32_t start;
    std::uint32_t length;
  };

  // At most 2^30 texels (the decoder's limit): indices fit 32 bits.
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  // The first texel's value, which the runs leave out.
  Texel background_{};
  std::vector<Run> runs_;
  // The texels of the runs, in order.
  std::vector<Texel> texels_;
};

// Sprite images decoded in this process so far, by SpritePixels::decode: a
// seam for tests and measurements of when decoding happens.
std::size_t sprite_decodes();

// The pixels of one image's bytes, decoded on the first request and kept;
// racing requests wait for the one decode. A failed decode is kept too: the
// bytes do not change, so neither would the answer. A copy starts empty,
// since the bytes it belongs to may be changed after copying.
class DecodedSprite {
 public:
  DecodedSprite() = default;
  DecodedSprite(const DecodedSprite&) : DecodedSprite() {}
  DecodedSprite& operator=(const DecodedSprite&);

  // The pixels of `bytes`, which are the same on every call: the bytes of the
  // image this belongs to.
  const Expected<SpritePixels>& of(std::span<const std::uint8_t> bytes) const;

 private:
  struct Slot {
    std::once_flag once;
    std::optional<Expected<SpritePixels>> pixels;  // set once, under `once`
  };
  std::unique_ptr<Slot> slot_ = std::make_unique<Slot>();
};

}  // namespace velmarin
