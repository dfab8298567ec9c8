#pragma once
// Helpers shared by the host tests: the fixture bundle, frames made by code,
// and running the ofx-host tool.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
};

// Runs a command line (arguments are single-quoted) and captures both streams.
inline RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::string command = "'" + program.string() + "'";
  for (const std::string& arg : args) {
    command += " '" + arg + "'";
  }
  const std::filesystem::path err_file = scratch("stderr.txt");
  command += " 2>'" + err_file.string() + "'";
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    result.out.append(buffer, n);
  }
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(err_file);
  std::stringstream text;
  text << err.rdbuf();
  result.err = text.str();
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
