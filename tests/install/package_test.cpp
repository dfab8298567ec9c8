// The Debian packages CPack makes from this build tree, into a temporary
// folder: one per shipped bundle, its dependencies from the bundle's own
// libraries, the two deliverables in conflict, the bundle under the standard
// plug-in folder, and an extracted bundle that describes itself.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "shipped_bundles.h"

namespace velmarin::install_testing {
namespace {

namespace fs = std::filesystem;
using ofxhost::testing::contains;
using ofxhost::testing::lines_of;
using ofxhost::testing::run;
using ofxhost::testing::scratch;

// The package folder, made by the test fixture before the tests (or here, once
// per test process, when the folder holds no package).
const fs::path& packages() {
  static const fs::path folder = [] {
    const fs::path path = VELMARIN_TEST_PACKAGES;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
      if (entry.path().extension() == ".deb") return path;
    }
    const RunResult made =
        run(VELMARIN_CPACK, {"-G", "DEB", "-B", path.string(), "--config", VELMARIN_BUILD_DIR "/CPackConfig.cmake"});
    EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
    return path;
  }();
  return folder;
}

fs::path package_file(const ShippedBundle& bundle) {
  return packages() / (bundle.package + "_" + describe_identity(bundle.build_path).version + "_amd64.deb");
}

// The control fields of a package, "Name: value" (continuation lines dropped).
std::map<std::string, std::string> control_fields(const fs::path& package) {
  const RunResult info = run("dpkg-deb", {"-f", package.string()});
  EXPECT_EQ(info.exit_code, 0) << info.err;
  std::map<std::string, std::string> fields;
  for (const std::string& line : lines_of(info.out)) {
    const std::size_t colon = line.find(": ");
    if (line.starts_with(' ') || colon == std::string::npos) continue;
    fields[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return fields;
}

// The package names of a relation field, without versions or alternatives' bars.
std::set<std::string> package_names(const std::string& relation) {
  std::set<std::string> names;
  std::string name;
  bool in_name = true;
  for (const char c : relation + ",") {
    if (c == ',' || c == '|') {
      if (!name.empty()) names.insert(name);
      name.clear();
      in_name = true;
    } else if (c == ' ' || c == '(') {
      in_name = name.empty() && c == ' ';
    } else if (in_name) {
      name += c;
    }
  }
  return names;
}

bool has_name_starting_with(const std::set<std::string>& names, const std::string& prefix) {
  return std::ranges::any_of(names, [&](const std::string& n) { return n.starts_with(prefix); });
}

TEST(Packages, OnePerShippedBundleAndNoOther) {
  std::set<fs::path> expected;
  for (const ShippedBundle& bundle : shipped_bundles()) expected.insert(package_file(bundle));
  std::set<fs::path> made;
  for (const fs::directory_entry& entry : fs::directory_iterator(packages())) {
    if (entry.path().extension() == ".deb") made.insert(entry.path());
  }
  EXPECT_EQ(made, expected);
}

TEST(Packages, DependOnTheBundlesLibrariesAndConflictWithEachOther) {
  for (const ShippedBundle& bundle : shipped_bundles()) {
    SCOPED_TRACE(bundle.package);
    const std::map<std::string, std::string> fields = control_fields(package_file(bundle));
    EXPECT_EQ(fields.at("Package"), bundle.package);
    EXPECT_EQ(fields.at("Version"), describe_identity(bundle.build_path).version);
    EXPECT_EQ(fields.at("Architecture"), "amd64");
    const std::set<std::string> depends = package_names(fields.at("Depends"));
    for (const char* runtime : {"libc6", "libstdc++6", "libgcc-s1", "libopencv-core", "libopencv-imgcodecs"}) {
      EXPECT_TRUE(has_name_starting_with(depends, runtime)) << runtime << " in " << fields.at("Depends");
    }
    if (!bundle.extra_dependency.empty()) {
      EXPECT_TRUE(depends.contains(bundle.extra_dependency)) << fields.at("Depends");
    }
    EXPECT_EQ(package_names(fields.at("Conflicts")), std::set<std::string>{bundle.other_package});
    EXPECT_EQ(fields.at("Provides"), "velmarin-monitor");
    EXPECT_TRUE(contains(fields.at("Description"), "exposure")) << fields.at("Description");
  }
}

TEST(Packages, CarryTheBundleUnderTheStandardPluginFolderOnly) {
  for (const ShippedBundle& bundle : shipped_bundles()) {
    SCOPED_TRACE(bundle.package);
    const RunResult contents = run("dpkg-deb", {"-c", package_file(bundle).string()});
    ASSERT_EQ(contents.exit_code, 0) << contents.err;
    const std::string folder = "./usr/OFX/Plugins/" + bundle.folder + "/";
    std::set<std::string> files;
    for (const std::string& line : lines_of(contents.out)) {
      const std::string path = line.substr(line.find("./"));
      if (line.starts_with('d')) {
        // Folders: the bundle's own, and the ones above it.
        EXPECT_TRUE(path.starts_with(folder) || folder.starts_with(path)) << path;
      } else {
        files.insert(path);
      }
    }
    std::set<std::string> expected;
    for (const auto& [file, size] : files_below(bundle.build_path)) expected.insert(folder + file);
    EXPECT_EQ(files, expected);
  }
}

TEST(Packages, AnExtractedBundleDescribesItselfAndNamesNoBuildPath) {
  for (const ShippedBundle& bundle : shipped_bundles()) {
    SCOPED_TRACE(bundle.package);
    const fs::path root = scratch("extracted_" + bundle.package);
    const RunResult extracted = run("dpkg-deb", {"-x", package_file(bundle).string(), root.string()});
    ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
    const fs::path installed = root / "usr" / "OFX" / "Plugins" / bundle.folder;
    const Identity identity = describe_identity(installed);
    EXPECT_EQ(identity.identifier, describe_identity(bundle.build_path).identifier);
    EXPECT_EQ(identity.version, control_fields(package_file(bundle)).at("Version"));

    // The bundle finds its resources from its own folder; a path of the build
    // tree in the shipped binary would be found nowhere but here.
    std::ifstream binary(installed / bundle.binary, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(binary), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(contains(bytes, VELMARIN_BUILD_DIR));
  }
}

}  // namespace
}  // namespace velmarin::install_testing
