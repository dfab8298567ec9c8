/*
 * Obtains the profile LUT key either as hex text from an environment variable or as raw bytes from
 * a file in the bundle folder. The first successful result is cached for the whole process, and
 * failures are not cached, so they are retried. The bundle path must be set before the first
 * successful profile_lut_key call; later changes to it or to the variable have no effect.
 */
#include "velmarin/states/profile_lut_key.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

#include "velmarin/common/files.h"
#include "velmarin/common/format.h"
#include "velmarin/common/text.h"

namespace velmarin {

namespace {

// Accepts either case. Any other character gives -1, which the caller treats as unparsable.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The messages name where the key was looked for, never what it holds.
Expected<ProfileLutKey> parse_hex_key(const std::string& text) {
  ProfileLutKey key{};
  // Exactly two digits per byte are required, so surrounding whitespace or a missing digit is
  // refused.
  if (text.size() != 2 * kProfileLutKeySize)
    return std::unexpected(Error(error_codes::unparsable,
                                 format_error("%s must hold %zu hex digits", kProfileLutKeyVariable,
                                              2 * kProfileLutKeySize)));
  for (std::size_t i = 0; i < kProfileLutKeySize; ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0)
      return std::unexpected(Error(error_codes::unparsable,
                                   format_error("%s must hold %zu hex digits", kProfileLutKeyVariable,
                                                2 * kProfileLutKeySize)));
    // The high nibble comes first, so the text "a5" gives the byte 0xA5.
    key[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return key;
}

// The bundle's own file: a link there is followed (an installer may link it),
// but a FIFO or device never read.
Expected<ProfileLutKey> read_key_file(const std::filesystem::path& path) {
  std::string bytes;
  // The file holds raw bytes, not hex. Reading stops at kProfileLutKeySize, so a longer file
  // reports too_large and a shorter one falls through; both end as unparsable.
  switch (read_regular_file(path.string(), kProfileLutKeySize, bytes, {.links = Links::follow})) {
    case ReadResult::missing:
      return std::unexpected(Error(error_codes::not_found,
                                   format_error("No profile LUT key: %s is not set and %s cannot be read",
                                                kProfileLutKeyVariable, path.c_str())));
    case ReadResult::too_large:
      break;
    case ReadResult::ok:
      if (bytes.size() == kProfileLutKeySize) {
        ProfileLutKey key{};
        std::copy(bytes.begin(), bytes.end(), key.begin());
        return key;
      }
      break;
  }
  return std::unexpected(Error(error_codes::unparsable,
                               format_error("%s must hold exactly %zu bytes", path.c_str(), kProfileLutKeySize)));
}

struct KeySetting {
  std::mutex lock;  // guards both fields
  std::string bundle_path;
  std::optional<ProfileLutKey> key;
};

KeySetting& key_setting() {
  static KeySetting setting;
  return setting;
}

}  // namespace

// A non-empty variable always wins, even when it is malformed. There is then no fallback to the
// file.
Expected<ProfileLutKey> read_profile_lut_key(const std::string& variable_value, const std::string& bundle_path) {
  if (!variable_value.empty()) return parse_hex_key(variable_value);
  if (bundle_path.empty())
    return std::unexpected(Error(error_codes::not_found,
                                 format_error("No profile LUT key: %s is not set and the bundle folder is unknown",
                                              kProfileLutKeyVariable)));
  return read_key_file(std::filesystem::path(bundle_path) / kProfileLutKeyFile);
}

void set_profile_lut_key_bundle_path(const std::string& bundle_path) {
  KeySetting& setting = key_setting();
  std::scoped_lock guard(setting.lock);
  setting.bundle_path = bundle_path;
}

// The lock is held across the read, so concurrent first callers wait and the key source is read
// once per success.
Expected<ProfileLutKey> profile_lut_key() {
  KeySetting& setting = key_setting();
  std::scoped_lock guard(setting.lock);
  if (setting.key) return *setting.key;
  Expected<ProfileLutKey> key = read_profile_lut_key(get_env(kProfileLutKeyVariable), setting.bundle_path);
  if (key) setting.key = *key;
  return key;
}

}  // namespace velmarin
