// `cmake --install` of this build tree, staged under a temporary folder with
// DESTDIR as a package build does: exactly the shipped bundles, whole, in the
// plug-in folder, where `ofx-host list` finds them; a copy moved elsewhere
// renders as the build tree's bundle does.

#include <gtest/gtest.h>

#include <algorithm>

#include "image_file.h"
#include "shipped_bundles.h"

namespace velmarin::install_testing {
namespace {

namespace fs = std::filesystem;
using ofxhost::testing::lines_of;
using ofxhost::testing::scratch;

// The stage folder, installed into once per test process.
const fs::path& stage() {
  static const fs::path folder = [] {
    const fs::path path = scratch("stage");
    const RunResult installed =
        run_with_environment({"DESTDIR=" + path.string()}, VELMARIN_CMAKE, {"--install", VELMARIN_BUILD_DIR});
    EXPECT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    return path;
  }();
  return folder;
}

// The plug-in folder inside the stage.
fs::path installed_plugins() { return stage() / fs::path(VELMARIN_OFX_INSTALL_DIR).relative_path(); }

TEST(InstalledBundles, AreExactlyTheShippedOnesWhole) {
  std::map<std::string, std::uintmax_t> expected;
  const fs::path plugins = fs::relative(installed_plugins(), stage());
  for (const ShippedBundle& bundle : shipped_bundles()) {
    for (const auto& [file, size] : files_below(bundle.build_path)) {
      expected[(plugins / bundle.folder / file).string()] = size;
    }
    EXPECT_TRUE(expected.contains((plugins / bundle.folder / bundle.binary).string())) << bundle.folder;
  }
  // Nothing else: no test bundle, no tool, no generator.
  EXPECT_EQ(files_below(stage()), expected);
}

TEST(InstalledBundles, ListShowsEachWithItsIdentifierVersionAndLabel) {
  const RunResult listed = run_with_environment({"OFX_PLUGIN_PATH=" + installed_plugins().string()},
                                                ofxhost::testing::kOfxHostTool, {"list"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const std::vector<std::string> lines = lines_of(listed.out);
  for (const ShippedBundle& bundle : shipped_bundles()) {
    SCOPED_TRACE(bundle.folder);
    const Identity identity = describe_identity(bundle.build_path);
    EXPECT_TRUE(identity.identifier.ends_with(".monitor.v7")) << identity.identifier;
    const std::string line = (installed_plugins() / bundle.folder).string() + '\t' + identity.identifier + '\t' +
                             identity.version + '\t' + identity.label;
    EXPECT_NE(std::ranges::find(lines, line), lines.end()) << listed.out;
  }
}

// The OpenCL bundle moved out of the install folder, where nothing of the
// build tree is near: it finds what it needs from its own folder.
TEST(InstalledBundles, ACopyElsewhereRendersByIdentifierAsTheBuildTreeBundle) {
  const auto opencl = std::ranges::find_if(shipped_bundles(), [](const ShippedBundle& b) {
    return b.package == "velmarin-monitor-opencl";
  });
  ASSERT_NE(opencl, shipped_bundles().end());
  const fs::path elsewhere = scratch("elsewhere");
  fs::create_directories(elsewhere);
  fs::copy(installed_plugins() / opencl->folder, elsewhere / opencl->folder, fs::copy_options::recursive);

  const fs::path input = scratch("input.exr");
  ofxhost::write_image(input, ofxhost::testing::ramp(64, 32), 32);
  const auto render = [&](const std::string& bundle, const std::string& plugin_path, const std::string& output) {
    const RunResult rendered = run_with_environment(
        {"OFX_PLUGIN_PATH=" + plugin_path}, ofxhost::testing::kOfxHostTool,
        {"render", bundle, "--opencl", "--input", input.string(), "--output", scratch(output).string(), "--set",
         "falseColorEnabled=1"});
    EXPECT_EQ(rendered.exit_code, 0) << rendered.out << rendered.err;
    return ofxhost::read_image(scratch(output));
  };
  const std::string identifier = describe_identity(opencl->build_path).identifier;
  const ofxhost::Frame copied = render(identifier, elsewhere.string(), "copied.exr");
  const ofxhost::Frame built = render(opencl->build_path.string(), "", "built.exr");
  ASSERT_EQ(copied.pixels.size(), built.pixels.size());
  EXPECT_TRUE(copied.pixels == built.pixels);
}

}  // namespace
}  // namespace velmarin::install_testing
