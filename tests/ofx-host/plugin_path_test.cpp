// Finding plug-ins as hosts do: the search folders, the bundles below them,
// and `ofx-host list` and identifiers in place of bundle folders, through the
// fixture plug-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "image_file.h"
#include "plugin_path.h"
#include "test_support.h"

namespace velmarin::ofxhost {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Tests how plug-ins are found: `plugin_search_folders` turns an `OFX_PLUGIN_PATH` value into
// folders ending with `/usr/OFX/Plugins`, `find_bundles` walks those folders for bundles, and
// `names_identifier` tells an identifier from a path. The later tests run the `ofx-host` tool
// through `/usr/bin/env` with `OFX_PLUGIN_PATH` set. They point it at a scratch folder that links
// to the fixture bundle, then check `list`, `describe` and `render`. That folder is built by the
// first test that asks for it and reused by the rest, so its layout is shared.
constexpr const char* kFixtureIdentifier = "org.velmarin.ofx.fixture";

// Unset and empty values both give only the standard folder. Empty entries between colons and a
// trailing colon are dropped, and spaces inside an entry are kept.
TEST(PluginPath, SearchesThePathFirstToLastThenTheStandardFolder) {
  const struct {
    const char* value;
    std::vector<fs::path> folders;
  } cases[] = {
      {nullptr, {"/usr/OFX/Plugins"}},
      {"", {"/usr/OFX/Plugins"}},
      {"/a", {"/a", "/usr/OFX/Plugins"}},
      {"/a:/b c::/d:", {"/a", "/b c", "/d", "/usr/OFX/Plugins"}},
  };
  for (const auto& c : cases) {
    // A null value cannot be a trace label, so the unset case is labelled by hand.
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    EXPECT_EQ(plugin_search_folders(c.value), c.folders);
  }
}

// Trace of the expected list: `second` gives `G` and the followed link `Linked`, and the `loop`
// link is skipped. `first` gives `B` but not the `Inner` bundle inside it. `A` is left out because
// it was already found through `Linked`, and `sub/C` is found once. `@`-names, `F.bundle`, the
// file `H` and the missing folder add nothing.
TEST(PluginPath, FindsBundlesRecursivelyInSearchOrderOnceEach) {
  const fs::path root = scratch("search");
  for (const char* folder :
       {"first/B.ofx.bundle/Contents/Inner.ofx.bundle", "first/A.ofx.bundle", "first/sub/C.ofx.bundle",
        "first/@hidden/D.ofx.bundle", "first/@E.ofx.bundle", "first/F.bundle", "second/G.ofx.bundle"}) {
    fs::create_directories(root / folder);
  }
  // A plain file with the bundle suffix must not be counted.
  std::ofstream(root / "first" / "H.ofx.bundle") << "a file, not a bundle";
  // A link up to the search folder is not followed, a link to a bundle is.
  fs::create_directory_symlink(root, root / "second" / "loop");
  fs::create_directory_symlink(root / "first" / "A.ofx.bundle", root / "second" / "Linked.ofx.bundle");

  const std::vector<fs::path> found =
      find_bundles({root / "second", root / "first", root / "missing", root / "first" / "sub"});
  EXPECT_EQ(found, (std::vector<fs::path>{root / "second" / "G.ofx.bundle", root / "second" / "Linked.ofx.bundle",
                                          root / "first" / "B.ofx.bundle", root / "first" / "sub" / "C.ofx.bundle"}));
}

// Only a dotted name with no slash and no bundle suffix counts as an identifier.
TEST(PluginPath, IdentifiersAreToldApartFromBundleFolders) {
  EXPECT_TRUE(names_identifier("org.velmarin.ofx.fixture"));
  EXPECT_FALSE(names_identifier("VelmarinOfxFixture.ofx.bundle"));
  EXPECT_FALSE(names_identifier("bundles/org.velmarin.ofx.fixture"));
  EXPECT_FALSE(names_identifier("/usr/OFX/Plugins/X.ofx.bundle/"));
}

// A plug-in folder holding the fixture bundle under another folder level.
fs::path fixture_plugin_folder() {
  const fs::path folder = scratch("plugins");
  // The folder is built only when absent, so later calls reuse it. The link keeps the bundle's own
  // name, so reported paths are `plugins/vendor/<bundle name>`.
  if (!fs::exists(folder)) {
    fs::create_directories(folder / "vendor");
    fs::create_directory_symlink(kFixtureBundle, folder / "vendor" / kFixtureBundle.filename());
  }
  return folder;
}

RunResult host_tool_with_path(const std::string& plugin_path, std::vector<std::string> args) {
  // `env` runs the tool with the variable set. The caller's arguments follow as the tool's own
  // arguments.
  args.insert(args.begin(), {"OFX_PLUGIN_PATH=" + plugin_path, kOfxHostTool.string()});
  return run("/usr/bin/env", args);
}

TEST(PluginPath, ListPrintsEachPluginFoundWithItsVersionAndLabel) {
  const fs::path folder = fixture_plugin_folder();
  const RunResult result = host_tool_with_path(folder.string(), {"list"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The expected path is the link as found, not its target. `starts_with` picks this plug-in out
  // of any others before the full line is checked.
  const std::string line = (folder / "vendor" / kFixtureBundle.filename()).string() + '\t' + kFixtureIdentifier;
  const std::vector<std::string> lines = lines_of(result.out);
  const auto found = std::ranges::find_if(lines, [&](const std::string& l) { return l.starts_with(line); });
  ASSERT_NE(found, lines.end()) << result.out;
  EXPECT_EQ(*found, line + "\t1.2\tFixture");
}

// The broken binary makes the exit code 1, yet the fixture in the second folder is still listed.
TEST(PluginPath, ListNamesABundleThatCannotBeLoadedAndGoesOn) {
  const fs::path folder = scratch("with_broken");
  fs::create_directories(folder / "Broken.ofx.bundle" / "Contents" / "Linux-x86-64");
  std::ofstream(folder / "Broken.ofx.bundle" / "Contents" / "Linux-x86-64" / "Broken.ofx") << "not a library";
  const RunResult result =
      host_tool_with_path(folder.string() + ":" + fixture_plugin_folder().string(), {"list"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(contains(result.err, "Broken.ofx")) << result.err;
  EXPECT_TRUE(contains(result.out, std::string("\t") + kFixtureIdentifier + "\t")) << result.out;
}

TEST(PluginPath, DescribeAndRenderTakeAnIdentifier) {
  const std::string folder = fixture_plugin_folder().string();
  const RunResult described = host_tool_with_path(folder, {"describe", kFixtureIdentifier});
  ASSERT_EQ(described.exit_code, 0) << described.err;
  EXPECT_TRUE(contains(described.out, "plug-in org.velmarin.ofx.fixture")) << described.out;
  // `describe` reports the folder the bundle was found under.
  EXPECT_TRUE(contains(described.out, (fs::path(folder) / "vendor").string())) << described.out;

  const fs::path input = scratch("identifier_input.exr");
  write_image(input, ramp(8, 4), 32);
  const fs::path output = scratch("identifier_output.exr");
  // The plug-in is chosen by identifier alone, and the output file must exist afterwards.
  const RunResult rendered = host_tool_with_path(
      folder, {"render", kFixtureIdentifier, "--cpu", "--input", input.string(), "--output", output.string()});
  EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
  EXPECT_TRUE(fs::exists(output));
}

// The copy's folder comes first in the path, so its binary is the one described. The fixture
// bundle is named on stderr as passed over.
TEST(PluginPath, OfTwoBundlesWithOneIdentifierTheFirstFoundIsUsedAndTheOtherNamed) {
  // A copy of the fixture under another bundle name, searched first.
  const fs::path copies = scratch("copies");
  const fs::path copy = copies / "Copy.ofx.bundle";
  fs::create_directories(copy / "Contents" / "Linux-x86-64");
  // The binary is renamed to match the copy's bundle name.
  fs::copy_file(kFixtureBundle / "Contents" / "Linux-x86-64" / "VelmarinOfxFixture.ofx",
                copy / "Contents" / "Linux-x86-64" / "Copy.ofx");
  const RunResult described = host_tool_with_path(copies.string() + ":" + fixture_plugin_folder().string(),
                                                  {"describe", kFixtureIdentifier});
  ASSERT_EQ(described.exit_code, 0) << described.err;
  EXPECT_TRUE(contains(described.out, "binary " + (copy / "Contents" / "Linux-x86-64" / "Copy.ofx").string()))
      << described.out;
  const fs::path passed_over = fixture_plugin_folder() / "vendor" / kFixtureBundle.filename();
  EXPECT_TRUE(contains(described.err, passed_over.string() + " also offers")) << described.err;
}

TEST(PluginPath, AnIdentifierNoBundleOffersIsAnError) {
  const RunResult result = host_tool_with_path(fixture_plugin_folder().string(), {"describe", "org.example.absent"});
  // An unknown identifier exits with 2, unlike the 1 that `list` gives for a bundle that fails to
  // load.
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(contains(result.err, "org.example.absent")) << result.err;
}

}  // namespace
}  // namespace velmarin::ofxhost
