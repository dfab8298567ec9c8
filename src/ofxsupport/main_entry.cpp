// The binary's OFX entry points and the dispatch of every effect action to
// the plug-in's factories and instances.
//
// Nothing thrown by the plug-in reaches the host: every entry ends in
// statusOfCurrentException.

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "ofx/support/exceptions.h"
#include "ofx/support/image_effect.h"
#include "ofx/support/plugin.h"
#include "suites.h"

namespace OFX::Private {
namespace {

// Each registered factory gets its own entry function (the host cannot tell
// the entry which plug-in it called), so a binary offers at most this many.
constexpr std::size_t kMaxPlugins = 16;

// factories[i] and plugins[i] describe the same plug-in. Both vectors are filled only inside the
// call_once in registerPlugins and never resized afterwards, so pointers that OfxGetPlugin returns
// stay valid.
struct Registry {
  std::once_flag once;
  PluginFactoryArray factories;
  std::vector<OfxPlugin> plugins;
};

// A function-local static, built on first use by whichever exported function runs first.
Registry& registry() {
  static Registry instance;
  return instance;
}

// Descriptors made in the describe actions live until the plug-in is unloaded:
// the host may keep using their property sets.
struct Descriptors {
  std::mutex mutex;  // guards by_handle
  std::map<const void*, std::unique_ptr<ImageEffectDescriptor>> by_handle;
};

// One descriptor set per slot, indexed like factories and kEntries.
std::array<Descriptors, kMaxPlugins>& descriptors() {
  static std::array<Descriptors, kMaxPlugins> instance;
  return instance;
}

// Built outside the lock, which guards only the insert. A second call with the same handle
// replaces and destroys the earlier descriptor, and the returned reference is to the new one.
ImageEffectDescriptor& makeDescriptor(std::size_t slot, const void* handle) {
  auto descriptor =
      std::make_unique<ImageEffectDescriptor>(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)));
  ImageEffectDescriptor& result = *descriptor;
  Descriptors& set = descriptors()[slot];
  std::lock_guard lock(set.mutex);
  set.by_handle[handle] = std::move(descriptor);
  return result;
}

// On unload every descriptor of that slot is destroyed, which ends the lifetime the struct above
// promises.
void dropDescriptors(std::size_t slot) {
  Descriptors& set = descriptors()[slot];
  std::lock_guard lock(set.mutex);
  set.by_handle.clear();
}

// A non-OK status throws through throwSuiteStatusException, and mainEntry's catch turns it back
// into a status.
PropertySet effectProperties(OfxImageEffectHandle handle) {
  OfxPropertySetHandle props = nullptr;
  const OfxStatus status = suites().imageEffect->getPropertySet(handle, &props);
  if (status != kOfxStatOK) {
    throwSuiteStatusException(status);
  }
  return PropertySet(props);
}

// Only the exact string true counts; a missing property or any other text reads as false.
bool isTrue(const PropertySet& args, const char* name) { return args.propGetString(name, 0, false) == "true"; }
// Any nonzero int is true; a missing property reads as false.
bool flag(const PropertySet& args, const char* name) { return args.propGetInt(name, 0, false) != 0; }

// Which back end is enabled and the host's queue or stream: optional, and
// off or null when the host leaves them out (the stream, for one, is sent
// only when both sides declared stream support).
template <class Arguments>
void readGpuArguments(const PropertySet& in, Arguments& args) {
  args.isEnabledOpenGLRender = flag(in, kOfxImageEffectPropOpenGLEnabled);
  args.isEnabledOpenCLRender = flag(in, kOfxImageEffectPropOpenCLEnabled);
  args.isEnabledCudaRender = flag(in, kOfxImageEffectPropCudaEnabled);
  args.isEnabledMetalRender = flag(in, kOfxImageEffectPropMetalEnabled);
  args.pOpenCLCmdQ = in.propGetPointer(kOfxImageEffectPropOpenCLCommandQueue, 0, false);
  args.pCudaStream = in.propGetPointer(kOfxImageEffectPropCudaStream, 0, false);
  args.pMetalCmdQ = in.propGetPointer(kOfxImageEffectPropMetalCommandQueue, 0, false);
}

