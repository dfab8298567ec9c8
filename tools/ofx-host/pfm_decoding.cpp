// PFM: a text header ("PF" colour or "Pf" grey, width, height, scale), then
// 32-bit floats, bottom row first, in the byte order the scale's sign gives.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "image_decoding.h"

namespace velmarin::ofxhost {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A header is a few dozen bytes; one this long is no PFM header.
constexpr std::size_t kLongestHeader = 4096;

// A PFM holds nothing past its samples; bytes beyond these are tolerated as
// padding, more mean the header gives the wrong size.
constexpr std::uint64_t kMostTrailingBytes = 4096;

}  // namespace

Raster decode_pfm(ImageSource& file, Frame& frame) {
  char head[kLongestHeader];
  const std::size_t got = file.read_at(0, std::as_writable_bytes(std::span(head)));
  const std::string_view text(head, got);
  if (text.size() < 2) fail_reading(file, "PFM");
  const int channels = text[1] == 'F' ? 3 : 1;
  std::size_t at = 2;
  // A field follows whitespace and ends at whitespace.
  const auto field = [&] {
    if (at < text.size() && !is_space(text[at])) refuse(file, "the PFM header is damaged");
    while (at < text.size() && is_space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    if (at == text.size()) {
      if (file.read_error() != 0) fail_reading(file, "PFM");
      refuse(file, file.size() > text.size() ? "the PFM header is damaged" : "the PFM header ends early");
    }
    return text.substr(start, at - start);
  };
  const std::string_view width_text = field();
  const std::string_view height_text = field();
  const std::string_view scale_text = field();
  const std::optional<std::int64_t> width = number<std::int64_t>(width_text);
  const std::optional<std::int64_t> height = number<std::int64_t>(height_text);
  const std::optional<double> scale = number<double>(scale_text);
  if (!width || !height || !scale) refuse(file, "the PFM header does not give a usable width, height and scale");
  if (*scale == 0.0 || !std::isfinite(*scale)) {
    refuse(file, "the PFM header gives a scale of " + std::string(scale_text) +
                     ", but the scale must be a nonzero number (its sign gives the byte order)");
  }
  // Exactly one whitespace character separates the header from the samples.
  const std::size_t start = at + 1;
  const std::uint64_t least = saturating_product(static_cast<std::uint64_t>(std::max<std::int64_t>(*width, 0)),
                                                 static_cast<std::uint64_t>(std::max<std::int64_t>(*height, 0)),
                                                 static_cast<std::uint64_t>(channels) * sizeof(float));
  constexpr std::uint64_t kMostBytes = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t needed = least > kMostBytes - start ? kMostBytes : start + least;
  check_header_size(file, "PFM", *width, *height, needed);
  if (file.size() - needed > kMostTrailingBytes) {
    refuse(file, "the PFM header gives a size of " + std::to_string(*width) + " x " + std::to_string(*height) +
                     ", which takes " + std::to_string(needed) + " bytes, but the file has " +
                     std::to_string(file.size()));
  }

  Raster raster =
      make_raster(frame, static_cast<int>(*width), static_cast<int>(*height), channels, SampleType::Float32);
  raster.bottom_up = true;
  // A positive scale marks big-endian samples.
  const bool swapped = (*scale > 0.0) != (std::endian::native == std::endian::big);
  for (int y = 0; y < raster.height; ++y) {
    const std::span<std::byte> row(raster.row(y), raster.row_bytes());
    if (file.read_at(start + static_cast<std::uint64_t>(y) * raster.row_bytes(), row) < row.size()) {
      fail_reading(file, "PFM");
    }
    if (!swapped) continue;
    for (std::size_t i = 0; i < row.size(); i += sizeof(std::uint32_t)) {
      std::uint32_t word = 0;
      std::memcpy(&word, row.data() + i, sizeof(word));
      word = std::byteswap(word);
      std::memcpy(row.data() + i, &word, sizeof(word));
    }
  }
  return raster;
}

}  // namespace velmarin::ofxhost
