/*
 * Decodes encoded images or takes raw pixels, and uploads them as a four-channel texture in the
 * pixel format fixed at construction. load_from_data decodes with OpenCV, converts to RGBA at the
 * format's element type and scale, then uploads through load_from_memory. decode_image returns the
 * converted pixels without uploading. Each upload makes a TextureHolder and swaps it into the
 * shared impl only on success. Lookup-table loads always report an unsupported format, and
 * failures come back as Error values, not exceptions.
 */
#include "velmarin/gpu/texture_input.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <exception>
#include <optional>

#include "velmarin/common/image_decoding.h"
#include "velmarin/gpu/function.h"

namespace velmarin {

namespace impl {

// Carries the queue; the held texture is exchanged by each successful load.
class TextureInput : public velmarin::Command {
 public:
  TextureInput(CommandQueue command_queue, TextureDesc::PixelFormat format)
      : velmarin::Command(command_queue, true), pixel_format(format) {}

  std::shared_ptr<TextureHolder> texture;
  TextureDesc::PixelFormat pixel_format;
};

}  // namespace impl

namespace {

const Error kOk{error_codes::ok, ""};

// The scale from a source depth to the element type of a pixel format: rows
// by source depth, columns rgba8uint, rgba16uint, the float formats.
std::optional<double> conversion_scale(int depth, TextureDesc::PixelFormat pixel_format) {
  // For example, an 8-bit 255 into rgba16uint becomes 65280. A 16-bit 65535 into a float format
  // becomes about 0.99998. A float 1.0 into rgba8uint becomes 256, which convertTo saturates to
  // 255.
  constexpr double kFrom8[3] = {1.0, 256.0, 1.0 / 256.0};
  constexpr double kFrom16[3] = {1.0 / 256.0, 1.0, 1.0 / 65536.0};
  constexpr double kFrom32Signed[3] = {1.0 / 65536.0, 1.0 / 256.0, 1.0 / 16777216.0};
  constexpr double kFromFloat[3] = {256.0, 65536.0, 1.0};
  // Every format but the two unsigned ones uses the float column, rgba32uint included, though
  // element_type rejects that format first.
  const int column = pixel_format == TextureDesc::rgba8uint ? 0 : pixel_format == TextureDesc::rgba16uint ? 1 : 2;
  switch (depth) {
    case CV_8U:
    case CV_8S: return kFrom8[column];
    case CV_16U: return kFrom16[column];
    case CV_32S: return kFrom32Signed[column];
    case CV_16F:
    case CV_32F:
    case CV_64F: return kFromFloat[column];
    default: return std::nullopt;
  }
}

std::optional<int> element_type(TextureDesc::PixelFormat pixel_format) {
  switch (pixel_format) {
    case TextureDesc::rgba8uint: return CV_8UC4;
    case TextureDesc::rgba16uint: return CV_16UC4;
    case TextureDesc::rgba16float: return CV_16FC4;
    case TextureDesc::rgba32float: return CV_32FC4;
    case TextureDesc::rgba32uint: return std::nullopt;  // no decoded image maps onto raw 32-bit integers
  }
  return std::nullopt;
}

// Decodes `data` into a continuous four-channel image of the pixel format's
// element type.
Error decode(const std::vector<std::uint8_t>& data, TextureDesc::PixelFormat pixel_format, cv::Mat& image) {
  try {
    const std::optional<int> type = element_type(pixel_format);
    // The format is checked before decoding, so an unusable format fails without decode work.
    if (!type) return Error(error_codes::unsupported_format, "Texture pixel format is not supported for images");
    // The decoders' own reasons are logged; the caller names the image.
    if (!decode_encoded_image(data, image)) return Error(error_codes::exception, "Image could not be decoded");
    const std::optional<double> scale = conversion_scale(image.depth(), pixel_format);
    if (!scale) return Error(error_codes::unsupported_format, "Image pixel depth is not supported");
    int code = 0;
    // The decoders give gray, BGR or BGRA; any other channel count, two for example, is refused.
    switch (image.channels()) {
      case 1: code = cv::COLOR_GRAY2RGBA; break;
      case 3: code = cv::COLOR_BGR2RGBA; break;
      case 4: code = cv::COLOR_BGRA2RGBA; break;
      default: return Error(error_codes::unsupported_format, "Image channels depth is not supported");
    }
    cv::cvtColor(image, image, code);
    // Colour conversion runs at the source depth, before the scale changes the element type.
    image.convertTo(image, *type, *scale, 0.0);
    return kOk;
  } catch (const std::exception& e) {
    return Error(error_codes::exception, e.what());
  }
}

}  // namespace

TextureInput::TextureInput(CommandQueue command_queue, TextureDesc::PixelFormat pixel_format)
    : impl_(std::make_shared<impl::TextureInput>(command_queue, pixel_format)) {}

TextureInput::~TextureInput() = default;

const std::shared_ptr<TextureHolder>& TextureInput::get_texture() const { return impl_->texture; }

CommandQueue TextureInput::get_command_queue() const { return impl_->get_command_queue(); }

TextureDesc::PixelFormat TextureInput::get_pixel_format() const { return impl_->pixel_format; }

Error TextureInput::load_from_data(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Null data becomes an empty vector; otherwise the bytes are copied before decoding.
  return TextureInput::load_from_data(bytes == nullptr ? std::vector<std::uint8_t>()
                                                       : std::vector<std::uint8_t>(bytes, bytes + length));
}

Error TextureInput::load_from_data(const std::vector<std::uint8_t>& data) {
  cv::Mat image;
  const Error error = decode(data, impl_->pixel_format, image);
  if (error.is_error()) return error;
  // The image's rows become the height at depth 1, so a single-row image uploads as a 1-D texture.
  return TextureInput::load_from_memory(image.data, static_cast<std::size_t>(image.cols),
                                        static_cast<std::size_t>(image.rows), 1);
}

Error TextureInput::decode_image(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& pixels,
                                 std::size_t& width, std::size_t& height, std::size_t& channels) const {
  return decode_image(data, impl_->pixel_format, pixels, width, height, channels);
}

Error TextureInput::decode_image(const std::vector<std::uint8_t>& data, TextureDesc::PixelFormat pixel_format,
                                 std::vector<std::uint8_t>& pixels, std::size_t& width, std::size_t& height,
                                 std::size_t& channels) {
  // Outputs are cleared first, so on failure the caller sees zeros and an empty vector.
  width = height = channels = 0;
  pixels.clear();
  cv::Mat image;
  const Error error = decode(data, pixel_format, image);
  if (error.is_error()) return error;
  // For example, a 3 by 2 image as rgba16uint gives 6 pixels * 8 bytes = 48 bytes.
  pixels.assign(image.data, image.data + image.total() * image.elemSize());
  width = static_cast<std::size_t>(image.cols);
  height = static_cast<std::size_t>(image.rows);
  channels = 4;
  return kOk;
}

// Both lookup-table overloads always fail, whatever they are given.
Error TextureInput::load_from_lut(const float*, std::size_t) { return Error(error_codes::unsupported_format, ""); }

Error TextureInput::load_from_lut(const std::vector<float>&, std::size_t) {
  return Error(error_codes::unsupported_format, "");
}

Error TextureInput::load_from_memory(const void* pixels, std::size_t width, std::size_t height) {
  return load_from_memory(pixels, width, height, 1);
}

Error TextureInput::load_from_memory(const void* pixels, std::size_t width, std::size_t height, std::size_t depth) {
  // Depth 2 or more gives 3-D; otherwise a height other than 1 gives 2-D, and height 0 included.
  // For example, 256x1x1 is 1-D and 16x16x16 is 3-D.
  return upload(pixels, width, height, depth,
                depth >= 2 ? TextureDesc::i3d : (height != 1 ? TextureDesc::i2d : TextureDesc::i1d));
}

Error TextureInput::upload(const void* pixels, std::size_t width, std::size_t height, std::size_t depth,
                           TextureDesc::Type type) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  desc.depth = depth;
  desc.channels = 4;
  desc.pixel_format = impl_->pixel_format;
  desc.type = type;
  desc.mem_flags = TextureDesc::read_write;
  std::shared_ptr<TextureHolder> texture;
  // Exceptions from Make become an Error, and the texture held before stays in place.
  try {
    texture = TextureHolder::Make(impl_->get_command_queue(), desc, pixels);
  } catch (const std::exception& e) {
    return Error(error_codes::exception, e.what());
  }
  if (!texture) return Error(error_codes::unsupported_format, "Texture could not be created from the image");
  impl_->texture = std::move(texture);
  return kOk;
}

