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
  // Called by the factory's load action with the user's compiled-program cache
  // folder (<container>/opencl_cache) when the back end keeps one; null when
  // it does not. It makes the folder as it needs.
  void (*prepare_program_cache)(const std::string& folder);
  // The kernel library file the LUT generator is told to load; null when the
  // back end carries its kernels as source (the tool then gets an empty path).
  const std::string& (*gpu_lib_path)() = nullptr;
};

// Records the deliverable of this binary. Called once, by the registration
// hook, before any factory exists.
void set_deliverable(const Deliverable& deliverable);
// The recorded deliverable; the OpenCL one until set.
const Deliverable& get_deliverable();

// The bundle folder of the loaded plug-in: three levels above the module file
// (<bundle>/Contents/Linux-x86-64/<name>.ofx), or, when the module does not lie
// in a bundle (get_module_bundle_path), "/usr/OFX/Plugins/<bundle name>.ofx.bundle".
std::string get_installation_path();

// The kernel library of a deliverable is its back end's business: the render
// driver passes empty library paths, with which the OpenCL back end builds the
// kernel source it carries and the CUDA back end loads the bundle's
// default.fatbin (ofx::get_gpu_lib_path, velmarin/platforms/cuda/library_path.h).

}  // namespace velmarin::ofx
