/*
 * Reads image files into the host's RGBA float frames and writes frames back out. Reading hands
 * the file to decode_image and to_rgba and reports the sample depth. Writing picks an OutputFormat
 * row by the lowercased extension, turns the bottom-up float frame into a top-down raster of that
 * row's type and channels, encodes it, and only then replaces the file. Running out of memory on
 * either path becomes a HostError naming the file.
 */
#include "image_file.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "image_decoding.h"
#include "image_encoding.h"

namespace velmarin::ofxhost {
namespace {

// Each byte goes through unsigned char, so bytes above 127 reach std::tolower as valid values;
// ".PNG" becomes ".png", and a path with no extension gives an empty string.
std::string lower_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Frames start at the bottom row of the picture, files at the top. Integer
// codes are rounded to the nearest (ties to even) and held to their range,
// so values outside 0..1 clamp, and NaN reads as 0.
template <class Sample>
void from_rgba(const Frame& frame, double full_scale, Raster& raster) {
  const auto code = [full_scale](float value) {
    if constexpr (std::is_floating_point_v<Sample>) {
      return value;
    } else {
      const double scaled = std::isnan(value) ? 0.0 : std::clamp(value * full_scale, 0.0, full_scale);
      // With full_scale 255, a value of 0.5 scales to 127.5 and rounds to 128 under the default
      // rounding mode; 1.2 clamps to 255.
      return static_cast<Sample>(std::nearbyint(scaled));
    }
  };
  for (int y = 0; y < raster.height; ++y) {
    // Raster row y reads frame row height-1-y: in a 4-row frame, raster row 0 takes frame row 3.
    const float* in = frame.pixels.data() +
                      static_cast<std::size_t>(frame.height - 1 - y) * static_cast<std::size_t>(frame.width) * 4;
    auto* out = reinterpret_cast<Sample*>(raster.row(y));
    for (int x = 0; x < raster.width; ++x, in += 4) {
      // Only the raster's first channels of each four are copied, so a 3-channel raster drops
      // alpha while the input still advances a whole pixel.
      for (int c = 0; c < raster.channels; ++c) *out++ = code(in[c]);
    }
  }
}

struct OutputFormat {
  std::string_view extension;
  SampleType types[3];  // for 8, 16 and 32 bits asked
  int channels;
  Encoded (*encode)(const Raster&);
};

// Each format at the depth asked where it holds that depth, else the
// nearest it holds; PFM holds no alpha.
constexpr OutputFormat kOutputFormats[] = {
    {".png", {SampleType::UInt8, SampleType::UInt16, SampleType::UInt16}, 4, encode_png},
    {".tif", {SampleType::UInt8, SampleType::UInt16, SampleType::Float32}, 4, encode_tiff},
    {".tiff", {SampleType::UInt8, SampleType::UInt16, SampleType::Float32}, 4, encode_tiff},
    {".exr", {SampleType::Float32, SampleType::Float32, SampleType::Float32}, 4, encode_exr},
    {".pfm", {SampleType::Float32, SampleType::Float32, SampleType::Float32}, 3, encode_pfm},
};

const OutputFormat& output_format(const std::filesystem::path& path) {
  const std::string extension = lower_extension(path);
  // An exact match against the lowercased extension, so ".TIF" is taken and ".jpg" throws.
  const auto* format = std::ranges::find(kOutputFormats, extension, &OutputFormat::extension);
  if (format == std::end(kOutputFormats)) {
    throw HostError(path.string() +
                    ": its extension names no image format this host writes (use .png, .tif, .tiff, .exr or .pfm).");
  }
  return *format;
}

}  // namespace

Frame read_image(const std::filesystem::path& path, int* bits) {
  try {
    ImageSource file(path);
    Frame frame;
    const Raster raster = decode_image(file, frame);
    to_rgba(raster, frame);
    if (bits != nullptr) *bits = static_cast<int>(raster.sample_bytes() * 8);
    return frame;
  } catch (const std::bad_alloc&) {
    throw HostError(path.string() + ": there is not enough memory to read it.");
  }
}

void check_output_path(const std::filesystem::path& path) {
  check_output_file(path);
  output_format(path);
}

void write_image(const std::filesystem::path& path, const Frame& frame, int bits) {
  // What stands at the path is looked at where the file is replaced.
  const OutputFormat& format = output_format(path);
  try {
    Raster raster{.width = frame.width,
                  .height = frame.height,
                  .channels = format.channels,
                  .type = format.types[bits == 8 ? 0 : bits == 16 ? 1 : 2]};
    // samples owns the buffer and lives past the encode call, as raster only points into it.
    const auto samples =
        std::make_unique_for_overwrite<std::byte[]>(raster.row_bytes() * static_cast<std::size_t>(frame.height));
    raster.samples = samples.get();
    raster.stride = raster.row_bytes();
    switch (raster.type) {
      case SampleType::UInt8: from_rgba<std::uint8_t>(frame, 255.0, raster); break;
      case SampleType::UInt16: from_rgba<std::uint16_t>(frame, 65535.0, raster); break;
      case SampleType::Float32: from_rgba<float>(frame, 1.0, raster); break;
    }
    const Encoded bytes = format.encode(raster);
    // A failed encode throws before replace_file, so an existing file at the path is left as it
    // was.
    if (!bytes) throw HostError(path.string() + ": " + bytes.error() + ".");
    replace_file(path, *bytes);
  } catch (const std::bad_alloc&) {
    throw HostError(path.string() + ": there is not enough memory to write it.");
  }
}

}  // namespace velmarin::ofxhost
