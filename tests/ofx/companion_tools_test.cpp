// The instance's companion-tool actions, with stand-in tools.

#include "velmarin/ofx/companion_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "../platform/scoped_env.h"
#include "../platform/stand_in_report.h"
#include "catalogue_fixture.h"
#include "companion_tools_folder.h"
#include "opencl_test_support.h"
#include "profile_fixture.h"
#include "test_plugins.h"
#include "velmarin/clut/profile_cache.h"
#include "velmarin/ofx/deliverable.h"
#include "velmarin/ofx/factory.h"
#include "velmarin/platform/user.h"
#include "velmarin/states/constants.h"

namespace velmarin::ofx {
namespace {

using namespace testing;
using velmarin::testing::read_stand_in_report;
using velmarin::testing::ScopedEnv;
using velmarin::testing::StandInReport;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Reaches the instance's State the way a parameter change would leave it.
struct StateAccess : Plugin {
  // Takes a pointer to the protected member through this derived struct and applies it to any
  // Plugin reference, so no StateAccess object is ever made; the returned reference lets a case
  // change the live State directly.
  static State& of(Plugin& plugin) { return plugin.*(&StateAccess::current_state_); }
};

// Reaches the user (and so the container) the instance's actions resolve
// profiles against: the factory's is made once per process.
struct UserAccess : Plugin {
  // Returns the shared_ptr by reference so a case can swap in its own User before an action runs,
  // as the container test does.
  static std::shared_ptr<platform::User>& of(Plugin& plugin) { return plugin.*(&UserAccess::user_); }
};

// Each case gets a root folder holding apps, tmp and reports, with TMPDIR and the report variable
// pointed into it and companion_tools_folder pointed at apps.
class CompanionTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at once from sharing a root; repeated SetUp
    // calls in one process build the same path again.
    root_ = base_ / ("velmarin_companion_" + std::to_string(getpid()));
    fs::create_directories(root_ / "apps");
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "reports");
    // Both tool names get a copy of one binary, so the tools differ only by file name; copy_file
    // fails if the target exists, which is why a repeated SetUp must follow a TearDown.
    for (const char* tool : {kLutGeneratorTool, kProfileFetcherTool}) {
      fs::copy_file(VELMARIN_STAND_IN_TOOL, root_ / "apps" / tool);
    }
    // ToolsFolder keeps the previous folder and puts it back when destroyed, so emplacing again or
    // resetting leaves no stale path behind.
    folder_.emplace((root_ / "apps").string());
    env_.set("TMPDIR", (root_ / "tmp").string());
    env_.set("VELMARIN_STAND_IN_REPORT", (root_ / "reports").string() + "/");
    // Unsetting it here gives the checks that the tool saw QT_SCALE_FACTOR=1 while this process
    // still has none a known starting point.
    env_.set("QT_SCALE_FACTOR", std::nullopt);
    // Unset by default, so the profile fetcher gets no published-mode flag unless a case sets the
    // variable.
    env_.set(kTestModeProfilesVariable, std::nullopt);
  }
  // The folder is restored before the files go, so nothing resolves tools inside a removed root.
  void TearDown() override {
    folder_.reset();
    fs::remove_all(root_);
  }

  // The reports of the tools that ran, in no order.
  std::vector<StandInReport> reports() const {
    // Each file in reports stands for one tool run, so the vector's size is the number of runs.
    std::vector<StandInReport> found;
    for (const auto& entry : fs::directory_iterator(root_ / "reports")) {
      found.push_back(read_stand_in_report(entry.path().string()));
    }
    return found;
  }
  // Lets one instance run a tool several times while each run's report is counted on its own.
  void clear_reports() {
    fs::remove_all(root_ / "reports");
    fs::create_directories(root_ / "reports");
  }
  // Used after each action to show that the state file and its velmarin-XXXXXX folder were removed
  // once the tool ended.
  bool temp_is_empty() const { return fs::is_empty(root_ / "tmp"); }

  // Taken before any case points TMPDIR elsewhere.
  const fs::path base_ = fs::temp_directory_path();
  // Rebuilt from base_ on every SetUp, so it names the same folder even when a case has moved
  // TMPDIR.
  fs::path root_;
  ScopedEnv env_;
  std::optional<ToolsFolder> folder_;
};

