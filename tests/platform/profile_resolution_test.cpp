#include "velmarin/platform/profile_resolution.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "scoped_env.h"
#include "velmarin/platform/user.h"

namespace velmarin::platform {
namespace {

namespace fs = std::filesystem;

class CameraResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velmarin_resolution_" + std::to_string(getpid()));
    env_.set("VELMARIN_USER_LOCAL", root_.string());
    user_ = std::make_shared<User>("org.velmarin.monitor.v7", 12);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  testing::ScopedEnv env_;
  std::shared_ptr<User> user_;
};

TEST_F(CameraResolution, OutsideTheCameraStreamOnlyTheIdChanges) {
  State state;
  const State before = state;
  EXPECT_FALSE(resolve_camera_profile(state, "arri-logc3", *user_).is_error());
  EXPECT_EQ(state.input.camera.profile.id, "arri-logc3");
  EXPECT_EQ(state.input.camera.profile.cache_dir_path, before.input.camera.profile.cache_dir_path);
  EXPECT_EQ(state.input.camera.profile.storage_dir_path, before.input.camera.profile.storage_dir_path);
}

TEST_F(CameraResolution, AProfileTheCatalogueLacksKeepsTheNewFoldersAndChangesNoSwitch) {
  State state;
  state.input.space.type = VLMR_Camera;
  state.input.camera.enabled = false;
  state.film.compression_enabled = true;
  const Error error = resolve_camera_profile(state, "arri-logc3", *user_);
  EXPECT_EQ(error.value(), 602);
  EXPECT_EQ(error.message(), "Camera profile has not been found...");
  const states::CLutFile& profile = state.input.camera.profile;
  EXPECT_EQ(profile.id, "arri-logc3");
  EXPECT_EQ(profile.cache_dir_path, user_->get_camera_cache_dir());
  EXPECT_EQ(profile.storage_dir_path, user_->get_container_dir());
  EXPECT_FALSE(profile.is_exist);
  EXPECT_FALSE(state.input.camera.enabled);
  EXPECT_TRUE(state.film.compression_enabled);
}

}  // namespace
}  // namespace velmarin::platform
