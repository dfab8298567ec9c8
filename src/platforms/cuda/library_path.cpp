/*
 * Builds the path of the default fatbin inside the module's bundle, or inside the install bundle
 * path when the module's bundle path is empty, and supplies an empty default library source with
 * its hash.
 */
#include "velmarin/platforms/cuda/library_path.h"

#include <filesystem>

#include "velmarin/common/bundle.h"
#include "velmarin/common/text.h"

namespace velmarin::ofx {

const std::string& get_gpu_lib_path() {
  // The lambda runs once, on the first call; every later call returns the same string.
  static const std::string path = [] {
    std::filesystem::path bundle = get_module_bundle_path();
    if (bundle.empty()) bundle = kCudaBundleInstallPath;
    return (bundle / "Contents" / "Resources" / "default.fatbin").string();
  }();
  return path;
}

}  // namespace velmarin::ofx

namespace velmarin::cuda {

std::uint64_t get_default_library_source(std::string& text) {
  text.clear();
  return fnv1a64(text);
}

}  // namespace velmarin::cuda