TEST_F(CompanionTools, LutGeneratorGetsItsArgumentsAndAPrivateStateFileForItsRunOnly) {
  InProcessPlugin plugin(kProductId);
  auto instance = plugin.instance();
  Plugin& effect = effect_of(*instance);
  // A user edit at time 0 and render scale 1 on the export button runs the LUT generator just as a
  // click in the host would.
  effect.changedParam({OFX::eChangeUserEdit, 0.0, {1.0, 1.0}}, kExportButton);

  EXPECT_TRUE(plugin.messages_of_type(kOfxMessageError).empty());
  const std::vector<StandInReport> ran = reports();
  ASSERT_EQ(ran.size(), 1u);
  const StandInReport& report = ran[0];
  const Args args = report.all("arg");
  ASSERT_EQ(args.size(), 11u);
  // Counting from 0: "-c" is 0, the title is 3, "--profile-state-file" is 8, so the path sits at 9
  // of the 11 arguments.
  const std::string state_file = args[9];
  EXPECT_EQ(args, (Args{"-c", kProductId, "--title", "Velmarin LUT Generator", "--gpu-lib-path", "",
                        "--installation-path", get_installation_path(), "--profile-state-file", state_file,
                        "--scale-mode-off"}));
  // <TMPDIR>/velmarin-XXXXXX/<identifier>_<seconds>_XXXXXX.vmpreset
  const fs::path path(state_file);
  // The file's grandparent is the TMPDIR set in SetUp, so the file sits one private folder below
  // it.
  EXPECT_EQ(path.parent_path().parent_path(), root_ / "tmp");
  EXPECT_EQ(path.parent_path().filename().string().rfind("velmarin-", 0), 0u);
  EXPECT_EQ(path.filename().string().rfind(std::string(kProductId) + "_", 0), 0u);
  EXPECT_TRUE(path.filename().string().ends_with(".vmpreset"));
  // The tool records the modes it saw while running: owner-only read and write for the file, and
  // owner-only access for its folder.
  EXPECT_EQ(report.one("state_mode"), "600");
  EXPECT_EQ(report.one("state_dir_mode"), "700");
  const nlohmann::json document = nlohmann::json::parse(report.one("state"));
  // The state is parsed as JSON, and the class version pins which serialized layout of the State
  // the tool receives.
  EXPECT_EQ(document["state"]["cereal_class_version"], 7);
  // The variable reaches the tool's environment while this process's own stays unset.
  EXPECT_TRUE(report.has_env("QT_SCALE_FACTOR=1"));
  EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);
  // Gone with the tool, folder included.
  EXPECT_TRUE(temp_is_empty());
}

// A button pressed in the host: the tool's failure reaches the host once the
// instance's lock is released, so a host whose dialog calls back into the
// instance from another thread (a render, say) does not wait on it.
TEST_F(CompanionTools, APressedButtonsFailureIsPostedWithTheInstanceUnlocked) {
  // Removing apps makes every press fail; on the second pass the removal finds nothing to remove.
  for (const char* button : {kExportButton, "cameraDownloadButton"}) {
    SCOPED_TRACE(button);
    fs::remove_all(root_ / "apps");
    // Null until the instance exists; messages come only after the press, and the inner lambda
    // copies the pointer as it is by then.
    Plugin* effect = nullptr;
    std::vector<bool> lock_free;
    ofxhost::HostOptions options;
    options.on_message = [&](const ofxhost::HostMessage&) {
      // The lock is tried from a fresh thread and joined at once, so the answer is true only if no
      // thread holds the instance mutex, whatever kind of mutex it is.
      lock_free.push_back(std::async(std::launch::async, [effect] {
                            const std::unique_lock lock(effect->get_mutex(), std::try_to_lock);
                            return lock.owns_lock();
                          }).get());
    };
    InProcessPlugin plugin(kProductId, options);
    auto instance = plugin.instance();
    effect = &effect_of(*instance);
    effect->changedParam({OFX::eChangeUserEdit, 0.0, {1.0, 1.0}}, button);
    EXPECT_EQ(plugin.messages_of_type(kOfxMessageError).size(), 1u);
    // Exactly one message, and the instance was unlocked when it was posted.
    EXPECT_EQ(lock_free, std::vector<bool>{true});
  }
}

