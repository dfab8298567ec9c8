/*
 * Builds, once per test process, the list of shipped bundles from the colon-separated paths in
 * VELMARIN_SHIPPED_BUNDLES, deriving each bundle's folder, binary path and package relations from
 * its folder name alone. Describing a bundle goes through the ofx-host tool's JSON output, and
 * running with extra variables goes through /usr/bin/env. The list sits in a function-local
 * static, so every test and every call sees the same values in the same order as the paths.
 */
#include "shipped_bundles.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

namespace velmarin::install_testing {

namespace fs = std::filesystem;

const std::vector<ShippedBundle>& shipped_bundles() {
  static const std::vector<ShippedBundle> bundles = [] {
    std::vector<ShippedBundle> list;
    std::stringstream paths(VELMARIN_SHIPPED_BUNDLES);
    for (std::string path; std::getline(paths, path, ':');) {
      ShippedBundle bundle;
      bundle.build_path = path;
      bundle.folder = bundle.build_path.filename().string();
      // Drops as many characters as ".bundle" has, so "X.ofx.bundle" gives the binary name
      // "X.ofx".
      const std::string name = bundle.folder.substr(0, bundle.folder.size() - std::string(".bundle").size());
      bundle.binary = fs::path("Contents") / "Linux-x86-64" / name;
      // Only this prefix of the folder name picks the CUDA package; any other folder is taken as
      // the OpenCL one and gets the ICD loader as its extra dependency.
      const bool cuda = bundle.folder.starts_with("VelmarinMonitorCuda");
      bundle.package = cuda ? "velmarin-monitor-cuda" : "velmarin-monitor-opencl";
      bundle.other_package = cuda ? "velmarin-monitor-opencl" : "velmarin-monitor-cuda";
      bundle.extra_dependency = cuda ? "" : "ocl-icd-libopencl1";
      list.push_back(bundle);
    }
    return list;
  }();
  return bundles;
}

Identity describe_identity(const fs::path& bundle) {
  const RunResult described =
      ofxhost::testing::run(ofxhost::testing::kOfxHostTool, {"describe", bundle.string(), "--json"});
  EXPECT_EQ(described.exit_code, 0) << described.err;
  // The failure is already recorded above; returning an empty Identity keeps the parse below away
  // from output that may not be JSON.
  if (described.exit_code != 0) return {};
  const nlohmann::json plugin = nlohmann::json::parse(described.out).at("plugins").at(0);
  const nlohmann::json& version = plugin.at("version");
  // Only the first two version numbers count: [2, 5, 1] becomes "2.5".
  return {plugin.at("identifier"),
          std::to_string(version.at(0).get<int>()) + "." + std::to_string(version.at(1).get<int>()),
          plugin.at("properties").at(kOfxPropLabel).at(0)};
}

// env takes the NAME=VALUE words first, then the program and its arguments, and runs it with those
// variables added.
RunResult run_with_environment(const std::vector<std::string>& environment, const fs::path& program,
                               const std::vector<std::string>& args) {
  std::vector<std::string> all = environment;
  all.push_back(program.string());
  all.insert(all.end(), args.begin(), args.end());
  return ofxhost::testing::run("/usr/bin/env", all);
}

std::map<std::string, std::uintmax_t> files_below(const fs::path& folder) {
  std::map<std::string, std::uintmax_t> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    // Keys are relative to the folder, such as "Contents/Linux-x86-64/X.ofx"; folders and other
    // non-regular entries are left out.
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = entry.file_size();
  }
  return files;
}

}  // namespace velmarin::install_testing
