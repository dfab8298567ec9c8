#pragma once
// Helpers shared by the host tests: the fixture bundle, frames made by code,
// and running the ofx-host tool.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host.h"

namespace velmarin::ofxhost::testing {

inline const std::filesystem::path kFixtureBundle = VELMARIN_FIXTURE_BUNDLE;
inline const std::filesystem::path kOfxHostTool = VELMARIN_OFX_HOST;

// A ramp over every channel, distinct per sample, alpha included.
inline Frame ramp(int width, int height) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.has_alpha = true;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  for (std::size_t i = 0; i < count; ++i) {
    frame.pixels.push_back(static_cast<float>(i) / static_cast<float>(count));
  }
  return frame;
}

// A folder of this test process (tests run in parallel), removed at exit.
struct ScratchFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("velmarin_ofx_host_test_" + std::to_string(getpid()));
  ScratchFolder() { std::filesystem::create_directories(path); }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline std::filesystem::path scratch(const std::string& name) {
  static ScratchFolder folder;
  return folder.path / name;
}

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  // The largest resident set of the program and of what it waited for (a
  // `timeout` wrapper's child), in KiB.
  long peak_kib = 0;
};

inline std::string text_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs a program (looked for in PATH when the name has no slash) with its
// arguments as given, and captures both streams.
inline RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args) {
  const std::filesystem::path out_file = scratch("stdout.txt");
  const std::filesystem::path err_file = scratch("stderr.txt");
  RunResult result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return result;
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peak_kib = usage.ru_maxrss;
  result.out = text_of(out_file);
  result.err = text_of(err_file);
  return result;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace velmarin::ofxhost::testing
