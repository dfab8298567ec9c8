#include "velmarin/ofx/deliverable.h"

#include <atomic>
#include <filesystem>

#include "velmarin/common/bundle.h"

namespace velmarin::ofx {

namespace {

constexpr Deliverable kDefaultDeliverable{"VelmarinMonitorOpenCL_x86_64_v7", GpuApi::opencl, "OpenCL", nullptr};

// Set once by the registration hook before any other code of the plug-in runs.
std::atomic<const Deliverable*> g_deliverable{&kDefaultDeliverable};

constexpr const char* kInstallationRoot = "/usr/OFX/Plugins/";

}  // namespace

void set_deliverable(const Deliverable& deliverable) { g_deliverable.store(&deliverable); }

const Deliverable& get_deliverable() { return *g_deliverable.load(); }

std::string get_installation_path() {
  const std::filesystem::path folder = get_module_bundle_path();
  if (!folder.empty()) return folder.string();
  return std::string(kInstallationRoot) + get_deliverable().bundle_name + ".ofx.bundle";
}

}  // namespace velmarin::ofx
