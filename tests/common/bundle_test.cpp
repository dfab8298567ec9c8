/*
 * Checks how the bundle folder is taken from a module path: three levels up, with ".." resolved,
 * and empty when the path lies in no bundle.
 */
#include "velmarin/common/bundle.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

TEST(Bundle, FolderLiesThreeLevelsAboveTheModule) {
  EXPECT_EQ(bundle_folder_of_module("/usr/OFX/Plugins/X.ofx.bundle/Contents/Linux-x86-64/X.ofx"),
            "/usr/OFX/Plugins/X.ofx.bundle");
  // "/opt/a/../b" resolves to "/opt/b" before the bundle folder is returned.
  EXPECT_EQ(bundle_folder_of_module("/opt/a/../b/X.ofx.bundle/Contents/Linux-x86-64/X.ofx"), "/opt/b/X.ofx.bundle");
  // Paths outside a bundle layout give an empty string, not a guess.
  EXPECT_EQ(bundle_folder_of_module("/usr/bin/velmarin_ofx_tests"), "");
  EXPECT_EQ(bundle_folder_of_module("/tmp/loose/X.ofx"), "");
}

// The test binary itself lies in no bundle, so the lookup comes back empty.
TEST(Bundle, ATestExecutableLiesInNoBundle) { EXPECT_TRUE(get_module_bundle_path().empty()); }

}  // namespace
}  // namespace velmarin
