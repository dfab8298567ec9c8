#pragma once
// What the install and package tests share: the bundles this build ships (the
// CUDA one only where it was built), how each describes itself, and running
// a tool with extra environment variables.

#include <filesystem>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace velmarin::install_testing {

using ofxhost::testing::RunResult;

// A shipped bundle of the build tree.
struct ShippedBundle {
  std::filesystem::path build_path;
  // The folder name, "<name>.ofx.bundle".
  std::string folder;
  // The binary's path inside the bundle, "Contents/Linux-x86-64/<name>.ofx".
  std::filesystem::path binary;
  // Its package: name, the other deliverable's, and the dependency the
  // package names beyond its libraries' own.
  std::string package;
  std::string other_package;
  std::string extra_dependency;
};

const std::vector<ShippedBundle>& shipped_bundles();

// The plug-in identifier and "major.minor" version `ofx-host describe` reads
// from a bundle; the test fails when the bundle cannot be described.
struct Identity {
  std::string identifier;
  std::string version;
  std::string label;
};
Identity describe_identity(const std::filesystem::path& bundle);

// Runs the program with NAME=VALUE variables added to its environment.
RunResult run_with_environment(const std::vector<std::string>& environment, const std::filesystem::path& program,
                               const std::vector<std::string>& args);

// Every regular file below a folder, by path relative to it, with its size.
std::map<std::string, std::uintmax_t> files_below(const std::filesystem::path& folder);

}  // namespace velmarin::install_testing