namespace {

// A vector too short for the texture would be read past its end.
template <typename T>
bool holds_texture(const std::vector<T>& pixels, TextureDesc::PixelFormat pixel_format, std::size_t width,
                   std::size_t height, std::size_t depth) {
  // For example, 100 floats are 400 bytes, and 5 by 5 rgba32float needs 5*5*4*4 = 400, so they
  // pass. The raw-pointer overloads skip this check.
  return pixels.size() * sizeof(T) >= width * height * depth * 4 * bytes_per_channel(pixel_format);
}

const Error kShortPixels{error_codes::memory_object, "Pixel data is shorter than the texture"};

}  // namespace

// Float vectors upload only at depth 1.
Error TextureInput::load_from_memory(const std::vector<float>& pixels, std::size_t width, std::size_t height) {
  if (!holds_texture(pixels, impl_->pixel_format, width, height, 1)) return kShortPixels;
  return TextureInput::load_from_memory(pixels.data(), width, height, 1);
}

Error TextureInput::load_from_memory(const std::vector<std::uint8_t>& pixels, std::size_t width,
                                     std::size_t height) {
  return load_from_memory(pixels, width, height, 1);
}

Error TextureInput::load_from_memory(const std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height,
                                     std::size_t depth) {
  if (!holds_texture(pixels, impl_->pixel_format, width, height, depth)) return kShortPixels;
  return TextureInput::load_from_memory(pixels.data(), width, height, depth);
}

}  // namespace velmarin
