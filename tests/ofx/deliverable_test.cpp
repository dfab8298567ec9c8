#include "velmarin/ofx/deliverable.h"

#include <gtest/gtest.h>

namespace velmarin::ofx {
namespace {

TEST(Deliverable, OutsideABundleTheInstalledFolderIsUsed) {
  // This test binary is no .ofx module.
  EXPECT_EQ(get_installation_path(), "/usr/OFX/Plugins/VelmarinMonitorOpenCL_x86_64_v7.ofx.bundle");
}

}  // namespace
}  // namespace velmarin::ofx
