#include "velmarin/ofx/deliverable.h"

#include <gtest/gtest.h>

namespace velmarin::ofx {
namespace {

TEST(Deliverable, BundleFolderLiesThreeLevelsAboveTheModule) {
  EXPECT_EQ(bundle_folder_of_module("/usr/OFX/Plugins/X.ofx.bundle/Contents/Linux-x86-64/X.ofx"),
            "/usr/OFX/Plugins/X.ofx.bundle");
  EXPECT_EQ(bundle_folder_of_module("/opt/a/../b/X.ofx.bundle/Contents/Linux-x86-64/X.ofx"), "/opt/b/X.ofx.bundle");
  EXPECT_EQ(bundle_folder_of_module("/usr/bin/velmarin_ofx_tests"), "");
}

TEST(Deliverable, OutsideABundleTheInstalledFolderIsUsed) {
  // This test binary is no .ofx module.
  EXPECT_EQ(get_installation_path(), "/usr/OFX/Plugins/VelmarinMonitorOpenCL_x86_64_v7.ofx.bundle");
}

}  // namespace
}  // namespace velmarin::ofx
