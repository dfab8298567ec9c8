// PFM by hand: "PF", width, height and a negative scale (little-endian
// samples), then RGB 32-bit floats with the bottom row first.

#include <bit>
#include <cstring>
#include <string>

#include "image_encoding.h"

namespace velmarin::ofxhost {

Encoded encode_pfm(const Raster& raster) {
  static_assert(std::endian::native == std::endian::little, "the scale below marks little-endian samples");
  const std::string header = "PF\n" + std::to_string(raster.width) + " " + std::to_string(raster.height) + "\n-1\n";
  std::vector<std::uint8_t> bytes(header.size() + raster.row_bytes() * static_cast<std::size_t>(raster.height));
  std::memcpy(bytes.data(), header.data(), header.size());
  std::uint8_t* out = bytes.data() + header.size();
  for (int y = raster.height - 1; y >= 0; --y, out += raster.row_bytes()) {
    std::memcpy(out, raster.row(y), raster.row_bytes());
  }
  return bytes;
}

}  // namespace velmarin::ofxhost