TEST_F(CompanionTools, ProfileFetcherArgumentsFollowMaskAndTestMode) {
  const Args base{"--container", kProductId, "--title", "Velmarin Monitor", "--scale-mode-off"};
  struct Case {
    const char* name;
    std::optional<std::string> test_mode;
  };
  // The empty string counts as set: "--published-mode" is added whenever the optional has a value,
  // so only "unset" goes without it.
  const Case cases[] = {{"unset", std::nullopt}, {"empty", ""}, {"set", "1"}};
  InProcessPlugin plugin(kProductId);
  auto instance = plugin.instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set per case and dropped at the end of each pass, on top of the fixture's own ScopedEnv.
    ScopedEnv env;
    env.set(kTestModeProfilesVariable, c.test_mode);
    // The same instance runs the tool on every pass, so old reports must go before counting.
    clear_reports();
    effect_of(*instance).changedParam({OFX::eChangeUserEdit, 0.0, {1.0, 1.0}}, "cameraDownloadButton");
    const std::vector<StandInReport> ran = reports();
    ASSERT_EQ(ran.size(), 1u);
    Args expected = base;
    if (c.test_mode) expected.push_back("--published-mode");
    // The product's mask (0x2003) lacks the print-media bit.
    expected.push_back("--disable-print-media");
    EXPECT_EQ(ran[0].all("arg"), expected);
    EXPECT_TRUE(ran[0].has_env("QT_SCALE_FACTOR=1"));
    // With the print-media bit, the tool may offer print media.
    Args with_print = profile_fetcher_arguments(kProductId, kProductFeatureMask | feature::kPrintMedia,
                                                c.test_mode.has_value());
    // With the print-media bit the expected list is the same minus its last item,
    // "--disable-print-media".
    expected.pop_back();
    EXPECT_EQ(with_print, expected);
  }
  EXPECT_TRUE(plugin.messages_of_type(kOfxMessageError).empty());
  EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);
}

TEST_F(CompanionTools, ExportsAtOnceOrInOneSecondGetTheirOwnFiles) {
  // Each tool run lasts at least 150 ms, so the two threads' runs overlap.
  env_.set("VELMARIN_STAND_IN_SLEEP_MS", "150");
  InProcessPlugin plugin(kProductId);
  auto first = plugin.instance();
  auto second = plugin.instance();
  std::thread a([&] { effect_of(*first).open_lut_generator(); });
  std::thread b([&] { effect_of(*second).open_lut_generator(); });
  a.join();
  b.join();
  // And twice in a row on one instance, within a second.
  effect_of(*first).open_lut_generator();
  effect_of(*first).open_lut_generator();
  const std::vector<StandInReport> ran = reports();
  ASSERT_EQ(ran.size(), 4u);
  std::set<std::string> files;
  for (const StandInReport& r : ran) {
    // at() throws if a run got fewer than ten arguments, rather than reading past the end.
    files.insert(r.all("arg").at(9));
    EXPECT_FALSE(r.one("state").empty());
  }
  // Four distinct paths from four runs: no two runs shared a state file.
  EXPECT_EQ(files.size(), 4u);
  EXPECT_TRUE(temp_is_empty());
  EXPECT_TRUE(plugin.messages_of_type(kOfxMessageError).empty());
}

