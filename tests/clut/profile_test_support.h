#pragma once
// What the profile tests share: a private folder per test, files read and
// written whole, and a profile document made by the fixture tool's library.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "profile_fixture.h"

namespace velmarin::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmarin-profile-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Every file below `folder`, path and bytes.
inline std::vector<std::pair<std::string, std::string>> files_below(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    if (entry.is_regular_file()) files.emplace_back(entry.path().string(), read_text(entry.path().string()));
  }
  return files;
}

// The key as raw bytes and as hex in both cases: what a leak would look like.
inline std::vector<std::string> key_forms(const profile_fixture::Key& key) {
  std::string raw(key.begin(), key.end());
  std::string lower;
  std::string upper;
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  for (const std::uint8_t byte : key) {
    lower += {kLower[byte >> 4], kLower[byte & 15]};
    upper += {kUpper[byte >> 4], kUpper[byte & 15]};
  }
  return {raw, lower, upper};
}

inline std::string document_file(const TempFolder& folder, const std::string& name, bool multi,
                                 const profile_fixture::Key& key, const std::vector<profile_fixture::Bytes>& images,
                                 const profile_fixture::DocumentOptions& options = {}) {
  const std::string path = folder / name;
  write_text(path, profile_fixture::profile_document(multi, key, images, options));
  return path;
}

}  // namespace velmarin::testing
