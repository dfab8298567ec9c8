// Registration of the test bundle with every feature bit: the plug-in layer on
// the OpenCL back end, under its own identifier so that hosts never mistake it
// for the product. Its switches start as the product's do (the product's
// default-enabled mask, defaults from the default State). Unlike the product,
// it reads VELMARIN_TEST_SEED at load.

#include "ofx/support/plugin.h"
#include "velmarin/common/random_source.h"
#include "velmarin/ofx/factory.h"
#include "velmarin/platforms/opencl/program_cache.h"

namespace {

constexpr std::uint32_t kEveryFeature = 0xFFFFFFFFu;

constexpr velmarin::ofx::Deliverable kAllFeaturesDeliverable{
    .bundle_name = "VelmarinAllFeatures",
    .api = velmarin::ofx::GpuApi::opencl,
    .api_name = "OpenCL",
    .prepare_program_cache =
        [](const std::string& folder) { (void)velmarin::opencl::set_program_cache_folder(folder); },
};

// Renders through this bundle repeat under one VELMARIN_TEST_SEED: the random
// engines are seeded from it when the host loads the bundle.
[[maybe_unused]] const bool kSeededFromTheEnvironment = velmarin::reseed_random_sources_from_environment();

}  // namespace

void OFX::Plugin::getPluginIDs(PluginFactoryArray& factories) {
  velmarin::ofx::register_plugin(factories, kAllFeaturesDeliverable,
                                 {.identifier = "org.velmarin.test.all-features.v7",
                                  .label = "Velmarin All Features",
                                  .feature_mask = kEveryFeature,
                                  .default_enabled_mask = velmarin::ofx::kProductDefaultEnabledMask});
}
