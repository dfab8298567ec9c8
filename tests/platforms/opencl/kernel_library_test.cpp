// Every kernel that host code launches, and every one kept for tests only,
// exists under the same name in both kernel libraries built from the one set
// of kernel files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "opencl_test_support.h"
#include "velmarin/common/text.h"
#include "velmarin/gpu/function.h"
#include "velmarin/gpu/kernel_names.h"
#include "velmarin/platforms/opencl/program_cache.h"

namespace {

// The launched kernels followed by the unlaunched ones.
std::vector<const char*> every_kernel() {
  std::vector<const char*> names(velmarin::kernel_names::launched.begin(), velmarin::kernel_names::launched.end());
  names.insert(names.end(), velmarin::kernel_names::unlaunched.begin(), velmarin::kernel_names::unlaunched.end());
  return names;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(KernelLibrary, EmbeddedSourceIsThePreprocessedMainFile) {
  std::string source;
  const std::uint64_t hash = velmarin::opencl::get_default_library_source(source);
  const std::string file = read_text(VELMARIN_OPENCL_LIBRARY_FILE);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(source, file);
  EXPECT_EQ(hash, velmarin::fnv1a64(file));
}

TEST(KernelLibrary, EveryNamedKernelExistsInTheOpenClLibrary) {
  for (const char* name : every_kernel()) {
    EXPECT_NO_THROW(velmarin::Function(velmarin::testing::shared_queue(), name)) << name;
  }
}

// The PTX declares each kernel as an entry; the module that ships holds, next
// to its compressed PTX, the device code in an uncompressed ELF image, where
// each kernel has its code section.
TEST(KernelLibrary, EveryNamedKernelIsAnEntryOfTheCudaModule) {
  const std::string path = VELMARIN_KERNEL_PTX;
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "no CUDA compiler in this build";
  const std::string ptx = read_text(path);
  const std::string module = read_text(VELMARIN_CUDA_FATBIN);
  ASSERT_FALSE(module.empty()) << VELMARIN_CUDA_FATBIN;
  for (const char* name : every_kernel()) {
    EXPECT_NE(ptx.find(".entry " + std::string(name) + "("), std::string::npos) << name;
    EXPECT_NE(module.find(".text." + std::string(name) + '\0'), std::string::npos) << name;
  }
}

}  // namespace
