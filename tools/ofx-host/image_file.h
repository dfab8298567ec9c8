#pragma once
// Image files in and out of the host's frames: PNG and TIFF (8/16-bit),
// OpenEXR and PFM, converted to RGBA 32-bit float with rows bottom-up.

#include <filesystem>

#include "host.h"

namespace velmarin::ofxhost {

// `bits` receives the file's bits per channel (8, 16 or 32). Throws HostError
// for a missing, unreadable, damaged or unsupported file, with one sentence
// that names the file and says what is wrong; nothing is printed.
Frame read_image(const std::filesystem::path& path, int* bits = nullptr);

// Writes with `bits` per channel where the format holds that depth, else the
// nearest it holds (PNG: 8 or 16; EXR and PFM: 32-bit float; PFM drops alpha).
// Values are clamped to 0..1 for integer formats. The file is replaced whole
// or not at all: a failure leaves an existing file as it was. Throws HostError.
void write_image(const std::filesystem::path& path, const Frame& frame, int bits);

// Turns the image library's own logging off for the whole process, so that
// the tool's streams carry only its own words.
void quiet_image_libraries();

}  // namespace velmarin::ofxhost
