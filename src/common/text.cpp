/*
 * Small text helpers: environment lookup, a bracket-depth check for JSON text, base64 decoding
 * that skips bytes outside the alphabet, path splitting and lowering of the first letter.
 */
#include "velmarin/common/text.h"

#include <cctype>
#include <cstdlib>

namespace velmarin {

std::uint64_t fnv1a64(const void* data, std::size_t length, std::uint64_t hash) {
  return fnv1a64(std::string_view(static_cast<const char*>(data), length), hash);
}

std::string get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // An unset variable and one set to an empty value both give an empty string; has_env tells the
  // two apart.
  return value ? std::string(value) : std::string();
}

bool has_env(const std::string& name) { return std::getenv(name.c_str()) != nullptr; }

bool json_depth_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Brackets are counted only outside string literals, and an escaped quote does not end a string,
  // so "\"[[\"" adds no depth.
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Returns at the first opener beyond the limit: with limit 1, "[[1]]" fails at its second
      // '['.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

std::string json_too_deep_message() {
  return "JSON document nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

namespace {
// 6-bit value of a base64 character, or -1 for any byte outside the alphabet.
int base64_value(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

Base64Block base64_decode_block(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  // Each input is a 6-bit value, and the casts drop the bits that are shifted above 8. Example:
  // 19, 22, 5, 46 give 77, 97, 110.
  return {{static_cast<std::uint8_t>((a << 2) | (b >> 4)), static_cast<std::uint8_t>((b << 4) | (c >> 2)),
           static_cast<std::uint8_t>((c << 6) | d)}};
}

void base64_decode(const std::uint8_t* input, std::size_t length, std::vector<std::uint8_t>& output) {
  output.clear();
  output.reserve(length / 4 * 3 + 3);
  std::uint8_t group[4] = {};
  std::size_t filled = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const int value = base64_value(input[i]);
    // Padding '=' and whitespace are outside the alphabet and are skipped like any other such
    // byte.
    if (value < 0) continue;
    group[filled++] = static_cast<std::uint8_t>(value);
    if (filled == 4) {
      const Base64Block block = base64_decode_block(group[0], group[1], group[2], group[3]);
      output.insert(output.end(), block.bytes, block.bytes + 3);
      filled = 0;
    }
  }
  // A tail of two values yields one byte and a tail of three yields two; a lone value holds fewer
  // than 8 bits and is dropped.
  if (filled > 1) {
    for (std::size_t i = filled; i < 4; ++i) group[i] = 0;
    const Base64Block block = base64_decode_block(group[0], group[1], group[2], group[3]);
    output.insert(output.end(), block.bytes, block.bytes + (filled - 1));
  }
}

void base64_decode(std::string_view input, std::vector<std::uint8_t>& output) {
  base64_decode(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), output);
}

std::string path_file_name(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string path_stem(const std::string& file_name) {
  // Cuts at the last dot: "a.tar.gz" gives "a.tar", and ".profile" gives an empty stem.
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string::npos ? file_name : file_name.substr(0, dot);
}

std::string lower_first(std::string text) {
  // The unsigned char cast keeps tolower's argument in range for bytes above 127.
  if (!text.empty()) text.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
  return text;
}

}  // namespace velmarin
