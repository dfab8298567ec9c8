#include "velmarin/ofx/deliverable.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>

namespace velmarin::ofx {

namespace {

constexpr Deliverable kDefaultDeliverable{"VelmarinMonitorOpenCL_x86_64_v7", GpuApi::opencl, "OpenCL", nullptr};

// Set once by the registration hook before any other code of the plug-in runs.
std::atomic<const Deliverable*> g_deliverable{&kDefaultDeliverable};

constexpr const char* kInstallationRoot = "/usr/OFX/Plugins/";

}  // namespace

void set_deliverable(const Deliverable& deliverable) { g_deliverable.store(&deliverable); }

const Deliverable& get_deliverable() { return *g_deliverable.load(); }

std::string bundle_folder_of_module(const std::string& module_path) {
  const std::filesystem::path module(module_path);
  if (module.extension() != ".ofx") return {};
  std::error_code ignored;
  // The loader keeps the path the host opened the module with, which may be relative.
  return std::filesystem::absolute(module, ignored).lexically_normal().parent_path().parent_path().parent_path().string();
}

std::string get_installation_path() {
  Dl_info info{};
  // Any function of this module will do: it names the file the host loaded.
  if (dladdr(reinterpret_cast<void*>(&get_installation_path), &info) != 0 && info.dli_fname != nullptr) {
    std::string folder = bundle_folder_of_module(info.dli_fname);
    if (!folder.empty()) return folder;
  }
  return std::string(kInstallationRoot) + get_deliverable().bundle_name + ".ofx.bundle";
}

}  // namespace velmarin::ofx
