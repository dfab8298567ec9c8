#pragma once
// The key under which profile LUT payloads are enciphered. It is a setting,
// never compiled in: the environment variable VELMARIN_PROFILE_LUT_KEY (64 hex
// digits) or the bundle's Contents/Resources/profile_lut.key (32 bytes).
// Without a key, profile files cannot be deciphered and the error says why.
// The key is never logged, shown or written anywhere.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "velmarin/common/error.h"

namespace velmarin {

inline constexpr std::size_t kProfileLutKeySize = 32;
using ProfileLutKey = std::array<std::uint8_t, kProfileLutKeySize>;

inline constexpr const char* kProfileLutKeyVariable = "VELMARIN_PROFILE_LUT_KEY";
// Path of the key file inside a bundle.
inline constexpr const char* kProfileLutKeyFile = "Contents/Resources/profile_lut.key";

// The key from `variable_value` (the environment variable's text) when it is
// not empty, else from the key file of the bundle at `bundle_path`. A variable
// that is set but malformed is an error; it does not fall back to the file.
Expected<ProfileLutKey> read_profile_lut_key(const std::string& variable_value, const std::string& bundle_path);

// The bundle folder in which profile_lut_key() looks for the key file; set by
// the plug-in layer, which knows where its bundle lies. Empty until then.
void set_profile_lut_key_bundle_path(const std::string& bundle_path);

// The process-wide key. Once found it is kept for the life of the process;
// while it is missing every call looks again, so a key installed later is seen.
Expected<ProfileLutKey> profile_lut_key();

}  // namespace velmarin
