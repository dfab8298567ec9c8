#pragma once
// Small text, hash and environment helpers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// 64-bit FNV-1a over bytes: the one hash function of every key in the plug-in.
// (Standard offset basis and prime; std::hash is a different function and is
// never used for keys.)
inline constexpr std::uint64_t kFnv1a64OffsetBasis = 14695981039346656037ull;
inline constexpr std::uint64_t kFnv1a64Prime = 1099511628211ull;

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv1a64OffsetBasis) {
  for (const char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= kFnv1a64Prime;
  }
  return hash;
}

std::uint64_t fnv1a64(const void* data, std::size_t length, std::uint64_t hash = kFnv1a64OffsetBasis);

// The key of a string: fnv1a64 of its bytes.
inline std::uint64_t string_hash(std::string_view text) { return fnv1a64(text); }

// The variable's value, or empty text when it is unset.
std::string get_env(const std::string& name);
// Whether the variable exists; an empty value counts.
bool has_env(const std::string& name);

// Lenient standard base64: bytes outside the alphabet (padding, line breaks,
// spaces, anything else) are skipped; an unfinished last group of k values
// yields k-1 bytes. `output` is emptied first. Never fails.
void base64_decode(const std::uint8_t* input, std::size_t length, std::vector<std::uint8_t>& output);
void base64_decode(std::string_view input, std::vector<std::uint8_t>& output);

struct Base64Block {
  std::uint8_t bytes[3];
};
// Three bytes from four 6-bit values.
Base64Block base64_decode_block(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

// The deepest nesting of arrays and objects a JSON document read by the
// plug-in may have. The JSON readers recurse once per level, so a deeper
// document could exhaust the stack; none of the plug-in's documents comes near.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Whether no array or object of the JSON text nests deeper than `limit`
// (brackets inside strings do not count). A linear scan of the bytes, run
// before any parser sees them; it does not check that the text is JSON.
bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth);
// The message of a document refused for its depth.
std::string json_too_deep_message();

// The text after the last path separator ('\' or '/'), or the whole text.
std::string path_file_name(const std::string& path);

// The text before the last '.', or the whole text when it holds none.
std::string path_stem(const std::string& file_name);

// The text with its first letter in lower case: the system's and libraries'
// messages begin a sentence, and ours go on after them ("cannot be read: no
// such file or directory").
std::string lower_first(std::string text);

}  // namespace velmarin
