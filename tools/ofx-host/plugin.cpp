// Bundles, plug-ins and effect instances: the host's sequence of actions.

#include "plugin.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>

#include "overlay.h"

namespace velmarin::ofxhost {
namespace {

// An action that the plug-in leaves to the host's default (kOfxStatReplyDefault) counts as
// success, like OK, so an effect that ignores an action never stops a step here.
bool succeeded(OfxStatus status) { return status == kOfxStatOK || status == kOfxStatReplyDefault; }

// Nested plug-in edits that keep answering each other are cut off here.
constexpr int kMaxChangeDepth = 16;

// Builds the property set that the describe action finds. Every property the effect may read or
// set already holds a host default, so its gets and sets find it; the file path is absolute and
// normalised, e.g. a relative "a/./Blur.ofx.bundle" becomes "<cwd>/a/Blur.ofx.bundle".
PropertyStore effect_descriptor_defaults(const std::filesystem::path& bundle) {
  PropertyStore p;
  p.set_string(kOfxPropType, kOfxTypeImageEffect);
  p.set_string(kOfxPropLabel, "");
  p.set_string(kOfxPropShortLabel, "");
  p.set_string(kOfxPropLongLabel, "");
  p.set_ints(kOfxPropVersion, {});
  p.set_string(kOfxPropVersionLabel, "");
  p.set_string(kOfxPropPluginDescription, "");
  p.set_string(kOfxPluginPropFilePath, std::filesystem::absolute(bundle).lexically_normal().string());
  p.set_strings(kOfxImageEffectPropSupportedContexts, {});
  p.set_strings(kOfxImageEffectPropSupportedPixelDepths, {});
  p.set_string(kOfxImageEffectPluginPropGrouping, "");
  p.set_int(kOfxImageEffectPluginPropSingleInstance, 0);
  p.set_string(kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderInstanceSafe);
  p.set_int(kOfxImageEffectPluginPropHostFrameThreading, 1);
  // Stays null unless describe stores an entry point; create_overlay reads this property and
  // returns no overlay while it is null.
  p.set_pointer(kOfxImageEffectPluginPropOverlayInteractV1, nullptr);
  p.set_int(kOfxImageEffectPropSupportsMultiResolution, 1);
  p.set_int(kOfxImageEffectPropSupportsTiles, 1);
  p.set_int(kOfxImageEffectPropTemporalClipAccess, 0);
  p.set_int(kOfxImageEffectPluginPropFieldRenderTwiceAlways, 1);
  p.set_int(kOfxImageEffectPropSupportsMultipleClipDepths, 0);
  p.set_int(kOfxImageEffectPropSupportsMultipleClipPARs, 0);
  p.set_strings(kOfxImageEffectPropClipPreferencesSlaveParam, {});
  // The GPU support flags are the strings "true" and "false", and render enables OpenCL only when
  // the context descriptor holds exactly "true".
  p.set_string(kOfxImageEffectPropOpenCLRenderSupported, "false");
  p.set_string(kOfxImageEffectPropOpenCLSupported, "false");
  p.set_string(kOfxImageEffectPropCudaRenderSupported, "false");
  p.set_string(kOfxImageEffectPropCudaStreamSupported, "false");
  p.set_string(kOfxImageEffectPropMetalRenderSupported, "false");
  p.set_string(kOfxImageEffectPropNoSpatialAwareness, "false");
  p.set_string(kOfxImageEffectPropCPURenderSupported, "true");
  return p;
}

// std::from_chars must consume the whole text, so "1.5x", " 2" and "+2" are rejected; "" is
// rejected too; "1e2" is accepted as 100. The error names the parameter.
double parse_number(const std::string& name, const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest != end || text.empty()) {
    throw HostError("parameter " + name + ": \"" + text + "\" is not a number");
  }
  return value;
}

}  // namespace

// ------------------------------------------------------------------ Instance

