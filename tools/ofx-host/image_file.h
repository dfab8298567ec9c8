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
