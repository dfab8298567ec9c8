// PFM: a text header ("PF" colour or "Pf" grey, width, height, scale), then
// 32-bit floats, bottom row first, in the byte order the scale's sign gives.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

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

}  // namespace

Raster decode_pfm(const EncodedImage& file) {
  const std::string_view text(reinterpret_cast<const char*>(file.data.get()), file.size);
  const int channels = text[1] == 'F' ? 3 : 1;
  std::size_t at = 2;
  // A field follows whitespace and ends at whitespace.
  const auto field = [&] {
    if (at < text.size() && !is_space(text[at])) refuse(file, "the PFM header is damaged");
    while (at < text.size() && is_space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    if (at == text.size()) refuse(file, "the PFM header ends early");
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
  check_header_size(file, "PFM", *width, *height, least > kMostBytes - start ? kMostBytes : start + least);

  Raster raster = make_raster(static_cast<int>(*width), static_cast<int>(*height), channels, SampleType::Float32);
  raster.bottom_up = true;
  std::memcpy(raster.row(0), file.data.get() + start, raster.row_bytes() * static_cast<std::size_t>(raster.height));
  // A positive scale marks big-endian samples.
  if ((*scale > 0.0) != (std::endian::native == std::endian::big)) {
    auto* word = reinterpret_cast<std::uint32_t*>(raster.row(0));
    for (std::size_t i = 0; i < static_cast<std::size_t>(raster.width) * raster.height * channels; ++i) {
      word[i] = std::byteswap(word[i]);
    }
  }
  return raster;
}

}  // namespace velmarin::ofxhost
