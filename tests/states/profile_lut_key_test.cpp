/*
 * Checks how the profile LUT key is found. read_profile_lut_key takes a hex string from the
 * variable first and otherwise reads a 32-byte key file inside a bundle folder. profile_lut_key
 * keeps the process-wide key once it has been found. KeyBundle builds throwaway bundle folders
 * holding key files of chosen sizes, and special_files.h supplies the non-regular files placed at
 * the key path. Failures are checked by error code and by what the message mentions and leaves
 * out.
 */
#include "velmarin/states/profile_lut_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "special_files.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHexKey = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";

// Builds a key whose bytes count up from first, wrapping at 256 through the uint8 cast;
// counting_key(100) matches the bytes KeyBundle writes.
ProfileLutKey counting_key(std::uint8_t first) {
  ProfileLutKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

// A bundle folder whose key file holds `size` bytes counting up from 100, or none for size < 0.
class KeyBundle {
 public:
  // The folder name joins the process id, the running test's name and the size, so bundles of
  // different sizes, tests and concurrent processes get separate folders; remove_all first clears
  // any folder left from an earlier run.
  explicit KeyBundle(int size)
      : path_(fs::temp_directory_path() /
              ("velmarin_key_bundle_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::to_string(size))) {
    fs::remove_all(path_);
    fs::create_directories(path_ / "Contents/Resources");
    if (size < 0) return;
    // Writing bytes one at a time in binary mode makes size exactly the file's length.
    std::ofstream file(path_ / kProfileLutKeyFile, std::ios::binary);
    for (int i = 0; i < size; ++i) file.put(static_cast<char>(100 + i));
  }
  ~KeyBundle() { fs::remove_all(path_); }
  std::string path() const { return path_.string(); }
  void remove_key() const { fs::remove(path_ / kProfileLutKeyFile); }

 private:
  fs::path path_;
};

TEST(ProfileLutKey, ReadsTheVariableFirstThenTheBundleFile) {
  const KeyBundle with_key(32);
  const KeyBundle short_key(31);
  const KeyBundle long_key(33);
  const KeyBundle no_key(-1);
  // Replacing the character at index 10 with g keeps all 64 characters but adds a digit that is
  // not hex.
  const std::string bad_digit = std::string(kHexKey).replace(10, 1, "g");
  const struct {
    const char* name;
    std::string variable;
    std::string bundle;
    int error;  // 0: the key is read
    ProfileLutKey expected;
    std::string explains;  // part of the error message
  } table[] = {
      {"variable, mixed case", kHexKey, "", 0, counting_key(0), ""},
      {"variable wins over the file", kHexKey, with_key.path(), 0, counting_key(0), ""},
      {"file of 32 bytes", "", with_key.path(), 0, counting_key(100), ""},
      {"variable too short", std::string(kHexKey).substr(2), with_key.path(), 604, {}, "64 hex digits"},
      {"variable not hex", bad_digit, with_key.path(), 604, {}, "64 hex digits"},
      {"file too short", "", short_key.path(), 604, {}, short_key.path()},
      {"file too long", "", long_key.path(), 604, {}, long_key.path()},
      {"file missing", "", no_key.path(), 602, {}, no_key.path()},
      {"bundle unknown", "", "", 602, {}, kProfileLutKeyVariable},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // The variable's content and the bundle path are passed in directly, so each row sets up its
    // own case without touching the environment.
    const Expected<ProfileLutKey> key = read_profile_lut_key(row.variable, row.bundle);
    if (row.error == 0) {
      ASSERT_TRUE(key.has_value()) << key.error().message();
      EXPECT_EQ(*key, row.expected);
      continue;
    }
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().value(), row.error);
    const std::string message = key.error().message();
    // Each message must name where the key was looked for: the 64-hex-digit rule for a bad
    // variable, the bundle path for a bad file, and the variable's name when no bundle is known.
    EXPECT_NE(message.find(row.explains), std::string::npos) << message;
    // The error says where the key was looked for, never what was found there.
    if (!row.variable.empty()) {
      EXPECT_EQ(message.find(row.variable), std::string::npos) << message;
    }
  }
}

// The key file is the bundle's own: a link to a key file is read, anything
// but a regular file is a missing key file, and 0 bytes a short one.
TEST(ProfileLutKey, SpecialKeyFilesAreMissingAndNothingBlocks) {
  const KeyBundle bundle(-1);
  const std::string path = bundle.path() + "/" + kProfileLutKeyFile;
  // Each special kind is made in turn at the bundle's key path and then read with the variable
  // empty, through without_hanging.
  for (const testing::SpecialFile& special : testing::kSpecialFiles) {
    SCOPED_TRACE(special.name);
    testing::make_special(special.kind, path);
    const Expected<ProfileLutKey> key =
        testing::without_hanging(special.name, [&] { return read_profile_lut_key("", bundle.path()); });
    ASSERT_FALSE(key.has_value());
    // Only the empty file counts as a short key file, with code 604; every other kind counts as a
    // missing key file, with code 602.
    const bool missing = special.kind != testing::Special::empty;
    EXPECT_EQ(key.error().value(), missing ? 602 : 604);
    EXPECT_NE(key.error().message().find(missing ? "cannot be read" : "must hold exactly 32 bytes"),
              std::string::npos)
        << key.error().message();
  }

  const KeyBundle installed(32);
  // The last special file is replaced by a symlink to a 32-byte key file in another bundle, and
  // the link must be followed and the key read.
  std::filesystem::remove_all(path);
  std::filesystem::create_symlink(installed.path() + "/" + kProfileLutKeyFile, path);
  const Expected<ProfileLutKey> linked = read_profile_lut_key("", bundle.path());
  ASSERT_TRUE(linked.has_value()) << linked.error().message();
  EXPECT_EQ(*linked, counting_key(100));
}

TEST(ProfileLutKey, ProcessKeyIsLookedForUntilFoundThenKept) {
  ::unsetenv(kProfileLutKeyVariable);
  const KeyBundle bundle(-1);
  set_profile_lut_key_bundle_path(bundle.path());
  // There is no key file yet, so the lookup fails and nothing is kept.
  ASSERT_FALSE(profile_lut_key().has_value());

  const KeyBundle installed(32);
  set_profile_lut_key_bundle_path(installed.path());
  ASSERT_TRUE(profile_lut_key().has_value());
  // Once a key has been found it is kept: after the file is removed, the same bytes,
  // counting_key(100), are still returned.
  installed.remove_key();
  const Expected<ProfileLutKey> kept = profile_lut_key();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, counting_key(100));
}

}  // namespace
}  // namespace velmarin
