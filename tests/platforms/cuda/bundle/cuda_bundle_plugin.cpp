// A stand-in for the CUDA deliverable's plug-in while the real one is being
// written: one effect on the CUDA back end, so that the bundle's layout, its
// links and the back end's behaviour without a driver can be checked through
// a real OFX load. Its description reports what the back end found:
//   "module=<kernel module path> devices=<number of CUDA devices>"

#include <memory>
#include <stdexcept>
#include <string>

#include "ofx/support/ofxs.h"
#include "velmarin/gpu/device_cache.h"
#include "velmarin/platforms/cuda/library_path.h"

namespace {

using namespace OFX;

constexpr const char* kIdentifier = "org.velmarin.ofx.cuda_backend_check";

std::size_t count_devices() {
  try {
    return velmarin::gpu_device_cache().get_device_list(velmarin::device_type::gpu).size();
  } catch (const std::exception&) {
    return 0;
  }
}

class CudaCheckEffect : public ImageEffect {
 public:
  explicit CudaCheckEffect(OfxImageEffectHandle handle) : ImageEffect(handle) {}

  void render(const RenderArguments&) override {
    velmarin::gpu_device_cache cache;
    if (cache.get_default_command_queue() == nullptr) throw std::runtime_error("No CUDA device");
  }
};

class CudaCheckFactory : public PluginFactoryHelper<CudaCheckFactory> {
 public:
  CudaCheckFactory() : PluginFactoryHelper(kIdentifier, 1, 0) {}

  void describe(ImageEffectDescriptor& desc) override {
    desc.setLabels("CUDA check", "CUDA check", "CUDA back-end check");
    desc.setPluginDescription("module=" + velmarin::ofx::get_gpu_lib_path() +
                              " devices=" + std::to_string(count_devices()));
    desc.addSupportedContext(eContextFilter);
    desc.addSupportedBitDepth(eBitDepthFloat);
  }

  void describeInContext(ImageEffectDescriptor& desc, ContextEnum) override {
    for (const char* name : {"Source", "Output"}) {
      ClipDescriptor* clip = desc.defineClip(name);
      clip->addSupportedComponent(ePixelComponentRGBA);
    }
  }

  std::unique_ptr<ImageEffect> createInstance(OfxImageEffectHandle handle, ContextEnum) override {
    return std::make_unique<CudaCheckEffect>(handle);
  }
};

}  // namespace

void OFX::Plugin::getPluginIDs(PluginFactoryArray& factories) {
  factories.push_back(std::make_unique<CudaCheckFactory>());
}
