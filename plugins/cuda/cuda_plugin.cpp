// Registration of the CUDA deliverable: the plug-in layer with the CUDA back
// end, which loads its kernels from the bundle's
// Contents/Resources/default.fatbin (ofx::get_gpu_lib_path) and resolves the
// driver at run time, so the bundle loads and describes without one.

#include "ofx/support/plugin.h"
#include "velmarin/ofx/factory.h"
#include "velmarin/platforms/cuda/library_path.h"

namespace {

constexpr velmarin::ofx::Deliverable kCudaDeliverable{
    .bundle_name = "VelmarinMonitorCuda_x86_64_v7",
    .api = velmarin::ofx::GpuApi::cuda,
    .api_name = "CUDA",
    // The kernel module is compiled ahead; nothing is built or cached at run time.
    .prepare_program_cache = nullptr,
    .gpu_lib_path = &velmarin::ofx::get_gpu_lib_path,
};

}  // namespace

void OFX::Plugin::getPluginIDs(PluginFactoryArray& factories) {
  velmarin::ofx::register_plugin(factories, kCudaDeliverable);
}
