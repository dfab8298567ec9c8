#pragma once
// The host's own encoders for the image files it writes (PNG, TIFF,
// OpenEXR, PFM), behind write_image, and the checked writing of their bytes.
// Each encoder works in memory, so no library touches the file or prints
// anything; replace_file then writes the bytes itself and says what stopped
// it as a HostError naming the file:
//
//   const Raster raster = ...;  // RGBA rows top-down
//   const auto bytes = encode_png(raster);
//   if (bytes) replace_file("out.png", *bytes);  // "out.png: the disk is full."

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "image_decoding.h"

namespace velmarin::ofxhost {

// Bytes in memory written at a place that can move back, as the TIFF and
// OpenEXR encoders do to fill in offsets once the data is there. Never
// throws: a lack of memory is kept and asked for afterwards, since the
// writes are called from inside C libraries that an exception must not cross.
class MemorySink {
 public:
  bool write(const void* data, std::size_t size) noexcept;
  // Copies up to `size` bytes from the current place; returns how many.
  std::size_t read(void* out, std::size_t size) noexcept;
  void seek(std::uint64_t at) noexcept { at_ = at; }
  std::uint64_t tell() const noexcept { return at_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool out_of_memory() const noexcept { return out_of_memory_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
  bool out_of_memory_ = false;
};

// A file's bytes, or why the encoder could not make them. A lack of memory
// is thrown as std::bad_alloc instead.
using Encoded = std::expected<std::vector<std::uint8_t>, std::string>;

// The raster is RGB or RGBA, rows top-down: 8 or 16-bit integers for PNG,
// those or 32-bit floats for TIFF, 32-bit floats for OpenEXR and PFM (which
// holds RGB only and stores the bottom row first).
Encoded encode_png(const Raster& raster);
Encoded encode_tiff(const Raster& raster);
Encoded encode_exr(const Raster& raster);
Encoded encode_pfm(const Raster& raster);

// Refuses an existing `path` that is not a regular file (a folder, a pipe,
// a device), which the image would otherwise replace, without opening it.
void check_output_file(const std::filesystem::path& path);

// Writes `bytes` to a new file beside `path`, checking every write, the
// sync to the disk and the close, then renames it over `path`. On any
// failure the new file is removed, an existing `path` is left as it was,
// and the HostError "<path>: <why>." says what stopped it in plain words.
void replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace velmarin::ofxhost