Instance::Instance(Plugin& plugin, const Frame& project, const SavedValues& saved)
    : EffectObject(true), plugin_(plugin) {
  // The instance is built from the filter-context descriptor, not from the describe descriptor.
  EffectObject& descriptor = plugin.context_descriptor();
  const double width = project.width;
  const double height = project.height;
  PropertyStore& p = props();
  p.set_string(kOfxPropType, kOfxTypeImageEffectInstance);
  p.set_string(kOfxImageEffectPropContext, kOfxImageEffectContextFilter);
  p.set_pointer(kOfxPropInstanceData, nullptr);
  // A single-frame project at time 0: its size and extent are both the frame's size, its offset is
  // zero, and it lasts one frame at 24 fps.
  p.set_doubles(kOfxImageEffectPropProjectSize, {width, height});
  p.set_doubles(kOfxImageEffectPropProjectOffset, {0.0, 0.0});
  p.set_doubles(kOfxImageEffectPropProjectExtent, {width, height});
  p.set_double(kOfxImageEffectPropProjectPixelAspectRatio, 1.0);
  p.set_double(kOfxImageEffectInstancePropEffectDuration, 1.0);
  p.set_int(kOfxImageEffectInstancePropSequentialRender, 0);
  p.set_double(kOfxImageEffectPropFrameRate, 24.0);
  p.set_int(kOfxPropIsInteractive, 0);
  // The instance reports the tile support that the effect's context descriptor holds (1 unless the
  // effect changed it).
  p.set_int(kOfxImageEffectPropSupportsTiles, descriptor.props().get_int(kOfxImageEffectPropSupportsTiles));
  p.set_double(kOfxPropTime, 0.0);

  params().props.set_int(kOfxPropParamSetNeedsSyncing, 0);
  // Each described parameter becomes a host parameter whose owner is this instance, so the
  // plug-in's later sets reach on_param_set_by_plugin.
  for (const auto& described : descriptor.params().params) {
    auto param = std::make_unique<HostParam>();
    param->name = described->name;
    param->type = described->type;
    param->props = described->props;
    param->props.set_string(kOfxPropType, kOfxTypeParameterInstance);
    param->owner = this;
    const auto defaults = param->props.snapshot();
    // Only parameters that hold a value take the described default; push buttons and other
    // value-less types keep empty numbers.
    if (auto found = defaults.find(kOfxParamPropDefault); found != defaults.end() && param->has_value()) {
      const Property& value = found->second;
      if (value.type == PropertyType::String) {
        // A string default takes its first string, or "" when it has none.
        param->text = value.strings.empty() ? "" : value.strings.front();
      } else if (value.type == PropertyType::Int) {
        // Integer defaults are widened to doubles, because numbers holds the values of every
        // numeric type.
        param->numbers.assign(value.ints.begin(), value.ints.end());
      } else if (value.type == PropertyType::Double) {
        param->numbers = value.doubles;
      }
    }
    // Pads with zeros or trims to the parameter's dimension, e.g. a two-dimensional parameter
    // whose default gave one value v ends as {v, 0}.
    param->numbers.resize(static_cast<std::size_t>(param->dimension()), 0.0);
    params().params.push_back(std::move(param));
  }
  // Saved values are applied in order after the defaults, so a name that appears twice keeps its
  // last text. A name the effect lacks throws through param().
  for (const auto& [name, text] : saved) {
    HostParam& restored = param(name);
    try {
      // A string-choice text that matches no described enum or option lands in the catch below and
      // is kept as it is; any other type's error propagates.
      parse_into(restored, text);
    } catch (const HostError&) {
      // A host keeps a string choice's saved id even when the described
      // options lack it: the plug-in may fill its options per instance.
      if (restored.type != kOfxParamTypeStrChoice) throw;
      restored.text = text;
    }
  }

  // Frames with alpha are offered as unpremultiplied, frames without alpha as opaque.
  const std::string premultiplication = project.has_alpha ? kOfxImageUnPreMultiplied : kOfxImageOpaque;
  for (const auto& described : descriptor.clips()) {
    PropertyStore c = described->props;
    // Only the simple source clip and the output clip are reported as connected; any other clip
    // the effect describes (a mask, for example) appears disconnected.
    const bool connected = described->name == kOfxImageEffectSimpleSourceClipName ||
                           described->name == kOfxImageEffectOutputClipName;
    // Every clip is float RGBA with a 0..0 frame range at 24 fps, whatever the effect declared.
    c.set_string(kOfxImageEffectPropPixelDepth, kOfxBitDepthFloat);
    c.set_string(kOfxImageEffectPropComponents, kOfxImageComponentRGBA);
    c.set_string(kOfxImageClipPropUnmappedPixelDepth, kOfxBitDepthFloat);
    c.set_string(kOfxImageClipPropUnmappedComponents, kOfxImageComponentRGBA);
    c.set_string(kOfxImageEffectPropPreMultiplication, premultiplication);
    c.set_double(kOfxImagePropPixelAspectRatio, 1.0);
    c.set_double(kOfxImageEffectPropFrameRate, 24.0);
    c.set_doubles(kOfxImageEffectPropFrameRange, {0.0, 0.0});
    c.set_double(kOfxImageEffectPropUnmappedFrameRate, 24.0);
    c.set_doubles(kOfxImageEffectPropUnmappedFrameRange, {0.0, 0.0});
    c.set_string(kOfxImageClipPropFieldOrder, kOfxImageFieldNone);
    c.set_int(kOfxImageClipPropConnected, connected ? 1 : 0);
    c.set_int(kOfxImageClipPropContinuousSamples, 0);
    add_clip(described->name, c);
  }

  // The parameters and clips exist before this call, so the plug-in can read them during creation.
  // created_ is still false, so values the plug-in sets during creation are not echoed back to it.
  const OfxStatus status = plugin_.call(kOfxActionCreateInstance, handle());
  // With keep_failed_instances set, a failed creation is ignored and the instance is kept.
  if (!succeeded(status) && !plugin_.host().options().keep_failed_instances) {
    throw HostError(std::string(kOfxActionCreateInstance) + " returned " + status_name(status));
  }
  // A kept failed instance is destroyed like any other.
  created_ = true;
}

