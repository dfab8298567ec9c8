// Where the CUDA deliverable looks for its kernel module.

#include <gtest/gtest.h>

#include "velmarin/common/bundle.h"
#include "velmarin/common/text.h"
#include "velmarin/platforms/cuda/library_path.h"

namespace {

TEST(CudaLibraryPath, OutsideABundleTheInstalledModuleIsUsed) {
  // Outside a bundle the bundle path is empty, so the module path is the installed plugin's
  // default.fatbin.
  EXPECT_TRUE(velmarin::get_module_bundle_path().empty());
  EXPECT_EQ(velmarin::ofx::get_gpu_lib_path(),
            "/usr/OFX/Plugins/VelmarinMonitorCuda_x86_64_v7.ofx.bundle/Contents/Resources/default.fatbin");
}

TEST(CudaLibraryPath, TheInMemoryModuleIsEmpty) {
  std::string text = "left over";
  // The output string is cleared, and the returned value equals the offset basis constant.
  EXPECT_EQ(velmarin::cuda::get_default_library_source(text), velmarin::kFnv1a64OffsetBasis);
  EXPECT_TRUE(text.empty());
}

}  // namespace
