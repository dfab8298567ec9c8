// The CUDA deliverable as a host sees it: its layout, that it never links the
// CUDA driver or the shared runtime, that it loads and describes the effect on
// a machine without a driver, and that a frame there ends in one clear error.

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "image_file.h"
#include "ofx/ofx_gpu_render.h"
#include "velmarin/platforms/cuda/api.h"

namespace {

// VELMARIN_CUDA_BUNDLE is a macro naming the bundle folder. The binary sits in the folder for the
// Linux-x86-64 architecture.
const std::filesystem::path kBundle = VELMARIN_CUDA_BUNDLE;
const std::filesystem::path kBinary = kBundle / "Contents" / "Linux-x86-64" / "VelmarinMonitorCuda_x86_64_v7.ofx";

// Standard output of a command line made of fixed, quoted parts, and its exit code.
struct Output {
  std::string text;
  int exit_code = -1;
};

// Runs the command through the shell with popen and collects all of standard output in 4096-byte
// reads. The exit status is kept only when the process exited normally, so a failed popen or a
// death by signal leaves -1.
Output output_of(const std::string& command) {
  Output output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> chunk{};
  while (std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.text.append(chunk.data(), read);
  const int status = pclose(pipe);
  output.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

std::string ofx_host(const std::string& arguments) {
  // Single quotes around the host path keep spaces in it from splitting the command.
  return "'" + std::string(VELMARIN_OFX_HOST) + "' " + arguments;
}

bool has_cuda_device() {
  int count = 0;
  // This asks the real CUDA API, so the skip below depends on the machine that runs the tests.
  return velmarin::cuda::real_api().get_device_count(&count) == cudaSuccess && count > 0;
}

TEST(CudaBundle, CarriesTheKernelModule) {
  const std::filesystem::path module = kBundle / "Contents" / "Resources" / "default.fatbin";
  ASSERT_TRUE(std::filesystem::is_regular_file(module));
  // A size equal to that of the built fatbin is the evidence that the bundle carries that module.
  EXPECT_EQ(std::filesystem::file_size(module), std::filesystem::file_size(VELMARIN_CUDA_FATBIN));
}

TEST(CudaBundle, NeedsNeitherTheDriverNorTheSharedRuntime) {
  const std::string dynamic = output_of("readelf -d '" + kBinary.string() + "'").text;
  // At least one NEEDED entry shows that readelf printed a dynamic section, so the absence checks
  // below cannot pass on empty text.
  ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("libcuda"), std::string::npos) << dynamic;
  EXPECT_EQ(dynamic.find("libcudart"), std::string::npos) << dynamic;
}

TEST(CudaBundle, LoadsAndOffersOneEffectWithNothingElseExported) {
  // RTLD_LOCAL keeps the bundle's symbols out of the global scope, and the anchor symbol must not
  // be exported by the bundle.
  void* library = dlopen(kBinary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto count = reinterpret_cast<int (*)()>(dlsym(library, "OfxGetNumberOfPlugins"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(dlsym(library, "velmarin_cuda_backend_anchor"), nullptr);
  dlclose(library);
}

TEST(CudaBundle, DescribesTheMonitorEffectForCudaHosts) {
  const Output described = output_of(ofx_host("describe '" + kBundle.string() + "' --json"));
  ASSERT_EQ(described.exit_code, 0) << described.text;
  const nlohmann::json plugin = nlohmann::json::parse(described.text).at("plugins").at(0);
  EXPECT_TRUE(plugin.at("identifier").get<std::string>().ends_with(".monitor.v7"));
  EXPECT_EQ(plugin.at("version"), nlohmann::json::array({7, 3}));
  const nlohmann::json& properties = plugin.at("properties");
  EXPECT_EQ(properties.at(kOfxImageEffectPropCudaRenderSupported), nlohmann::json::array({"true"}));
  EXPECT_EQ(properties.at(kOfxImageEffectPropCudaStreamSupported), nlohmann::json::array({"true"}));
  // OpenCL support may be missing or anything but true, and value() supplies an empty array when
  // the property is absent.
  EXPECT_NE(properties.value(kOfxImageEffectPropOpenCLRenderSupported, nlohmann::json::array()),
            nlohmann::json::array({"true"}));
  std::vector<std::string> names;
  for (const nlohmann::json& param : plugin.at("parameters")) names.push_back(param.at("name"));
  EXPECT_NE(std::ranges::find(names, "falseColorEnabled"), names.end());
  EXPECT_NE(std::ranges::find(names, "clippingColorsEnabled"), names.end());
}

TEST(CudaBundle, RenderingWithoutACudaDeviceEndsInOneError) {
  // The expected error below is the one seen without a device, so a machine with one skips the
  // test.
  if (has_cuda_device()) GTEST_SKIP() << "this machine has a CUDA device";
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmarin_cuda_bundle_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  velmarin::ofxhost::Frame frame;
  frame.width = 16;
  frame.height = 8;
  frame.has_alpha = true;
  // 16 by 8 pixels, four channels each, all 0.5.
  frame.pixels.assign(16 * 8 * 4, 0.5f);
  velmarin::ofxhost::write_image(folder / "input.exr", frame, 32);

  const Output rendered = output_of(ofx_host("render '" + kBundle.string() + "' --input '" +
                                             (folder / "input.exr").string() + "' --output '" +
                                             (folder / "output.exr").string() + "' --set falseColorEnabled=1"));
  // The folder is removed before the checks, so a failing expectation leaves nothing behind.
  std::filesystem::remove_all(folder);
  EXPECT_EQ(rendered.exit_code, 1);
  // The whole output must be exactly one error line, with its fields separated by '|'.
  EXPECT_EQ(rendered.text,
            "OfxMessageError|GPU processing mode should be enabled with CUDA|"
            "GPU processing mode should be enabled with CUDA\n");
}

}  // namespace
