// Registration of the OpenCL deliverable: the plug-in layer with the OpenCL
// back end, which builds its kernels from the source the bundle carries.

#include "ofx/support/plugin.h"
#include "velmarin/ofx/factory.h"
#include "velmarin/platforms/opencl/program_cache.h"

namespace {

constexpr velmarin::ofx::Deliverable kOpenClDeliverable{
    .bundle_name = "VelmarinMonitorOpenCL_x86_64_v7",
    .api = velmarin::ofx::GpuApi::opencl,
    .api_name = "OpenCL",
    // Compiled programs are kept in the user container; a folder that cannot be
    // made leaves the back end building from source every time, which still works.
    .prepare_program_cache = [](const std::string& folder) { (void)velmarin::opencl::set_program_cache_folder(folder); },
};

}  // namespace

void OFX::Plugin::getPluginIDs(PluginFactoryArray& factories) {
  velmarin::ofx::register_plugin(factories, kOpenClDeliverable);
}
