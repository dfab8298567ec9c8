/*
 * Tests how User picks a base folder from VELMARIN_USER_LOCAL, XDG_DATA_HOME and HOME, and how it
 * builds and creates its container under that base with private modes. They also check the LUT,
 * cache and catalogue paths it names, and the flags that make catalogues read-only. The fixture
 * gives each process its own temporary root and a ScopedEnv through which a test sets or unsets
 * variables. The last tests cover a missing base and a container that cannot be made.
 */
#include "velmarin/platform/user.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "scoped_env.h"

namespace velmarin::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "org.velmarin.monitor.v7";

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs happening at once from sharing a root, and anything left from an
    // earlier run is removed first.
    root_ = fs::temp_directory_path() / ("velmarin_user_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  testing::ScopedEnv env_;
};

TEST(UserLocalDir, FirstKnownBaseWins) {
  struct Case {
    const char* user_local;
    const char* xdg_data_home;
    const char* home;
    const char* base;
  };
  // Each row is user_local, xdg_data_home, home and the expected base. The first absolute value
  // wins, HOME gets /.local/share appended, and an empty result means no base was found.
  const Case cases[] = {
      {"/data", "/xdg", "/home/u", "/data"},
      {"/data/", "", "", "/data/"},  // used unchanged, trailing separator included
      {"rel", "/xdg", "/home/u", "/xdg"},  // a relative base would follow the host's working folder
      {"./data", "", "/home/u", "/home/u/.local/share"},
      {"rel", "", "", ""},
      {"", "/xdg", "/home/u", "/xdg"},
      {"", "", "/home/u", "/home/u/.local/share"},
      {"", "relative/xdg", "/home/u", "/home/u/.local/share"},  // relative paths would follow the working folder
      {"", "", "relative", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_user_local_dir(c.user_local, c.xdg_data_home, c.home), c.base)
        << c.user_local << "|" << c.xdg_data_home << "|" << c.home;
  }
}

TEST(UserLocalDir, ContainerKeepsADoubledSeparatorAndIsEmptyWithoutABase) {
  // The parts are joined with a plain '/', so a trailing separator in the base gives '//' and is
  // not normalised. An empty base gives no container.
  EXPECT_EQ(make_container_dir("/data/", kIdentifier), "/data//velmarin/org.velmarin.monitor.v7");
  EXPECT_EQ(make_container_dir("/data", kIdentifier), "/data/velmarin/org.velmarin.monitor.v7");
  EXPECT_EQ(make_container_dir("", kIdentifier), "");
}

TEST_F(UserTest, ConstructionCreatesTheContainerAndNamesItsFolders) {
  env_.set("VELMARIN_USER_LOCAL", root_.string());
  const auto user = std::make_shared<User>(kIdentifier, 12);
  const std::string container = root_.string() + "/velmarin/org.velmarin.monitor.v7";
  EXPECT_EQ(user->get_identifier(), kIdentifier);
  EXPECT_EQ(user->get_container_dir(), container);
  EXPECT_TRUE(fs::is_directory(container));

  // With true only the part below the container is returned, so it does not depend on where the
  // container is.
  EXPECT_EQ(user->get_film_lut_dir(true), "/LUTs/film");
  EXPECT_EQ(user->get_film_lut_dir(false), container + "/LUTs/film");
  EXPECT_EQ(user->get_camera_lut_dir(false), container + "/LUTs/camera");
  EXPECT_EQ(user->get_print_lut_dir(true), "/LUTs/print");
  EXPECT_EQ(user->get_camera_cache_dir(), container + "/LUTs/camera/cache");
  EXPECT_EQ(user->get_film_cache_dir(), container + "/LUTs/film/cache");
  EXPECT_EQ(user->get_print_cache_dir(), container + "/LUTs/print/cache");
  // Named only: the LUT folders are made by the profile download tool.
  EXPECT_FALSE(fs::exists(container + "/LUTs"));

  EXPECT_EQ(user->get_camera_storage()->get_database_path(), container + "/camera_profile_1_4.db");
  EXPECT_EQ(user->get_film_storage()->get_database_path(), container + "/film_profiles_1_4.db");
  EXPECT_EQ(user->get_print_storage()->get_database_path(), container + "/print_profiles_1_4.db");
  // shared_from_this only works when the User is owned by a shared_ptr, which is why this test
  // makes it with make_shared.
  EXPECT_EQ(user->shared_from_this(), user);

  // A second User of the same identifier finds the folder and shares it.
  EXPECT_EQ(User(kIdentifier, 12).get_container_dir(), container);
}

