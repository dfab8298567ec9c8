// The all-features bundle meeting special files where it reads, as a user or
// a damaged installation may leave them: in a copy of the bundle a FIFO as the
// profile key, and preset files that cannot be read (a FIFO, 300,000 nested
// arrays, a lone brace, damaged bytes); in the user container a FIFO as the
// film catalogue and a link to /dev/zero as the print catalogue. Describing
// and rendering end normally, each reader taking its file as missing, and
// each preset file's reason reaches the host once while its tool is on.

#include <gtest/gtest.h>

#include <algorithm>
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

// A tool's preset file in the copy, how it is damaged, the switch that turns
// the tool on and the reason its warning gives.
struct DamagedPresets {
  const char* damage;
  const char* tool;  // the tool's preset folder
  void (*make)(const fs::path& file);
  const char* switch_on;
  const char* reason;
};

const DamagedPresets kDamagedPresets[] = {
    {"a FIFO", "bloom", [](const fs::path& file) { testing::make_special(testing::Special::fifo, file.string()); },
     "bloomCorrectionEnabled=1", "it is a FIFO (named pipe), not a regular file"},
    {"too deep", "halation",
     [](const fs::path& file) { std::ofstream(file) << std::string(300000, '[') << std::string(300000, ']'); },
     "halationEnabled=1", "JSON document nests deeper than 512 levels"},
    {"a lone brace", "grain", [](const fs::path& file) { std::ofstream(file, std::ios::trunc) << "{"; },
     "grainEnabled=1", "its JSON ends before it is complete"},
    {"damaged bytes", "gate_weave",
     [](const fs::path& file) {
       std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
       bytes.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
       bytes.write("\xff\x01\xfe", 3);
     },
     "gateWeaveEnabled=1", "it is not valid JSON at byte "},
};

class SpecialFilesBundle : public ::testing::Test {
 protected:
  // The copy shares the plug-in binary through a link: the bundle's folder is
  // taken from the path the host loads, so the copy's resources are the ones read.
  static void SetUpTestSuite() {
    const fs::path binary = fs::path("Contents") / "Linux-x86-64" / "VelmarinAllFeatures.ofx";
    fs::create_directories(bundle() / binary.parent_path());
    fs::create_symlink(kBundle / binary, bundle() / binary);
    fs::copy(kBundle / "Contents" / "Resources", bundle() / "Contents" / "Resources", fs::copy_options::recursive);
    for (const DamagedPresets& damaged : kDamagedPresets) damaged.make(preset_file(damaged));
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
  static fs::path preset_file(const DamagedPresets& damaged) {
    return bundle() / "Contents" / "Resources" / "profiles" / damaged.tool / "index_film.json";
  }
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

  // Two frames of one instance, every damaged tool on: the frame renders
  // without the presets, and each reason is said once.
  fs::remove(output());
  std::vector<std::string> render = {"render", bundle().string(), "--opencl", "--input", input().string(),
                                     "--output", output().string(), "--repeat", "2", "--set", "inputSource=camera",
                                     "--set", "inputFormatId=demo-invert"};
  for (const DamagedPresets& damaged : kDamagedPresets) render.insert(render.end(), {"--set", damaged.switch_on});
  const RunResult rendered = host(render);
  ASSERT_EQ(rendered.exit_code, 0) << rendered.out << rendered.err;
  EXPECT_TRUE(fs::exists(output()));
  const std::vector<std::string> messages = lines_of(rendered.out);
  EXPECT_EQ(messages.size(), 1 + std::size(kDamagedPresets)) << rendered.out;
  for (const std::string& message : messages) {
    EXPECT_TRUE(message.starts_with("OfxMessageWarning|")) << message;
  }
  // The camera profile needs the key, whose file is a FIFO: the missing key file's warning.
  const auto times_said = [&](const std::string& said) {
    return std::ranges::count_if(messages, [&](const std::string& m) { return contains(m, said); });
  };
  EXPECT_EQ(times_said("profile_lut.key cannot be read"), 1) << rendered.out;
  for (const DamagedPresets& damaged : kDamagedPresets) {
    SCOPED_TRACE(damaged.damage);
    EXPECT_EQ(times_said("presets " + preset_file(damaged).string() + " could not be read: " + damaged.reason), 1)
        << rendered.out;
  }
}

}  // namespace
}  // namespace velmarin::ofx