// Only a created instance receives the destroy action.
Instance::~Instance() {
  if (created_) {
    plugin_.call(kOfxActionDestroyInstance, handle());
  }
}

HostParam& Instance::param(const std::string& name) {
  HostParam* found = params().find(name);
  if (found == nullptr) {
    throw HostError("the effect has no parameter \"" + name + "\"");
  }
  return *found;
}

// Parses the text according to the parameter's type and writes either text or numbers. Nothing is
// written when the text is rejected.
void Instance::parse_into(HostParam& param, const std::string& text) {
  const std::string& type = param.type;
  if (type == kOfxParamTypeString) {
    param.text = text;
  } else if (type == kOfxParamTypeStrChoice) {
    // An enum string, or an option's text for convenience.
    const auto props = param.props.snapshot();
    const std::vector<std::string>& enums = props.at(kOfxParamPropChoiceEnum).strings;
    const std::vector<std::string>& options = props.at(kOfxParamPropChoiceOption).strings;
    std::string chosen;
    for (std::size_t i = 0; i < enums.size(); ++i) {
      if (enums[i] == text || (i < options.size() && options[i] == text)) {
        chosen = enums[i];
        break;
      }
    }
    if (chosen.empty()) throw HostError("parameter " + param.name + ": no option \"" + text + "\"");
    param.text = chosen;
  } else if (type == kOfxParamTypeChoice) {
    // Option text is tried before an index, so an option labelled "1" at index 0 makes "1" select
    // index 0.
    const std::vector<std::string> options = param.props.snapshot().at(kOfxParamPropChoiceOption).strings;
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (options[i] == text) {
        param.numbers = {static_cast<double>(i)};
        return;
      }
    }
    const double index = parse_number(param.name, text);
    // Takes a whole index inside the option list: with three options, "2" selects index 2, while
    // "3" and "1.5" are rejected.
    if (index < 0 || index >= static_cast<double>(options.size()) || index != static_cast<int>(index)) {
      throw HostError("parameter " + param.name + ": no option \"" + text + "\"");
    }
    param.numbers = {index};
  } else if (type == kOfxParamTypeBoolean) {
    // Only these four spellings are accepted; "True" or "yes" throw.
    if (text == "1" || text == "true") {
      param.numbers = {1.0};
    } else if (text == "0" || text == "false") {
      param.numbers = {0.0};
    } else {
      throw HostError("parameter " + param.name + ": \"" + text + "\" is not 0, 1, true or false");
    }
  } else if (type == kOfxParamTypeInteger) {
    // "3.0" and "1e2" pass as whole numbers; "3.5" throws.
    const double value = parse_number(param.name, text);
    if (value != static_cast<int>(value)) throw HostError("parameter " + param.name + ": not an integer");
    param.numbers = {value};
  } else if (type == kOfxParamTypeDouble) {
    param.numbers = {parse_number(param.name, text)};
  } else if (type == kOfxParamTypeDouble2D) {
    // Splits at the first comma. "1.5,2" gives {1.5, 2}; "1,2,3" fails on "2,3", and "1, 2" fails
    // on the leading space.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) throw HostError("parameter " + param.name + ": expected X,Y");
    param.numbers = {parse_number(param.name, text.substr(0, comma)), parse_number(param.name, text.substr(comma + 1))};
  } else {
    // Push buttons, groups and any other type take no text.
    throw HostError("parameter " + param.name + " of type " + type + " has no value");
  }
}

