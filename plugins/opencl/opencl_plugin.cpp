// Registration of the OpenCL deliverable: the plug-in layer with the OpenCL
// back end, which builds its kernels from the source the bundle carries.

#include "ofx/support/plugin.h"
#include "velmarin/ofx/factory.h"

namespace {

constexpr velmarin::ofx::Deliverable kOpenClDeliverable{
    .bundle_name = "VelmarinMonitorOpenCL_x86_64_v7",
    .api = velmarin::ofx::GpuApi::opencl,
    .api_name = "OpenCL",
    .kernel_module = nullptr,
    // The back end's compiled-program cache is set here once the back end is linked in.
    .prepare_program_cache = nullptr,
};

}  // namespace

void OFX::Plugin::getPluginIDs(PluginFactoryArray& factories) {
  velmarin::ofx::register_plugin(factories, kOpenClDeliverable);
}
