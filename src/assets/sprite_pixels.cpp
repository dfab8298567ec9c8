#include "velmarin/assets/sprite_pixels.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <exception>

#include "velmarin/common/image_decoding.h"

namespace velmarin {

namespace {

std::atomic<std::size_t> decodes{0};

// RGBA of a decoded texel as the image library's colour conversions to RGBA
// give it (grey repeated, BGR(A) reordered, a missing alpha at the depth's
// full value), in 2^-16 units: 8-bit samples times 256.
template <typename Sample, int kChannels>
std::array<std::uint16_t, 4> rgba_of(const Sample* at) {
  constexpr std::uint32_t kScale = sizeof(Sample) == 1 ? 256 : 1;
  constexpr auto kFull = static_cast<std::uint16_t>(sizeof(Sample) == 1 ? 255 * 256 : 65535);
  const auto unit = [](Sample v) { return static_cast<std::uint16_t>(v * kScale); };
  if constexpr (kChannels == 1) return {unit(at[0]), unit(at[0]), unit(at[0]), kFull};
  if constexpr (kChannels == 3) return {unit(at[2]), unit(at[1]), unit(at[0]), kFull};
  if constexpr (kChannels == 4) return {unit(at[2]), unit(at[1]), unit(at[0]), unit(at[3])};
}

}  // namespace

// The runs of texels whose samples differ from the first texel's. Samples are
// compared as decoded, before the conversion, which is one to one: most
// texels are background and are never converted.
template <typename Sample, int kChannels>
void SpritePixels::pack(const cv::Mat& image) {
  const Sample* first = image.ptr<Sample>(0);
  background_ = rgba_of<Sample, kChannels>(first);
  std::uint32_t index = 0;
  bool in_run = false;
  for (int y = 0; y < image.rows; ++y) {
    const Sample* at = image.ptr<Sample>(y);
    for (int x = 0; x < image.cols; ++x, ++index, at += kChannels) {
      if (std::equal(at, at + kChannels, first)) {
        in_run = false;
        continue;
      }
      if (in_run) {
        ++runs_.back().length;
      } else {
        runs_.push_back({index, 1});
        in_run = true;
      }
      texels_.push_back(rgba_of<Sample, kChannels>(at));
    }
  }
  runs_.shrink_to_fit();
  texels_.shrink_to_fit();
}

std::size_t sprite_decodes() { return decodes.load(std::memory_order_relaxed); }

Expected<SpritePixels> SpritePixels::decode(std::span<const std::uint8_t> bytes) {
  decodes.fetch_add(1, std::memory_order_relaxed);
  try {
    cv::Mat image;
    // The decoders' own reasons are logged.
    if (!decode_encoded_image(bytes, image))
      return std::unexpected(Error(error_codes::exception, "Image could not be decoded"));
    if (image.depth() != CV_8U && image.depth() != CV_16U)
      return std::unexpected(Error(error_codes::unsupported_format, "Image pixel depth is not supported"));
    const int channels = image.channels();
    if (channels != 1 && channels != 3 && channels != 4)
      return std::unexpected(Error(error_codes::unsupported_format, "Image channels depth is not supported"));

    SpritePixels pixels;
    pixels.width_ = static_cast<std::uint32_t>(image.cols);
    pixels.height_ = static_cast<std::uint32_t>(image.rows);
    const bool eight = image.depth() == CV_8U;
    switch (channels) {
      case 1: eight ? pixels.pack<std::uint8_t, 1>(image) : pixels.pack<std::uint16_t, 1>(image); break;
      case 3: eight ? pixels.pack<std::uint8_t, 3>(image) : pixels.pack<std::uint16_t, 3>(image); break;
      default: eight ? pixels.pack<std::uint8_t, 4>(image) : pixels.pack<std::uint16_t, 4>(image); break;
    }
    return pixels;
  } catch (const std::exception& e) {
    return std::unexpected(Error(error_codes::exception, e.what()));
  }
}

std::vector<float> SpritePixels::texels() const {
  constexpr float kUnit = 1.0f / 65536.0f;
  const auto to_float = [](const Texel& texel, float* out) {
    for (std::size_t c = 0; c < 4; ++c) out[c] = static_cast<float>(texel[c]) * kUnit;
  };
  const std::size_t count = std::size_t{width_} * height_;
  std::vector<float> out(count * 4);
  float background[4];
  to_float(background_, background);
  for (std::size_t i = 0; i < count; ++i) std::copy_n(background, 4, &out[i * 4]);
  std::size_t next = 0;
  for (const Run& run : runs_) {
    for (std::uint32_t i = 0; i < run.length; ++i) to_float(texels_[next++], &out[(std::size_t{run.start} + i) * 4]);
  }
  return out;
}

DecodedSprite& DecodedSprite::operator=(const DecodedSprite& other) {
  if (this != &other) slot_ = std::make_unique<Slot>();
  return *this;
}

const Expected<SpritePixels>& DecodedSprite::of(std::span<const std::uint8_t> bytes) const {
  Slot& slot = *slot_;
  // An exception (only an allocation failure can throw here) leaves the flag
  // unset for the next caller to try again.
  std::call_once(slot.once, [&] { slot.pixels = SpritePixels::decode(bytes); });
  return *slot.pixels;
}

}  // namespace velmarin
