#pragma once
// The host's own decoders for the image files it reads (PNG, TIFF, OpenEXR,
// PFM), behind read_image. Each one reads the file where it lies, header
// first: what the header claims is checked against the file's size and the
// largest frame the host renders before a pixel is allocated, and the samples
// are then decoded straight into the rows of the frame they become, so that
// reading holds little more than the frame itself. Library messages stay off
// the tool's streams; what is wrong with a file is a HostError naming it:
//
//   ImageSource file("in.png");
//   Frame frame;
//   const Raster raster = decode_image(file, frame);  // "in.png: the PNG data ends early."
//   to_rgba(raster, frame);

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host.h"
#include "image_file.h"

namespace velmarin::ofxhost {

// An opened regular file, read by offset where it lies. Reads past the size
// it had when opened come back short, as do reads after a failure; both are
// remembered so that a decoder that gives up is told why (fail_reading).
class ImageSource {
 public:
  // Anything but a regular file is refused, looked at before it is opened,
  // so that a FIFO or a device cannot hold the tool up; so is an empty file.
  explicit ImageSource(const std::filesystem::path& path);
  ~ImageSource();
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  const std::string& name() const { return name_; }
  std::uint64_t size() const { return size_; }

  // Copies the bytes from `offset` into `out` and returns how many there
  // were: fewer only at the end of the file or after a read error.
  std::size_t read_at(std::uint64_t offset, std::span<std::byte> out);
  bool ran_out() const { return ran_out_; }
  // errno of the first failed read, or 0.
  int read_error() const { return read_error_; }

 private:
  std::string name_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool ran_out_ = false;
  int read_error_ = 0;
  // Libraries read a few bytes at a time; larger reads bypass the buffer.
  std::unique_ptr<std::byte[]> buffer_;
  std::uint64_t buffer_start_ = 0;
  std::size_t buffer_size_ = 0;
};

enum class SampleType { UInt8, UInt16, Float32 };

// Decoded samples as the file holds them: `channels` interleaved samples a
// pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA), rows in the file's order
// (top-down unless `bottom_up`). Row y lies at the start of row y of the
// frame's float RGBA storage, which has room for any of these layouts, so
// that the samples become the frame in place.
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 0;
  SampleType type = SampleType::UInt8;
  bool bottom_up = false;
  std::byte* samples = nullptr;
  std::size_t stride = 0;  // bytes from one row to the next

  std::size_t sample_bytes() const;
  std::size_t row_bytes() const;
  std::byte* row(int y) const { return samples + static_cast<std::size_t>(y) * stride; }
};

// The decoder for the file's signature; throws if it has none of them.
Raster decode_image(ImageSource& file, Frame& frame);

Raster decode_png(ImageSource& file, Frame& frame);
Raster decode_tiff(ImageSource& file, Frame& frame);
Raster decode_exr(ImageSource& file, Frame& frame);
Raster decode_pfm(ImageSource& file, Frame& frame);

// Turns the raster's samples into the frame's RGBA floats, bottom row first,
// in place. Integer codes are divided, not multiplied by a reciprocal, so
// that code k reads as the float nearest k / full scale.
void to_rgba(const Raster& raster, Frame& frame);

// Throws the HostError "<file>: <what>."
[[noreturn]] void refuse(const ImageSource& file, std::string_view what);

// Throws why a decoder gave up: the file could not be read, its `format`
// data ends early, or else it is damaged.
[[noreturn]] void fail_reading(const ImageSource& file, std::string_view format);

// Refuses a header size that is no picture size (below 1), that the file's
// bytes cannot hold (its smallest possible encoding is `least_bytes`), or
// that is larger than the largest frame, in that order.
void check_header_size(const ImageSource& file, std::string_view format, std::int64_t width, std::int64_t height,
                       std::uint64_t least_bytes);

// a * b * c, or UINT64_MAX where that overflows.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b, std::uint64_t c = 1);

// Sizes `frame` for a checked width and height and lays a raster of the
// given samples over its rows.
Raster make_raster(Frame& frame, int width, int height, int channels, SampleType type);

}  // namespace velmarin::ofxhost
