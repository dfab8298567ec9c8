#pragma once
// Image files in and out of the host's frames, which are RGBA 32-bit float
// with rows bottom-up. Files are read by their content, not their name:
//   PNG of every colour type and depth, interlaced or not;
//   TIFF in grey or RGB, an alpha sample optional, of 8 or 16-bit unsigned
//     integers or 32-bit floats, in strips or tiles, planes contiguous or
//     separate; other unsigned layouts libtiff turns into colour (palette,
//     1, 2 and 4-bit grey, CMYK, YCbCr, CIE Lab, grey or RGB with further
//     extra samples) as 8-bit RGB or RGBA;
//   OpenEXR scan lines or tiles with R, G, B or Y channels (Y with or
//     without chroma), A optional, of half or 32-bit floats;
//   PFM, colour or grey, in either byte order.
//
//   int bits = 0;
//   const Frame frame = read_image("in.tif", &bits);

#include <cstdint>
#include <filesystem>

#include "host.h"

namespace velmarin::ofxhost {

// The largest frame the host reads and renders. Fixed rather than following
// the free memory, so that a file renders or is refused alike on every
// machine: a render through the OpenCL bundle holds about 120 bytes a pixel,
// some 8 GB at this size, well within a 24 GiB machine.
inline constexpr std::int64_t kLargestSide = std::int64_t{1} << 14;
inline constexpr std::int64_t kLargestPixels = std::int64_t{1} << 26;

// `bits` receives the file's bits per channel (8, 16 or 32). The header is
// checked before a pixel is allocated, and the samples are decoded into the
// frame's own storage. Throws HostError for a missing, unreadable, damaged,
// unsupported or too large file, with one sentence that names the file and
// says what is wrong; nothing is printed.
Frame read_image(const std::filesystem::path& path, int* bits = nullptr);

// Writes with `bits` per channel where the format holds that depth, else the
// nearest it holds (PNG: 8 or 16; EXR and PFM: 32-bit float; PFM drops alpha).
// Values are clamped to 0..1 for integer formats. The file is replaced whole
// or not at all: every write is checked to the disk before the rename, and a
// failure leaves an existing file as it was. Throws HostError, with one
// sentence that names the file and says what stopped it; nothing is printed.
void write_image(const std::filesystem::path& path, const Frame& frame, int bits);

// The refusals of write_image that need no frame: an extension of no format
// written, or an existing file that is not a regular one (a folder, a pipe, a
// device), which is never opened or replaced. Cheap, so callers check before
// they render.
void check_output_path(const std::filesystem::path& path);

}  // namespace velmarin::ofxhost
