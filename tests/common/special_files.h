#pragma once
// What a reader may meet where it expects a regular file, and a watchdog for
// reads that could block on one.
//
//   for (const SpecialFile& special : kSpecialFiles) {
//     SCOPED_TRACE(special.name);
//     make_special(special.kind, path);
//     const auto read = without_hanging(special.name, [&] { return read_it(path); });

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>

namespace velmarin::testing {

enum class Special { fifo, directory, link_to_dev_zero, dangling_link, empty };

struct SpecialFile {
  Special kind;
  const char* name;
};

inline constexpr SpecialFile kSpecialFiles[] = {
    {Special::fifo, "a FIFO"},
    {Special::directory, "a directory"},
    {Special::link_to_dev_zero, "a link to /dev/zero"},
    {Special::dangling_link, "a dangling link"},
    {Special::empty, "0 bytes"},
};

// Puts the special file at `path`, in place of whatever was there.
inline void make_special(Special kind, const std::string& path) {
  std::filesystem::remove_all(path);
  switch (kind) {
    case Special::fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      break;
    case Special::directory:
      std::filesystem::create_directory(path);
      std::ofstream(path + "/kept") << "kept";
      break;
    case Special::link_to_dev_zero:
      std::filesystem::create_symlink("/dev/zero", path);
      break;
    case Special::dangling_link:
      std::filesystem::create_symlink(path + ".gone", path);
      break;
    case Special::empty:
      std::ofstream(path, std::ios::binary | std::ios::trunc);
      break;
  }
}

// The result of `work`. A read blocked on a FIFO cannot be cancelled: after
// 30 s the test process is ended, naming `what`, rather than left hanging.
template <class Work>
auto without_hanging(const std::string& what, Work work) {
  auto result = std::async(std::launch::async, std::move(work));
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "%s: no result after 30 s, a read blocks\n", what.c_str());
    std::abort();
  }
  return result.get();
}

}  // namespace velmarin::testing
