#pragma once
// Profile files made by code, for tests and benchmarks (never shipped): keys,
// square LUT images of known patterns, and `.clut` / `.mlut` documents, whole
// or damaged in one chosen way. Enciphering uses nettle and PKCS#7 written
// here, independent of the plug-in's cipher, so that the two check each other.
//
//   const Key key = random_key();
//   const auto image = lut_png(LutPattern::invert, 4);
//   const std::string text = profile_document(false, key, {image}, {});

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmarin::profile_fixture {

using Bytes = std::vector<std::uint8_t>;
using Key = std::array<std::uint8_t, 32>;

// 32 bytes from the system's random source.
Key random_key();
// Writes the key raw into a new file of mode 0600; false on any failure. The
// key is never printed.
bool write_key_file(const std::string& path, const Key& key);
// The key of a 32-byte file; false when the file does not hold exactly that.
bool read_key_file(const std::string& path, Key& key);

enum class LutPattern { identity, constant, invert, swap_rb };
// The value of node (r, g, b) (indices 0..L^2-1) as the image stores it (16-bit
// codes over 65535) and as the plug-in decodes it (codes / 65536).
std::array<std::uint16_t, 3> lut_code(LutPattern pattern, std::size_t level, std::size_t r, std::size_t g,
                                      std::size_t b);
std::array<double, 3> lut_node(LutPattern pattern, std::size_t level, std::size_t r, std::size_t g, std::size_t b);
// A 16-bit RGB PNG of the square table of level L (L^3 x L^3; tile i + L j
// holds blue index i + L j, red along x, green along y).
Bytes lut_png(LutPattern pattern, std::size_t level);

// Blowfish-CBC from the zero IV on one chain through `plaintexts`, each padded
// by PKCS#7 first (or, with pad_each false, taken as whole blocks unchanged).
std::vector<Bytes> encipher_chain(const Key& key, const std::vector<Bytes>& plaintexts, bool pad_each = true);

enum class PayloadForm { per_item, merged };
enum class Damage {
  none,
  truncated_base64,  // the last payload's base64 text cut in half
  bad_padding,       // the last payload's pad bytes not all equal
  unaligned_length,  // three bytes appended to the last payload's ciphertext
  fresh_chain,       // payloads after the first enciphered each on a fresh chain
  mixed_forms,       // a second list in the other payload form
};

struct DocumentOptions {
  PayloadForm form = PayloadForm::per_item;
  Damage damage = Damage::none;
  // Attribute items (short name, value) of the format's attribute group.
  std::vector<std::pair<std::string, std::string>> attributes = {{"nsid", "fixture"}, {"nslutSize", "16"}};
};

// A `.clut` (multi false; one image) or `.mlut` (multi true; up to three
// images) document: an XMP packet whose payloads are the images enciphered
// under `key` in order.
std::string profile_document(bool multi, const Key& key, const std::vector<Bytes>& images,
                             const DocumentOptions& options);

// A file written whole; false on any failure.
bool write_file(const std::string& path, const void* data, std::size_t size);

}  // namespace velmarin::profile_fixture
