/*
 * Registers the effect with the OFX host and answers the host's factory actions. register_plugin
 * records the deliverable and adds a Factory; the constructor creates the platform user and the
 * tool groups used for describing. load prepares the GPU program cache and host settings, describe
 * and describeInContext declare the effect, its clips and the params of each group plus the common
 * options, createInstance builds one Plugin per instance, and unload empties the process-wide
 * caches. The constructor and each of these host actions take factory_mutex, so they never
 * interleave on the factory's fields.
 */
#include "velmarin/ofx/factory.h"

#include <exception>

#include "ofx/support/exceptions.h"
#include "ofx/support/host.h"
#include "ofx/support/image_effect.h"
#include "velmarin/gpu/keyed_cache.h"
#include "velmarin/ofx/common_options.h"
#include "velmarin/ofx/host_messages.h"
#include "velmarin/ofx/host_settings.h"
#include "velmarin/ofx/interaction.h"
#include "velmarin/ofx/param_helpers.h"
#include "velmarin/ofx/vignette_handle.h"
#include "velmarin/platform/user.h"
#include "velmarin/states/profile_lut_key.h"

namespace velmarin::ofx {

namespace {

// Effect version 7.3.3, build 614; the OFX plug-in version is 7.3.
constexpr int kVersionMajor = 7;
constexpr int kVersionMinor = 3;
constexpr int kVersionMicro = 3;
constexpr int kVersionBuild = 614;

// The one page param that every group's params and the common options are added to.
constexpr const char* kPage = "main_page";

}  // namespace

// A function-local static, so the mutex exists before the first factory is built, whatever order
// the statics of different files are initialised in.
std::mutex& factory_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The helper gets only major and minor; micro and build are set in describe.
Factory::Factory(const FactoryArgs& args)
    : OFX::PluginFactoryHelper<Factory>(args.identifier, kVersionMajor, kVersionMinor),
      identifier_(args.identifier),
      label_(args.label),
      description_(args.description),
      feature_mask_(args.feature_mask),
      default_enabled_mask_(args.default_enabled_mask) {
  std::lock_guard lock(factory_mutex());
  user_ = std::make_shared<platform::User>(identifier_, kUserFlags);
  // These are the groups describe_in_context walks and describe_common_options indexes by
  // ToolGroupId; they share this factory's user.
  describe_groups_ = make_tool_groups({feature_mask_, default_enabled_mask_, user_, nullptr}, GroupOrder::factory);
}

void Factory::load() {
  std::lock_guard lock(factory_mutex());
  // Cleared on every load, so a plug-in that is unloaded and loaded again can report missing
  // string choices once more.
  string_choices_reported_ = false;
  const Deliverable& deliverable = get_deliverable();
  // Without a container folder there is nowhere to keep compiled programs;
  // the back end then builds from source every time rather than writing at the root.
  if (deliverable.prepare_program_cache != nullptr && user_ && !user_->get_container_dir().empty()) {
    // With a container folder "/c", the cache lives in "/c/opencl_cache".
    deliverable.prepare_program_cache(user_->get_container_dir() + "/opencl_cache");
  }
  const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
  // A host that gives no description gets an empty host name.
  apply_host_settings(host != nullptr ? host->hostName : std::string());
  // The installation path is the module's bundle folder when one is found, otherwise the fixed
  // root plus the deliverable's bundle name and ".ofx.bundle".
  set_profile_lut_key_bundle_path(get_installation_path());
}

void Factory::unload() {
  std::lock_guard lock(factory_mutex());
  // The host may release its contexts and queues, or unmap the plug-in, after
  // this: every GPU object and queue reference the caches hold goes back now.
  clear_process_wide_caches();
}

void Factory::describe(OFX::ImageEffectDescriptor& desc) {
  std::lock_guard lock(factory_mutex());
  // The full version, 7.3.3 build 614, goes to the host here.
  desc.setVersion(kVersionMajor, kVersionMinor, kVersionMicro, kVersionBuild, identifier_);
  // For a label "Monitor" this gives "Monitor 7.3.3", used for both the label and the short label.
  const std::string versioned = label_ + " " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) +
                                "." + std::to_string(kVersionMicro);
  desc.setLabel(versioned);
  desc.setShortLabel(versioned);
  desc.setLongLabel(description_);
  desc.setPluginGrouping("Film Emulation");
  desc.setPluginDescription(description_);
  // Filter and general contexts only, on float images only.
  desc.addSupportedContext(OFX::eContextFilter);
  desc.addSupportedContext(OFX::eContextGeneral);
  desc.addSupportedBitDepth(OFX::eBitDepthFloat);
  desc.setSingleInstance(false);
  // The host may render several frames at once; each instance renders only one at a time.
  desc.setHostFrameThreading(true);
  desc.setTemporalClipAccess(false);
  desc.setRenderTwiceAlways(false);
  desc.setSupportsMultipleClipPARs(false);
  desc.setSupportsMultiResolution(false);
  desc.setSupportsTiles(false);
  desc.setRenderThreadSafety(OFX::eRenderInstanceSafe);
  // A CUDA deliverable declares CUDA render and streams; every other API declares OpenCL render
  // only.
  if (get_deliverable().api == GpuApi::cuda) {
    desc.setSupportsCudaRender(true);
    desc.setSupportsCudaStream(true);
  } else {
    desc.setSupportsOpenCLRender(true);
  }
  desc.setNoSpatialAwareness(false);
  // Whatever the mask: without the Vignette group's params the host's attempt
  // to create the handle fails, and it shows none.
  desc.setOverlayInteractDescriptor(std::make_unique<PositionOverlayDescriptor<VignetteCenterInteractParam>>());
}