void Instance::set_value_silently(const std::string& name, const std::string& text) {
  parse_into(param(name), text);
}

// The value stays set even when the instance-changed actions fail.
OfxStatus Instance::edit(const std::string& name, const std::string& text) {
  parse_into(param(name), text);
  return send_changed(name, kOfxChangeUserEdited);
}

// A press changes no value; it only sends the instance-changed actions for the button.
OfxStatus Instance::press(const std::string& name) {
  if (param(name).type != kOfxParamTypePushButton) {
    throw HostError("parameter \"" + name + "\" is not a push button");
  }
  return send_changed(name, kOfxChangeUserEdited);
}

// Sends begin, changed and end, in that order. End is sent only if begin succeeded, and it is sent
// even when changed fails. The first failure is returned: if changed fails, its status wins over
// the status of end.
OfxStatus Instance::send_changed(const std::string& name, const char* reason) {
  // Echoes nest when the plug-in sets values inside its own instance-changed actions. Past 16
  // levels the call fails without reaching the plug-in and without recording an event.
  if (change_depth_ >= kMaxChangeDepth) {
    return kOfxStatFailed;
  }
  ++change_depth_;
  events().push_back("changed:" + name + ":" + reason);
  PropertyStore begin;
  begin.set_string(kOfxPropChangeReason, reason);
  PropertyStore in;
  in.set_string(kOfxPropType, kOfxTypeParameter);
  in.set_string(kOfxPropName, name);
  in.set_string(kOfxPropChangeReason, reason);
  // The time is the instance's current time, which render updates to the requested time.
  in.set_double(kOfxPropTime, props().get_double(kOfxPropTime));
  in.set_doubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  OfxStatus status = plugin_.call(kOfxActionBeginInstanceChanged, handle(), &begin);
  if (succeeded(status)) {
    status = plugin_.call(kOfxActionInstanceChanged, handle(), &in);
    const OfxStatus end = plugin_.call(kOfxActionEndInstanceChanged, handle(), &begin);
    if (succeeded(status)) status = end;
  }
  --change_depth_;
  return status;
}

OfxStatus Instance::on_param_set_by_plugin(HostParam& param) {
  // No echo during creation (created_ is still false) or during a render. The set itself always
  // succeeds.
  if (!created_ || rendering_) {
    return kOfxStatOK;
  }
  // As real hosts do, a value the plug-in set comes straight back to it as a
  // plug-in edit. Its answer does not change the outcome of the set itself.
  const OfxStatus status = send_changed(param.name, kOfxChangePluginEdited);
  if (!succeeded(status)) {
    std::cerr << "ofx-host: " << kOfxActionInstanceChanged << " for the plug-in's edit of " << param.name
              << " returned " << status_name(status) << '\n';
  }
  return kOfxStatOK;
}

// Only the output clip and the simple source clip have images, and only while the target frame
// exists. A device buffer, when render kept one, replaces the host pixels.
bool Instance::image_of(const HostClip& clip, ImageView& view) {
  const bool output = clip.name == kOfxImageEffectOutputClipName;
  Frame* frame = output ? target_.output : target_.source;
  if (frame == nullptr || (!output && clip.name != kOfxImageEffectSimpleSourceClipName)) {
    return false;
  }
  void* device = output ? target_.output_device : target_.source_device;
  view.data = device != nullptr ? device : frame->pixels.data();
  view.width = frame->width;
  view.height = frame->height;
  view.has_alpha = frame->has_alpha;
  return true;
}

