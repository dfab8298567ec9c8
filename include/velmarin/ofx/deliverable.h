#pragma once
// What tells the two deliverables apart. Everything above the GPU back end is
// shared; each bundle's registration file names its deliverable once, and the
// host layer reads it from there.

#include <string>

namespace velmarin::ofx {

enum class GpuApi { opencl, cuda };

struct Deliverable {
  // The bundle's name without ".ofx.bundle", e.g. "VelmarinMonitorOpenCL_x86_64_v7".
  const char* bundle_name;
  GpuApi api;
  // The API's name in messages to the user: "OpenCL" or "CUDA".
  const char* api_name;
  // The back end's kernel module inside the bundle, relative to the bundle
  // folder ("Contents/Resources/default.fatbin"); null when the back end
  // builds its kernels from source it carries.
  const char* kernel_module;
  // Called by the factory's load action with the user's compiled-program cache
  // folder (<container>/opencl_cache) when the back end keeps one; null when
  // it does not. It makes the folder as it needs.
  void (*prepare_program_cache)(const std::string& folder);
};

// Records the deliverable of this binary. Called once, by the registration
// hook, before any factory exists.
void set_deliverable(const Deliverable& deliverable);
// The recorded deliverable; the OpenCL one until set.
const Deliverable& get_deliverable();

// The bundle folder of the loaded plug-in: three levels above the module file
// (<bundle>/Contents/Linux-x86-64/<name>.ofx), or, when the module is not an
// ".ofx" file, "/usr/OFX/Plugins/<bundle name>.ofx.bundle".
std::string get_installation_path();
// The module path's bundle folder, or empty when `module_path` is not an
// ".ofx" file; exposed for tests.
std::string bundle_folder_of_module(const std::string& module_path);

// The kernel library path the GPU back end loads its kernels from: empty when
// the back end uses the kernel source it carries, else the kernel module in
// the bundle.
std::string get_gpu_lib_path();

}  // namespace velmarin::ofx