void Factory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) {
  // Failures are held here so the lock is released before anything is posted and the exception
  // goes back to the host.
  std::exception_ptr failure;
  bool report_string_choices = false;
  {
    std::lock_guard lock(factory_mutex());
    try {
      describe_in_context(desc, context);
      // On success nothing is posted and nothing is rethrown.
      return;
    } catch (const OFX::Exception::Suite&) {
      failure = std::current_exception();
      // Only a host older than string choices refuses their definition; the
      // failed action alone would leave the user without the effect and a reason.
      const OFX::ImageEffectHostDescription* host = OFX::getImageEffectHostDescription();
      // Reported at most once per load: the first failure on such a host sets the flag, so the
      // next one finds it set and reports nothing.
      report_string_choices = host != nullptr && !host->supportsStrChoice && !string_choices_reported_;
      string_choices_reported_ = string_choices_reported_ || report_string_choices;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // Posted outside the lock, then the original exception is rethrown so the host still sees the
  // failure.
  if (report_string_choices) post_missing_string_choices(desc.getImageEffectHandle());
  std::rethrow_exception(failure);
}

// Declares the source and output clips as RGBA only, then each group's params on the one page,
// then the common options after all of them.
void Factory::describe_in_context(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) {
  for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
    OFX::ClipDescriptor* clip = desc.defineClip(name);
    clip->addSupportedComponent(OFX::ePixelComponentRGBA);
    clip->setTemporalClipAccess(false);
    clip->setSupportsTiles(false);
    clip->setIsMask(false);
  }
  OFX::PageParamDescriptor* page = desc.definePageParam(kPage);
  // The order comes from the described column of the group rows; empty slots are skipped.
  for (const auto& group : ordered_groups(describe_groups_, &ToolGroupRow::described)) {
    if (group) group->describe(page, desc, context);
  }
  describe_common_options(page, desc);
}

// Puts the Options group on the page with the precision choice and the Disable All Tools button.
void Factory::describe_common_options(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc) const {
  OFX::GroupParamDescriptor* options = desc.defineGroupParam(kOptionsGroup);
  options->setLabels("Options", "Options", "Velmarin Common Options");
  options->setHint("Options");

  OFX::StrChoiceParamDescriptor* precision =
      define_str_choice_param(desc, kPrecisionParam, "Quality", "Choose Precision Computation", page, *options);
  // The option ids and labels do not line up by name: kPrecisionHalf reads "Normal - fast",
  // kPrecisionNormal "High - slow".
  precision->appendOption(kPrecisionHalf, "Normal - fast");
  precision->appendOption(kPrecisionNormal, "High - slow");
  // The precision default follows the input group's default State; without an input group it is
  // kPrecisionNormal.
  const auto& input = describe_groups_[static_cast<std::size_t>(ToolGroupId::input)];
  precision->setDefault(input && input->default_state().input.precision_half ? kPrecisionHalf : kPrecisionNormal);

  OFX::PushButtonParamDescriptor* disable_all = desc.definePushButtonParam(kDisableAllButton);
  disable_all->setLabels("Disable All Tools", "Disable All Tools", "Disable All Tools");
  disable_all->setParent(*options);
  // The button is parented to the Options group and also added to the page directly.
  page->addChild(*disable_all);
}

std::unique_ptr<OFX::ImageEffect> Factory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) {
  std::exception_ptr failure;
  {
    std::lock_guard lock(factory_mutex());
    try {
      // Every instance shares this factory's user and masks.
      return std::make_unique<Plugin>(handle, user_, feature_mask_, default_enabled_mask_);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The failed status alone shows the user nothing; the host still gets it.
  post_creation_failure(handle, label_, failure);
  std::rethrow_exception(failure);
}

void register_plugin(OFX::PluginFactoryArray& factories, const Deliverable& deliverable, const FactoryArgs& args) {
  // The deliverable is stored by address, so it must outlive the plug-in; until this runs
  // get_deliverable answers the built-in OpenCL default.
  set_deliverable(deliverable);
  factories.push_back(std::make_unique<Factory>(args));
}

}  // namespace velmarin::ofx
