// The CUDA bundle: its layout, that it never links the CUDA driver or the
// shared runtime, and that it loads and describes on a machine without a driver.

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

const std::filesystem::path kBundle = VELMARIN_CUDA_BUNDLE;
const std::filesystem::path kBinary = kBundle / "Contents" / "Linux-x86-64" / "VelmarinMonitorCuda_x86_64_v7.ofx";

// Standard output of a command line made of fixed, quoted parts.
std::string output_of(const std::string& command) {
  std::string text;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return text;
  std::array<char, 4096> chunk{};
  while (std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) text.append(chunk.data(), read);
  return text;
}

TEST(CudaBundle, CarriesTheKernelModule) {
  const std::filesystem::path module = kBundle / "Contents" / "Resources" / "default.fatbin";
  ASSERT_TRUE(std::filesystem::is_regular_file(module));
  EXPECT_EQ(std::filesystem::file_size(module), std::filesystem::file_size(VELMARIN_CUDA_FATBIN));
}

TEST(CudaBundle, NeedsNeitherTheDriverNorTheSharedRuntime) {
  const std::string dynamic = output_of("readelf -d '" + kBinary.string() + "'");
  ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("libcuda"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("libcudart"), std::string::npos) << dynamic;
}

TEST(CudaBundle, LoadsAndOffersItsEffect) {
  void* library = dlopen(kBinary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto count = reinterpret_cast<int (*)()>(dlsym(library, "OfxGetNumberOfPlugins"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(dlsym(library, "velmarin_cuda_backend_anchor"), nullptr);
  dlclose(library);
}

TEST(CudaBundle, FindsItsOwnModuleAndReportsNoDeviceHere) {
  const std::string description =
      output_of("'" + std::string(VELMARIN_OFX_HOST) + "' describe '" + kBundle.string() + "' --json 2>&1");
  const std::string module = (kBundle / "Contents" / "Resources" / "default.fatbin").string();
  EXPECT_NE(description.find("module=" + module + " devices="), std::string::npos) << description;
  EXPECT_NE(description.find(" devices=0"), std::string::npos) << description;
}

}  // namespace
