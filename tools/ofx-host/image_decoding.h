#pragma once
// The host's own decoders for the image files it reads (PNG, TIFF, OpenEXR,
// PFM), behind read_image. Each one checks what a header claims before it
// allocates or hands the data to a library, keeps that library's messages
// off the tool's streams, and says what is wrong with a file as a HostError
// naming it:
//
//   const EncodedImage file = load_encoded_image("in.png");
//   const Raster raster = decode_png(file);  // "in.png: the PNG data ends early."

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmarin::ofxhost {

// A whole file in memory, with the name messages give it.
struct EncodedImage {
  std::string name;
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;

  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

enum class SampleType { UInt8, UInt16, Float32 };

// Decoded samples as the file holds them: `channels` interleaved samples a
// pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA), rows top-down unless
// `bottom_up`. The samples are allocated without being written, so memory
// is committed only as data is decoded into it.
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 0;
  SampleType type = SampleType::UInt8;
  bool bottom_up = false;
  std::unique_ptr<std::byte[]> samples;

  std::size_t sample_bytes() const;
  std::size_t row_bytes() const;
  std::byte* row(int y) const { return samples.get() + static_cast<std::size_t>(y) * row_bytes(); }
};

// Reads a regular file whole; anything else is refused without being read,
// so a FIFO or a device cannot hold the tool up.
EncodedImage load_encoded_image(const std::filesystem::path& path);

// The decoder for the file's signature; throws if it has none of them.
Raster decode_image(const EncodedImage& file);

Raster decode_png(const EncodedImage& file);
Raster decode_tiff(const EncodedImage& file);
Raster decode_exr(const EncodedImage& file);
Raster decode_pfm(const EncodedImage& file);

// Throws the HostError "<file>: <what>."
[[noreturn]] void refuse(const EncodedImage& file, std::string_view what);

// Refuses a header size that is no picture size (below 1), that the file's
// bytes cannot hold (its smallest possible encoding is `least_bytes`), or
// that is beyond the host's limits, in that order.
void check_header_size(const EncodedImage& file, std::string_view format, std::int64_t width, std::int64_t height,
                       std::uint64_t least_bytes);

// a * b * c, or UINT64_MAX where that overflows.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b, std::uint64_t c = 1);

// A raster of the given shape whose samples are not yet written.
Raster make_raster(int width, int height, int channels, SampleType type);

}  // namespace velmarin::ofxhost