// The container holds the user's catalogues and compiled programs: the folders
// a User makes are private whatever the umask; a folder the user made before
// keeps the mode given to it.
TEST_F(UserTest, ContainerFoldersMadeArePrivateWhateverTheUmask) {
  const auto mode_of = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  // With the umask at 0, any private mode seen later comes from User itself. The umask is restored
  // right after the two constructions.
  fs::permissions(root_, fs::perms(0755));
  env_.set("VELMARIN_USER_LOCAL", root_.string());
  const mode_t saved = ::umask(0);
  { const User user(kIdentifier, 12); }
  // A container folder that exists with 0750 before its User is made shows that User leaves an
  // existing folder's mode alone.
  fs::create_directories(root_ / "velmarin" / "own");
  fs::permissions(root_ / "velmarin" / "own", fs::perms(0750));
  { const User user("own", 12); }
  ::umask(saved);

  // The base folder given by the variable keeps its mode. Only the velmarin folder and the
  // container made by the first User become 0700.
  EXPECT_EQ(mode_of(root_), 0755u);
  EXPECT_EQ(mode_of(root_ / "velmarin"), 0700u);
  EXPECT_EQ(mode_of(root_ / "velmarin" / kIdentifier), 0700u);
  EXPECT_EQ(mode_of(root_ / "velmarin" / "own"), 0750u);
}

TEST_F(UserTest, FlagsChooseWhichCataloguesAreReadOnly) {
  env_.set("VELMARIN_USER_LOCAL", root_.string());
  struct Case {
    std::int32_t flags;
    bool camera;
    bool film_and_print;
  };
  // flags works as bits: 8 makes the camera catalogue read-only and 4 makes film and print
  // read-only, as the four rows show.
  for (const Case c : {Case{12, true, true}, Case{4, false, true}, Case{8, true, false}, Case{0, false, false}}) {
    const User user(kIdentifier, c.flags);
    EXPECT_EQ(user.get_camera_storage()->is_read_only(), c.camera) << c.flags;
    EXPECT_EQ(user.get_film_storage()->is_read_only(), c.film_and_print) << c.flags;
    EXPECT_EQ(user.get_print_storage()->is_read_only(), c.film_and_print) << c.flags;
  }
}

TEST_F(UserTest, EmptyUserLocalFallsBackToTheDataHome) {
  // An empty VELMARIN_USER_LOCAL counts as no value, so XDG_DATA_HOME supplies the base.
  env_.set("VELMARIN_USER_LOCAL", "");
  env_.set("XDG_DATA_HOME", root_.string());
  EXPECT_EQ(User(kIdentifier, 12).get_container_dir(), root_.string() + "/velmarin/org.velmarin.monitor.v7");
}

// The container must not depend on the host's working folder: a relative
// base is ignored (with a log line) and nothing is made below the working folder.
TEST_F(UserTest, ARelativeUserLocalFallsBackToTheDataHome) {
  const fs::path working = fs::current_path();
  // While the User is made, the working folder is the root, so a relative base that was wrongly
  // used would show up as root_/rel. The old working folder is restored before the checks.
  fs::current_path(root_);
  env_.set("VELMARIN_USER_LOCAL", "rel");
  env_.set("XDG_DATA_HOME", (root_ / "data").string());
  const User user(kIdentifier, 12);
  fs::current_path(working);
  EXPECT_EQ(user.get_container_dir(), (root_ / "data").string() + "/velmarin/org.velmarin.monitor.v7");
  EXPECT_TRUE(fs::is_directory(user.get_container_dir()));
  EXPECT_FALSE(fs::exists(root_ / "rel"));
}

TEST_F(UserTest, WithoutAnyBaseNothingIsCreatedAndNoProfileIsFound) {
  env_.set("VELMARIN_USER_LOCAL", std::nullopt);
  env_.set("XDG_DATA_HOME", std::nullopt);
  env_.set("HOME", std::nullopt);
  const User user(kIdentifier, 12);
  EXPECT_EQ(user.get_container_dir(), "");
  EXPECT_FALSE(fs::exists("/velmarin"));
  const Expected<CameraProfileRecord> profile = user.get_camera_storage()->get_profile("any");
  ASSERT_FALSE(profile.has_value());
  // With no container, a camera lookup answers with error 605 and this message.
  EXPECT_EQ(profile.error().value(), 605);
  EXPECT_EQ(profile.error().message(), "No camera profiles are installed: no user folder is known to hold them.");
  // No folder derived from the missing container may point at the root of
  // the file system, where a catalogue or a profile cache would then look.
  for (const std::string& path :
       {user.get_camera_lut_dir(false), user.get_camera_cache_dir(), user.get_film_lut_dir(false),
        user.get_film_cache_dir(), user.get_print_lut_dir(false), user.get_print_cache_dir(),
        user.get_camera_storage()->get_database_path(), user.get_film_storage()->get_database_path(),
        user.get_print_storage()->get_database_path()}) {
    EXPECT_EQ(path, "");
  }
  // The relative LUT form never uses the container, so it still names /LUTs/film.
  EXPECT_EQ(user.get_film_lut_dir(true), "/LUTs/film");
}

TEST_F(UserTest, AContainerThatCannotBeMadeStillGivesAUsableUser) {
  // A plain file at the base makes creating the container fail. The User is still built, keeps the
  // derived path, and a film lookup returns no value instead of throwing.
  const fs::path blocker = root_ / "file";
  { std::ofstream(blocker) << "not a folder"; }
  env_.set("VELMARIN_USER_LOCAL", blocker.string());
  const User user(kIdentifier, 12);
  EXPECT_EQ(user.get_container_dir(), blocker.string() + "/velmarin/org.velmarin.monitor.v7");
  EXPECT_FALSE(user.get_film_storage()->get_profile("kodak-vision3-250d").has_value());
}

}  // namespace
}  // namespace velmarin::platform
