// The all-features bundle meeting special files where it reads, as a user or
// a damaged installation may leave them: in a copy of the bundle a FIFO as the
// profile key and as a preset file and 300,000 nested arrays as another preset
// file; in the user container a FIFO as the film catalogue and a link to
// /dev/zero as the print catalogue. Describing and rendering end normally,
// each reader taking its file as missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_file.h"
#include "special_files.h"
#include "test_support.h"

namespace velmarin::ofx {
namespace {

using namespace ofxhost::testing;
namespace fs = std::filesystem;

const fs::path kBundle = VELMARIN_ALL_FEATURES_BUNDLE;
constexpr const char* kIdentifier = "org.velmarin.test.all-features.v7";

class SpecialFilesBundle : public ::testing::Test {
 protected:
  // The copy shares the plug-in binary through a link: the bundle's folder is
  // taken from the path the host loads, so the copy's resources are the ones read.
  static void SetUpTestSuite() {
    const fs::path binary = fs::path("Contents") / "Linux-x86-64" / "VelmarinAllFeatures.ofx";
    fs::create_directories(bundle() / binary.parent_path());
    fs::create_symlink(kBundle / binary, bundle() / binary);
    fs::copy(kBundle / "Contents" / "Resources", bundle() / "Contents" / "Resources", fs::copy_options::recursive);
    const fs::path profiles = bundle() / "Contents" / "Resources" / "profiles";
    std::ofstream(profiles / "halation" / "index_film.json") << std::string(300000, '[') << std::string(300000, ']');
    testing::make_special(testing::Special::fifo, (profiles / "bloom" / "index_film.json").string());
    testing::make_special(testing::Special::fifo, (bundle() / "Contents" / "Resources" / "profile_lut.key").string());

    const fs::path key_file = scratch("special_files.key");
    ASSERT_EQ(run(VELMARIN_PROFILE_FIXTURE_TOOL, {"key", key_file.string()}).exit_code, 0);
    const RunResult made =
        run(VELMARIN_PROFILE_FIXTURE_TOOL, {"camera-container", container().string(), key_file.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    testing::make_special(testing::Special::fifo, (container() / "film_profiles_1_4.db").string());
    testing::make_special(testing::Special::link_to_dev_zero, (container() / "print_profiles_1_4.db").string());
    ofxhost::write_image(input(), ramp(4, 2), 32);
  }

  static fs::path bundle() { return scratch("special_files") / "VelmarinAllFeatures.ofx.bundle"; }
  static fs::path user_local() { return scratch("special_files_user"); }
  static fs::path container() { return user_local() / "velmarin" / kIdentifier; }
  static fs::path input() { return scratch("special_files_input.exr"); }
  static fs::path output() { return scratch("special_files_output.exr"); }

  // ofx-host finding the copy on its plug-in path, without a key in the
  // environment; a host that has not ended after two minutes is stopped
  // (exit status 124).
  static RunResult host(const std::vector<std::string>& args) {
    std::vector<std::string> line = {"120",
                                     "/usr/bin/env",
                                     "-u",
                                     "VELMARIN_PROFILE_LUT_KEY",
                                     "OFX_PLUGIN_PATH=" + bundle().parent_path().string(),
                                     "VELMARIN_USER_LOCAL=" + user_local().string(),
                                     kOfxHostTool.string()};
    line.insert(line.end(), args.begin(), args.end());
    return run("/usr/bin/timeout", line);
  }
};

TEST_F(SpecialFilesBundle, ListsDescribesAndRendersTakingEachAsMissing) {
  for (const std::vector<std::string>& scan : {std::vector<std::string>{"list"},
                                               std::vector<std::string>{"describe", bundle().string()}}) {
    SCOPED_TRACE(scan[0]);
    const RunResult scanned = host(scan);
    EXPECT_EQ(scanned.exit_code, 0) << scanned.err;
    EXPECT_TRUE(contains(scanned.out, kIdentifier)) << scanned.out;
  }

  fs::remove(output());
  const RunResult rendered =
      host({"render", bundle().string(), "--opencl", "--input", input().string(), "--output", output().string(),
            "--set", "inputSource=camera", "--set", "inputFormatId=demo-invert"});
  ASSERT_EQ(rendered.exit_code, 0) << rendered.out << rendered.err;
  EXPECT_TRUE(fs::exists(output()));
  // The camera profile needs the key, whose file is a FIFO: the missing key file's warning.
  const std::vector<std::string> messages = lines_of(rendered.out);
  ASSERT_EQ(messages.size(), 1u) << rendered.out;
  EXPECT_TRUE(messages[0].starts_with("OfxMessageWarning|")) << messages[0];
  EXPECT_TRUE(contains(messages[0], "profile_lut.key cannot be read")) << messages[0];
}

}  // namespace
}  // namespace velmarin::ofx
