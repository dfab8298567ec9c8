#pragma once
// Where the CUDA deliverable finds its kernel module.

#include <cstdint>
#include <string>

namespace velmarin::ofx {

// The bundle's installed location, used when the running binary is not in a bundle.
inline constexpr const char* kCudaBundleInstallPath = "/usr/OFX/Plugins/VelmarinMonitorCuda_x86_64_v7.ofx.bundle";

// The kernel module of the deliverable: <bundle>/Contents/Resources/default.fatbin
// of the bundle the plug-in was loaded from, else of the installed location.
// Never fails; found once per process.
const std::string& get_gpu_lib_path();

}  // namespace velmarin::ofx

namespace velmarin::cuda {

// The in-memory kernel module: always empty in the CUDA deliverable, which
// loads default.fatbin from get_gpu_lib_path. Returns FNV-1a 64 of `text`.
std::uint64_t get_default_library_source(std::string& text);

}  // namespace velmarin::cuda