// Time, scale and window are always sent; everything else is optional and
// reads as off or null when the host leaves it out.
RenderArguments readRenderArguments(const PropertySet& in) {
  // Value-initialised, so every field the host leaves out starts as zero, false or null.
  RenderArguments args{};
  args.time = in.propGetDouble(kOfxPropTime);
  args.renderScale = {in.propGetDouble(kOfxImageEffectPropRenderScale, 0),
                      in.propGetDouble(kOfxImageEffectPropRenderScale, 1)};
  // Braced in OfxRectI order, indices 0 to 3 giving x1, y1, x2, y2; all four are required reads.
  args.renderWindow = {in.propGetInt(kOfxImageEffectPropRenderWindow, 0), in.propGetInt(kOfxImageEffectPropRenderWindow, 1),
                       in.propGetInt(kOfxImageEffectPropRenderWindow, 2), in.propGetInt(kOfxImageEffectPropRenderWindow, 3)};
  args.fieldToRender = mapStrToFieldEnum(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
  args.sequentialRenderStatus = flag(in, kOfxImageEffectPropSequentialRenderStatus);
  args.interactiveRenderStatus = flag(in, kOfxImageEffectPropInteractiveRenderStatus);
  args.renderQualityDraft = flag(in, kOfxImageEffectPropRenderQualityDraft);
  readGpuArguments(in, args);
  args.noSpatialAwareness = isTrue(in, kOfxImageEffectPropNoSpatialAwareness);
  args.thumbnailRender = isTrue(in, kOfxImageEffectPropThumbnailRender);
  return args;
}

// Every read here is optional, so a host that omits the frame range gets 0 to 0.
SequenceRenderArguments readSequenceArguments(const PropertySet& in) {
  SequenceRenderArguments args{};
  args.frameRange = {in.propGetDouble(kOfxImageEffectPropFrameRange, 0, false),
                     in.propGetDouble(kOfxImageEffectPropFrameRange, 1, false)};
  args.frameStep = in.propGetDouble(kOfxImageEffectPropFrameStep, 0, false);
  args.isInteractive = flag(in, kOfxPropIsInteractive);
  args.renderScale = {in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
                      in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
  args.sequentialRenderStatus = flag(in, kOfxImageEffectPropSequentialRenderStatus);
  args.interactiveRenderStatus = flag(in, kOfxImageEffectPropInteractiveRenderStatus);
  readGpuArguments(in, args);
  return args;
}

InstanceChangedArgs readChangedArguments(const PropertySet& in) {
  InstanceChangedArgs args{};
  // The change reason is a required read; time and scale are optional.
  args.reason = mapStrToInstanceChangeReason(in.propGetString(kOfxPropChangeReason));
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = {in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
                      in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
  return args;
}

// Actions on an existing instance.
OfxStatus instanceAction(ImageEffect& effect, std::string_view action, const PropertySet& in) {
  if (action == kOfxImageEffectActionRender) {
    effect.render(readRenderArguments(in));
  } else if (action == kOfxActionInstanceChanged) {
    const InstanceChangedArgs args = readChangedArguments(in);
    // Type and name are required; a type other than parameter or clip is answered with
    // kOfxStatReplyDefault, so neither handler runs.
    const std::string type = in.propGetString(kOfxPropType);
    const std::string name = in.propGetString(kOfxPropName);
    if (type == kOfxTypeParameter) {
      effect.changedParam(args, name);
    } else if (type == kOfxTypeClip) {
      effect.changedClip(args, name);
    } else {
      return kOfxStatReplyDefault;
    }
  } else if (action == kOfxActionBeginInstanceChanged) {
    // Begin and end read the reason as optional, unlike the changed action itself.
    effect.beginChanged(mapStrToInstanceChangeReason(in.propGetString(kOfxPropChangeReason, 0, false)));
  } else if (action == kOfxActionEndInstanceChanged) {
    effect.endChanged(mapStrToInstanceChangeReason(in.propGetString(kOfxPropChangeReason, 0, false)));
  } else if (action == kOfxImageEffectActionBeginSequenceRender) {
    effect.beginSequenceRender(readSequenceArguments(in));
  } else if (action == kOfxImageEffectActionEndSequenceRender) {
    effect.endSequenceRender(readSequenceArguments(in));
  } else if (action == kOfxActionPurgeCaches) {
    effect.purgeCaches();
  } else if (action == kOfxActionSyncPrivateData) {
    effect.syncPrivateData();
  } else if (action == kOfxActionBeginInstanceEdit) {
    effect.beginEdit();
  } else if (action == kOfxActionEndInstanceEdit) {
    effect.endEdit();
  } else {
    return kOfxStatReplyDefault;
  }
  // Each action handled above reports kOfxStatOK once its handler returns.
  return kOfxStatOK;
}

// slot is fixed by which entry<I> the host called, so it picks both the factory and its descriptor
// set.
OfxStatus mainEntry(std::size_t slot, const char* actionText, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle) {
  try {
    // The host may call any of the entries, but only slots below the registered count have a
    // factory.
    if (actionText == nullptr || slot >= registry().factories.size()) {
      return kOfxStatErrBadHandle;
    }
    PluginFactory& factory = *registry().factories[slot];
    const std::string_view action(actionText);
    if (action == kOfxActionLoad) {
      // The host is set up before factory.load runs; if load throws, the host is unloaded again
      // and the exception is rethrown to the outer catch.
      loadHost();
      try {
        factory.load();
      } catch (...) {
        unloadHost();
        throw;
      }
      return kOfxStatOK;
    }
    if (action == kOfxActionUnload) {
      // Release runs its destructor even when factory.unload throws, so descriptors are dropped
      // and the host unloaded before the exception becomes a status.
      struct Release {
        std::size_t slot;
        ~Release() {
          dropDescriptors(slot);
          unloadHost();
        }
      } release{slot};
      factory.unload();
      return kOfxStatOK;
    }
    if (action == kOfxActionDescribe) {
      // Describe actions need no instance; the descriptor stays in the slot's map until unload.
      factory.describe(makeDescriptor(slot, handle));
      return kOfxStatOK;
    }
    if (action == kOfxImageEffectActionDescribeInContext) {
      // The context comes from the action's in-arguments and must be present.
      const ContextEnum context = mapStrToContextEnum(PropertySet(inArgs).propGetString(kOfxImageEffectPropContext));
      factory.describeInContext(makeDescriptor(slot, handle), context);
      return kOfxStatOK;
    }

    auto* effectHandle = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    // Every remaining action needs the effect's property set; failing to get it throws.
    PropertySet props = effectProperties(effectHandle);
    if (action == kOfxActionCreateInstance) {
      const ContextEnum context = mapStrToContextEnum(props.propGetString(kOfxImageEffectPropContext));
      std::unique_ptr<ImageEffect> effect = factory.createInstance(effectHandle, context);
      // A factory that returns null yields kOfxStatFailed and nothing is stored.
      if (!effect) {
        return kOfxStatFailed;
      }
      // Set only once the object is complete, so no action reaches a half-built one.
      props.propSetPointer(kOfxPropInstanceData, effect.get());
      effect.release();  // owned through the handle until the destroy action
      return kOfxStatOK;
    }
    // Reads back the pointer stored by the create action; null, as after destroy, gives
    // kOfxStatErrBadHandle.
    auto* effect = static_cast<ImageEffect*>(instanceData(props.propSetHandle()));
    if (effect == nullptr) {
      return kOfxStatErrBadHandle;
    }
    if (action == kOfxActionDestroyInstance) {
      // Cleared before delete, so a later action on this handle finds null instead of a freed
      // object.
      props.propSetPointer(kOfxPropInstanceData, nullptr, 0, false);
      delete effect;
      return kOfxStatOK;
    }
    return instanceAction(*effect, action, PropertySet(inArgs));
  } catch (...) {
    return statusOfCurrentException();
  }
}

template <std::size_t I>
OfxStatus entry(const char* action, const void* handle, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
  return mainEntry(I, action, handle, inArgs, outArgs);
}

template <std::size_t... I>
constexpr std::array<OfxPluginEntryPoint*, kMaxPlugins> makeEntries(std::index_sequence<I...>) {
  return {&entry<I>...};
}

// Built at compile time; kEntries[i] is handed out with factories[i].
constexpr std::array<OfxPluginEntryPoint*, kMaxPlugins> kEntries = makeEntries(std::make_index_sequence<kMaxPlugins>{});

// The host pointer is stored through setHost before any action arrives.
void setHostEntry(OfxHost* host) { setHost(host); }

void registerPlugins() {
  Registry& r = registry();
  // call_once lets both exported functions trigger registration, which runs once per process.
  std::call_once(r.once, [&r] {
    PluginFactoryArray factories;
    try {
      Plugin::getPluginIDs(factories);
    } catch (...) {
      factories.clear();  // a failed registration offers nothing rather than half a list
    }
    for (std::unique_ptr<PluginFactory>& factory : factories) {
      // Null factories are skipped and any beyond kMaxPlugins dropped: 20 valid factories keep the
      // first 16.
      if (factory && r.factories.size() < kMaxPlugins) {
        r.factories.push_back(std::move(factory));
      }
    }
    for (std::size_t i = 0; i < r.factories.size(); ++i) {
      const PluginFactory& factory = *r.factories[i];
      r.plugins.push_back(OfxPlugin{kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion,
                                    factory.getPluginIdentifier().c_str(), factory.getPluginVersionMajor(),
                                    factory.getPluginVersionMinor(), &setHostEntry, kEntries[i]});
    }
  });
}

}  // namespace
}  // namespace OFX::Private

extern "C" {

// Any exception during registration is reported as zero plug-ins.
__attribute__((visibility("default"))) int OfxGetNumberOfPlugins(void) {
  try {
    OFX::Private::registerPlugins();
    return static_cast<int>(OFX::Private::registry().plugins.size());
  } catch (...) {
    return 0;
  }
}

__attribute__((visibility("default"))) OfxPlugin* OfxGetPlugin(int nth) {
  try {
    OFX::Private::registerPlugins();
    auto& plugins = OFX::Private::registry().plugins;
    // A negative or too large index returns null rather than reading out of range.
    if (nth < 0 || static_cast<std::size_t>(nth) >= plugins.size()) {
      return nullptr;
    }
    return &plugins[static_cast<std::size_t>(nth)];
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