TEST_F(CompanionTools, EveryFailureIsOneMessageStartsNothingAndLeavesNoFile) {
  struct Case {
    const char* name;
    // Changes the files, the environment or the State before the action, to cause one kind of
    // failure.
    void (*damage)(const fs::path& root, ScopedEnv& env, State& state);
    bool profile_fetcher;  // else the LUT generator
    const char* expected_text;
    bool tool_ran;
    const char* tool_problem = nullptr;  // said after the tool's path, when the tool cannot be run
  };
  const Case cases[] = {
      {"LUT generator missing", [](const fs::path& root, ScopedEnv&, State&) { fs::remove(root / "apps/Ormwick"); },
       false, "LUT Generator: the program ", false, "/apps/Ormwick is missing"},
      {"download tool missing",
       [](const fs::path& root, ScopedEnv&, State&) { fs::remove(root / "apps/Quillmarsh"); }, true,
       "Profile fetcher: the program ", false, "/apps/Quillmarsh is missing"},
      {"not executable",
       [](const fs::path& root, ScopedEnv&, State&) {
         // Owner read and write remain with no execute bit, so the file exists but cannot be run.
         fs::permissions(root / "apps/Ormwick", fs::perms::owner_read | fs::perms::owner_write);
       },
       false, "LUT Generator: the program ", false, "/apps/Ormwick cannot be run"},
      {"no program, a folder",
       [](const fs::path& root, ScopedEnv&, State&) {
         // A folder now stands where the program should be.
         fs::remove(root / "apps/Quillmarsh");
         fs::create_directories(root / "apps/Quillmarsh");
       },
       true, "Profile fetcher: the program ", false, "/apps/Quillmarsh is not a file"},
      {"TMPDIR names a regular file",
       [](const fs::path& root, ScopedEnv& env, State&) {
         // A regular file given as TMPDIR leaves no folder to create the state file's private
         // folder in; only the message prefix is checked.
         std::ofstream(root / "plain") << "x";
         env.set("TMPDIR", (root / "plain").string());
       },
       false, "LUT Generator: ", false},
      {"NaN in the State",
       [](const fs::path&, ScopedEnv&, State& s) {
         // JSON cannot hold NaN or infinity, so writing the State fails and names the key.
         s.grain_options.rotation = std::numeric_limits<float>::quiet_NaN();
       },
       false, "LUT Generator: non-finite value for key \"rotation\"", false},
      {"infinity in the State",
       [](const fs::path&, ScopedEnv&, State& s) { s.print_options.exposure = std::numeric_limits<float>::infinity(); },
       false, "LUT Generator: non-finite value for key \"exposure\"", false},
      {"bad UTF-8 in the State", [](const fs::path&, ScopedEnv&, State& s) { s.overscan.id = "gate\xff"; }, false,
       "LUT Generator: invalid UTF-8 in key \"id\"", false},
      {"tool exits with 3", [](const fs::path&, ScopedEnv& env, State&) { env.set("VELMARIN_STAND_IN_EXIT", "3"); },
       false, "LUT Generator: the tool ended with status 3", true},
      {"download tool crashes",
       [](const fs::path&, ScopedEnv& env, State&) { env.set("VELMARIN_STAND_IN_RAISE", "6"); }, true,
       "Profile fetcher: the tool was ended by signal 6", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilding the root per case keeps an earlier case's removed tool, permissions or TMPDIR
    // file from reaching the next one.
    TearDown();
    SetUp();
    InProcessPlugin plugin(kProductId);
    auto instance = plugin.instance();
    Plugin& effect = effect_of(*instance);
    ScopedEnv env;
    // The State is damaged through the instance itself, so the action serializes it exactly as it
    // is here.
    c.damage(root_, env, StateAccess::of(effect));
    if (c.profile_fetcher) {
      effect.open_profile_fetcher();
    } else {
      effect.open_lut_generator();
    }
    const auto messages = plugin.messages_of_type(kOfxMessageError);
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 returning 0 is a starts-with test.
    EXPECT_EQ(messages[0].text.rfind(c.expected_text, 0), 0u) << messages[0].text;
    if (c.tool_problem != nullptr) {
      EXPECT_NE(messages[0].text.find(root_.string() + c.tool_problem), std::string::npos) << messages[0].text;
    }
    EXPECT_EQ(messages[0].id, messages[0].text);
    // The installation path in the message is the apps folder that ToolsFolder set up.
    EXPECT_NE(messages[0].text.find(" \n\nVelmarin installation path: " + (root_ / "apps").string()),
              std::string::npos);
    // Only the exit and signal cases start the tool, so only they leave one report.
    EXPECT_EQ(reports().size(), c.tool_ran ? 1u : 0u);
    EXPECT_TRUE(temp_is_empty());
  }
}

TEST(StateFileWriter, AFullDiskIsAnErrorAndNoFileIsLeft) {
  // Every write to /dev/full fails for lack of space, which is how the write error is produced.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const Error error = write_state_document(full, std::string(100000, 'x'));
  ::close(full);
  EXPECT_EQ(error.value(), error_codes::exception);
  EXPECT_NE(error.message().find("No space left"), std::string::npos) << error.message();

  const fs::path temp = fs::temp_directory_path() / ("velmarin_state_file_" + std::to_string(getpid()));
  fs::create_directories(temp);
  std::string path;
  {
    // Traced: '/', ' ' and the byte 0xFF each become '_', dots stay, giving "org_.._a_b_" and then
    // the '_' before the seconds, so no slash can lead out of temp.
    Expected<StateFile> file = StateFile::create(temp.string(), "org/../a b\xff");
    ASSERT_TRUE(file.has_value()) << file.error().message();
    path = file->path();
    EXPECT_EQ(fs::path(path).filename().string().rfind("org_.._a_b__", 0), 0u) << path;
    EXPECT_TRUE(fs::exists(path));
  }
  // The StateFile deleted its file when it went out of scope.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(temp));
  fs::remove_all(temp);
}

// The download tool may have replaced any profile file: once it has ended,
// both caches read their files again rather than hand out what they kept.
TEST_F(CompanionTools, AfterTheDownloadBothProfileCachesReadTheirFilesAgain) {
  const profile_fixture::Key key = profile_fixture::random_key();
  const profile_fixture::Bytes image = profile_fixture::lut_png(profile_fixture::LutPattern::identity, 2);
  const std::string camera_file = (root_ / "camera.clut").string();
  const std::string film_file = (root_ / "film.mlut").string();
  // One single profile and one multi profile, both written with the same random key.
  for (const auto& [path, multi] : {std::pair{camera_file, false}, std::pair{film_file, true}}) {
    const std::string text = profile_fixture::profile_document(multi, key, {image}, {});
    ASSERT_TRUE(profile_fixture::write_file(path, text.data(), text.size()));
  }
  StreamSpace stream;
  stream.id = "camera";
  stream.type = VLMR_Camera;
  CameraProfileCache& cameras = CameraProfileCache::instance();
  FilmProfileCache& films = FilmProfileCache::instance();
  const CommandQueue queue = velmarin::testing::shared_queue();
  const auto load_both = [&] {
    const auto camera = cameras.load(queue, camera_file, "", key, stream, 2);
    EXPECT_TRUE(camera) << camera.error().message();
    const auto film = films.load(queue, film_file, "", key, stream, 2);
    EXPECT_TRUE(film) << film.error().message();
  };
  load_both();
  const std::uint64_t camera_reads = cameras.reads();
  const std::uint64_t film_reads = films.reads();
  load_both();
  // The second load read nothing new, so the cache held both profiles.
  ASSERT_EQ(cameras.reads(), camera_reads);  // kept until then
  ASSERT_EQ(films.reads(), film_reads);

  InProcessPlugin plugin(kProductId);
  auto instance = plugin.instance();
  // The press runs the profile fetcher; once it ends, both caches must read their files again.
  effect_of(*instance).changedParam({OFX::eChangeUserEdit, 0.0, {1.0, 1.0}}, "cameraDownloadButton");
  ASSERT_EQ(reports().size(), 1u);
  load_both();
  // Exactly one more read each: the files were read again once, then kept again.
  EXPECT_EQ(cameras.reads(), camera_reads + 1);
  EXPECT_EQ(films.reads(), film_reads + 1);
}

// The camera profile chosen on the instance, resolved against the user's
// container, reaches the LUT generator in its state file.
TEST_F(CompanionTools, TheStateFileHoldsTheChosenCameraProfileFromTheContainer) {
  // Set before the User is made, so its container lies inside this case's root.
  env_.set("VELMARIN_USER_LOCAL", (root_ / "user").string());
  const auto user = std::make_shared<platform::User>(kProductId, kUserFlags);
  const std::string container = user->get_container_dir();
  catalogue_fixture::write_demo_camera_catalogues(container);
  fs::create_directories(container + "/LUTs/camera");
  for (const catalogue_fixture::Profile& demo : catalogue_fixture::demo_camera_profiles()) {
    // The contents are never checked; the JSON checks below look only at the profile's existence
    // and its paths.
    std::ofstream(container + "/LUTs/camera/" + demo.id + ".clut") << "lut";
  }

  set_camera_stream_enabled(true);
  InProcessPlugin plugin(kProductId);
  auto instance = plugin.instance();
  Plugin& effect = effect_of(*instance);
  // Swaps the factory's user for this one, so the profile resolves against the container made
  // above.
  UserAccess::of(effect) = user;
  ASSERT_EQ(instance->edit("inputSource", "camera"), kOfxStatOK);
  ASSERT_EQ(instance->edit("inputFormatId", "demo-constant"), kOfxStatOK);
  // Applies the edits above to the State before the export writes it.
  effect.update_state(OFX::RenderArguments{});
  effect.changedParam({OFX::eChangeUserEdit, 0.0, {1.0, 1.0}}, kExportButton);

  EXPECT_TRUE(plugin.messages_of_type(kOfxMessageError).empty());
  const std::vector<StandInReport> ran = reports();
  ASSERT_EQ(ran.size(), 1u);
  const nlohmann::json document = nlohmann::json::parse(ran[0].one("state"));
  const nlohmann::json& profile = document.at("state").at("input").at("camera").at("profile");
  EXPECT_EQ(profile.at("id"), "demo-constant");
  EXPECT_EQ(profile.at("is_exist"), true);
  // The local path is relative to storage_dir_path, which is the container.
  EXPECT_EQ(profile.at("local_path"), "/LUTs/camera/demo-constant.clut");
  EXPECT_EQ(profile.at("storage_dir_path"), container);
  EXPECT_TRUE(temp_is_empty());
}

}  // namespace
}  // namespace velmarin::ofx