// With no source clip nothing happens. Without a value the property is erased, so an earlier
// render's flag does not linger.
void Instance::set_thumbnail(std::optional<bool> thumbnail) {
  // A host extension read by some plug-ins; absent unless asked for.
  static constexpr const char* kThumbnailClipProperty = "kOfxImageClipPropThumbnail";
  HostClip* source = clip(kOfxImageEffectSimpleSourceClipName);
  if (source == nullptr) return;
  if (thumbnail) {
    source->props.set_int(kThumbnailClipProperty, *thumbnail ? 1 : 0);
  } else {
    source->props.erase(kThumbnailClipProperty);
  }
}

OfxStatus Instance::render(const RenderRequest& request, const RenderTarget& target) {
  if (target.source == nullptr || target.output == nullptr) {
    throw HostError("a render needs a source and an output frame");
  }
  // The window must be non-empty and lie inside the output frame. For a 1920x1080 output,
  // {0,0,1920,1080} passes; {100,0,100,50} is empty and {0,0,1921,1080} is too wide.
  const OfxRectI full{0, 0, target.output->width, target.output->height};
  const OfxRectI window = request.window.value_or(full);
  if (window.x1 < 0 || window.y1 < 0 || window.x2 > full.x2 || window.y2 > full.y2 || window.x1 >= window.x2 ||
      window.y1 >= window.y2) {
    throw HostError("the render window lies outside the output frame");
  }
  // OpenCL needs a queue, both device buffers, and a context descriptor that holds "true".
  // Otherwise the stored target drops its device pointers, so image_of hands out host pixels.
  const bool opencl = target.opencl_queue != nullptr && target.source_device != nullptr &&
                      target.output_device != nullptr &&
                      plugin_.context_descriptor().props().get_string(kOfxImageEffectPropOpenCLRenderSupported) == "true";
  // image_of reads this target during the render; it stays set after the render ends.
  target_ = target;
  if (!opencl) {
    target_.source_device = nullptr;
    target_.output_device = nullptr;
    target_.opencl_queue = nullptr;
  }
  // The time is set before any action, so the plug-in's own reads and any echoed edits see the
  // requested time.
  props().set_double(kOfxPropTime, request.time);
  set_thumbnail(request.thumbnail);

  PropertyStore gpu;
  gpu.set_int(kOfxImageEffectPropOpenCLEnabled, opencl ? 1 : 0);
  if (opencl) gpu.set_pointer(kOfxImageEffectPropOpenCLCommandQueue, target.opencl_queue);
  gpu.set_int(kOfxImageEffectPropCudaEnabled, 0);
  gpu.set_int(kOfxImageEffectPropMetalEnabled, 0);
  gpu.set_int(kOfxImageEffectPropOpenGLEnabled, 0);
  gpu.set_doubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  gpu.set_int(kOfxImageEffectPropSequentialRenderStatus, 0);
  gpu.set_int(kOfxImageEffectPropInteractiveRenderStatus, 0);

  // The sequence and render arguments both start from the GPU flags and then add their own
  // properties.
  PropertyStore sequence = gpu;
  sequence.set_doubles(kOfxImageEffectPropFrameRange, {request.time, request.time});
  sequence.set_double(kOfxImageEffectPropFrameStep, 1.0);
  sequence.set_int(kOfxPropIsInteractive, 0);

  PropertyStore in = gpu;
  in.set_double(kOfxPropTime, request.time);
  in.set_string(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
  in.set_ints(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
  in.set_int(kOfxImageEffectPropRenderQualityDraft, 0);
  in.set_string(kOfxImageEffectPropNoSpatialAwareness, "false");
  if (request.thumbnail) {
    in.set_string(kOfxImageEffectPropThumbnailRender, *request.thumbnail ? "true" : "false");
  }

  // While rendering_ is set, the plug-in's parameter sets are not echoed back to it.
  rendering_ = true;
  // The same pattern as send_changed: end is sent only after a successful begin, and the render's
  // failure wins over the failure of end.
  OfxStatus status = plugin_.call(kOfxImageEffectActionBeginSequenceRender, handle(), &sequence);
  if (succeeded(status)) {
    status = plugin_.call(kOfxImageEffectActionRender, handle(), &in);
    const OfxStatus end = plugin_.call(kOfxImageEffectActionEndSequenceRender, handle(), &sequence);
    if (succeeded(status)) status = end;
  }
  rendering_ = false;
  // This is recorded even when the render failed.
  last_render_opencl_ = opencl;
  return status;
}

// The overlay entry comes from the describe descriptor. It is null unless describe stored one
// there.
std::unique_ptr<Overlay> Instance::create_overlay() {
  auto* entry = reinterpret_cast<OfxPluginEntryPoint*>(
      plugin_.descriptor().props().get_pointer(kOfxImageEffectPluginPropOverlayInteractV1));
  if (entry == nullptr) {
    return nullptr;
  }
  return std::make_unique<Overlay>(*this, entry);
}

// -------------------------------------------------------------------- Plugin

Plugin::Plugin(Host& host, OfxPlugin& plugin, const std::filesystem::path& bundle)
    : host_(host), plugin_(plugin), identifier_(plugin.pluginIdentifier), bundle_(bundle) {}

// Unload is sent only when load succeeded, even if describe failed after it.
Plugin::~Plugin() {
  if (loaded_) {
    call(kOfxActionUnload, nullptr);
  }
}

// Property stores that are not given reach the plug-in as null handles.
OfxStatus Plugin::call(const char* action, const void* handle, PropertyStore* in, PropertyStore* out) {
  return plugin_.mainEntry(action, handle, in != nullptr ? in->handle() : nullptr,
                           out != nullptr ? out->handle() : nullptr);
}

void Plugin::load_and_describe() {
  OfxStatus status = call(kOfxActionLoad, nullptr);
  if (!succeeded(status)) {
    throw HostError(identifier_ + ": " + kOfxActionLoad + " returned " + status_name(status));
  }
  // This is set before describe, so a Plugin whose describe throws still unloads when it is
  // destroyed.
  loaded_ = true;

  descriptor_ = std::make_unique<EffectObject>(false);
  descriptor_->props() = effect_descriptor_defaults(bundle_);
  status = call(kOfxActionDescribe, descriptor_->handle());
  if (!succeeded(status)) {
    throw HostError(identifier_ + ": " + kOfxActionDescribe + " returned " + status_name(status));
  }
  // An effect without the filter context is rejected before describe-in-context is sent.
  const auto contexts = descriptor_->props().snapshot().at(kOfxImageEffectPropSupportedContexts).strings;
  if (std::find(contexts.begin(), contexts.end(), kOfxImageEffectContextFilter) == contexts.end()) {
    throw HostError(identifier_ + ": the effect does not support the filter context");
  }

  // The context descriptor starts from what describe declared.
  context_descriptor_ = std::make_unique<EffectObject>(false);
  context_descriptor_->props() = descriptor_->props();
  context_descriptor_->props().set_string(kOfxImageEffectPropContext, kOfxImageEffectContextFilter);
  PropertyStore in;
  in.set_string(kOfxImageEffectPropContext, kOfxImageEffectContextFilter);
  // The context also travels in the in-arguments, as well as on the descriptor.
  status = call(kOfxImageEffectActionDescribeInContext, context_descriptor_->handle(), &in);
  if (!succeeded(status)) {
    throw HostError(identifier_ + ": " + kOfxImageEffectActionDescribeInContext + " returned " + status_name(status));
  }
}

std::unique_ptr<Instance> Plugin::create_instance(const Frame& project, const SavedValues& saved) {
  return std::make_unique<Instance>(*this, project, saved);
}

// -------------------------------------------------------------------- Bundle

Bundle::Bundle(Host& host, const std::filesystem::path& bundle, bool describe) {
  // A path with a trailing slash has an empty filename, so the parent's filename is used. For
  // example, "p/Blur.ofx.bundle/" gives "Blur.ofx.bundle".
  const std::string folder = bundle.filename().empty() ? bundle.parent_path().filename().string()
                                                       : bundle.filename().string();
  const std::string suffix = ".bundle";
  if (folder.size() <= suffix.size() || folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0) {
    throw HostError(bundle.string() + " is not an OFX bundle (its name must end in .ofx.bundle)");
  }
  // Stripping ".bundle" gives the binary's name, e.g. "Blur.ofx.bundle" becomes
  // Contents/Linux-x86-64/Blur.ofx.
  binary_ = bundle / "Contents" / "Linux-x86-64" / folder.substr(0, folder.size() - suffix.size());
  // Like most hosts, the binary stays mapped until the process ends even after
  // its unload action: plug-ins may keep process-wide GPU caches alive to the end.
  library_ = dlopen(binary_.c_str(), RTLD_LAZY | RTLD_LOCAL | (host.options().unmap_bundles ? 0 : RTLD_NODELETE));
  if (library_ == nullptr) {
    throw HostError("cannot load " + binary_.string() + ": " + dlerror());
  }
  using SetHost = OfxStatus (*)(const OfxHost*);
  using GetCount = int (*)();
  using GetPlugin = OfxPlugin* (*)(int);
  // The binary may decline the host here; it is then skipped without a word.
  if (auto set_host = reinterpret_cast<SetHost>(dlsym(library_, "OfxSetHost"))) {
    // Only kOfxStatFailed declines. Any other status, or a binary without OfxSetHost, goes on. A
    // declined bundle stays open with no offers until it is destroyed.
    if (set_host(host.ofx_host()) == kOfxStatFailed) {
      return;
    }
  }
  auto get_count = reinterpret_cast<GetCount>(dlsym(library_, "OfxGetNumberOfPlugins"));
  auto get_plugin = reinterpret_cast<GetPlugin>(dlsym(library_, "OfxGetPlugin"));
  if (get_count == nullptr || get_plugin == nullptr) {
    dlclose(library_);
    throw HostError(binary_.string() + " does not export the OFX entry points");
  }
  // On any failure the plug-ins are destroyed first, which sends their unload actions while the
  // binary is still open; then the library is closed.
  try {
    describe_all(host, bundle, describe, get_count, get_plugin);
  } catch (...) {
    plugins_.clear();
    dlclose(library_);
    throw;
  }
}

void Bundle::describe_all(Host& host, const std::filesystem::path& bundle, bool describe, int (*get_count)(),
                          OfxPlugin* (*get_plugin)(int)) {
  // A null plug-in is skipped without a record. Every other plug-in is recorded in offered_,
  // supported or not.
  const int count = get_count();
  for (int i = 0; i < count; ++i) {
    OfxPlugin* plugin = get_plugin(i);
    if (plugin == nullptr) continue;
    OfferedPlugin offered;
    offered.api = plugin->pluginApi == nullptr ? "" : plugin->pluginApi;
    offered.api_version = plugin->apiVersion;
    offered.identifier = plugin->pluginIdentifier == nullptr ? "" : plugin->pluginIdentifier;
    offered.version_major = plugin->pluginVersionMajor;
    offered.version_minor = plugin->pluginVersionMinor;
    // A plug-in is usable only with the image-effect API name and version, a main entry, and a
    // non-empty identifier.
    offered.supported = offered.api == kOfxImageEffectPluginApi && offered.api_version == kOfxImageEffectPluginApiVersion &&
                        plugin->mainEntry != nullptr && !offered.identifier.empty();
    offered_.push_back(offered);
    if (!offered.supported || !describe) continue;
    // The plug-in receives the host before its load action.
    if (plugin->setHost != nullptr) plugin->setHost(host.ofx_host());
    // The plug-in is owned before load_and_describe runs, so a throw still leaves it to be
    // destroyed by the constructor's cleanup.
    plugins_.push_back(std::make_unique<Plugin>(host, *plugin, bundle));
    plugins_.back()->load_and_describe();
  }
}

Bundle::~Bundle() {
  // The plug-ins go first, so their unload actions run before the library is closed.
  plugins_.clear();
  if (library_ != nullptr) {
    dlclose(library_);
  }
}

// This is the first plug-in that was described, in the binary's own order.
Plugin& Bundle::first_plugin() {
  if (plugins_.empty()) {
    throw HostError(binary_.string() + " offers no image-effect plug-in this host can use");
  }
  return *plugins_.front();
}

// Only described plug-ins are searched, so an identifier that was offered but not supported, or a
// bundle opened without describing, throws.
Plugin& Bundle::plugin(const std::string& identifier) {
  for (const auto& plugin : plugins_) {
    if (plugin->identifier() == identifier) return *plugin;
  }
  throw HostError(binary_.string() + " offers no plug-in " + identifier + " this host can use");
}

}  // namespace velmarin::ofxhost
