// The host's effect object model and the image-effect and parameter suites.

#include <cstdarg>
#include <mutex>

#include "host.h"

namespace velmarin::ofxhost {

// ------------------------------------------------------------------ objects

HostParam* HostParam::from(OfxParamHandle handle) {
  // The handle is read as the object and accepted only when its tag equals kTag, so a handle of
  // another kind is refused with nullptr.
  auto* param = reinterpret_cast<HostParam*>(handle);
  return param != nullptr && param->tag == kTag ? param : nullptr;
}

// The number of values the parameter holds: RGB gives 3, RGBA 4, and every other type, including
// String and Boolean, gives 1.
int HostParam::dimension() const {
  if (type == kOfxParamTypeDouble2D || type == kOfxParamTypeInteger2D) return 2;
  if (type == kOfxParamTypeDouble3D || type == kOfxParamTypeInteger3D || type == kOfxParamTypeRGB) return 3;
  if (type == kOfxParamTypeRGBA) return 4;
  return 1;
}

// These types keep their value in text rather than numbers, and read and write go through a char
// pointer.
bool HostParam::is_text() const {
  return type == kOfxParamTypeString || type == kOfxParamTypeStrChoice || type == kOfxParamTypeCustom;
}

// Group, page and push button have no value; read_value and write_value refuse them with
// kOfxStatErrBadHandle.
bool HostParam::has_value() const {
  return type != kOfxParamTypeGroup && type != kOfxParamTypePage && type != kOfxParamTypePushButton;
}

HostParamSet* HostParamSet::from(OfxParamSetHandle handle) {
  auto* set = reinterpret_cast<HostParamSet*>(handle);
  return set != nullptr && set->tag == kTag ? set : nullptr;
}

// A linear search that returns the first match; param_define refuses a name already present, so
// names are unique.
HostParam* HostParamSet::find(const std::string& name) const {
  for (const auto& param : params) {
    if (param->name == name) {
      return param.get();
    }
  }
  return nullptr;
}

HostClip* HostClip::from(OfxImageClipHandle handle) {
  auto* clip = reinterpret_cast<HostClip*>(handle);
  return clip != nullptr && clip->tag == kTag ? clip : nullptr;
}

// The parameter set points back to its effect so the parameter suite can reach the effect, and its
// instance flag, from a set handle.
EffectObject::EffectObject(bool is_instance) : is_instance_(is_instance) { params_.owner = this; }

// Zeroing the tag makes from() refuse a handle to a destroyed effect, as long as its memory has
// not been reused.
EffectObject::~EffectObject() { tag_ = 0; }

EffectObject* EffectObject::from(OfxImageEffectHandle handle) {
  auto* effect = reinterpret_cast<EffectObject*>(handle);
  return effect != nullptr && effect->tag_ == kTag ? effect : nullptr;
}

HostClip* EffectObject::clip(const std::string& name) const {
  for (const auto& clip : clips_) {
    if (clip->name == name) {
      return clip.get();
    }
  }
  return nullptr;
}

// The properties are copied into the clip. The returned reference stays valid when clips_ grows,
// because each clip lives in its own unique_ptr.
HostClip& EffectObject::add_clip(const std::string& name, const PropertyStore& props) {
  auto clip = std::make_unique<HostClip>();
  clip->name = name;
  clip->props = props;
  clip->owner = this;
  clips_.push_back(std::move(clip));
  return *clips_.back();
}

namespace {

// ------------------------------------------------------- image-effect suite

// Images handed out and not yet released: each one's property set and the
// effect it was fetched for.
struct LiveImage {
  // The effect the image was fetched for; unreleased_images counts by it.
  EffectObject* owner;
  // Owned here; its address is both the map key and the image handle the plug-in holds.
  std::unique_ptr<PropertyStore> props;
};

// A single registry shared by every effect, so a release is found by handle alone.
struct LiveImages {
  std::mutex mutex;  // guards images
  std::map<PropertyStore*, LiveImage> images;
};

// A function-local static, built on first use.
LiveImages& live_images() {
  static LiveImages instance;
  return instance;
}

OfxStatus get_property_set(OfxImageEffectHandle handle, OfxPropertySetHandle* props) {
  EffectObject* effect = EffectObject::from(handle);
  if (effect == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = effect->props().handle();
  return kOfxStatOK;
}

OfxStatus get_param_set(OfxImageEffectHandle handle, OfxParamSetHandle* params) {
  EffectObject* effect = EffectObject::from(handle);
  if (effect == nullptr || params == nullptr) return kOfxStatErrBadHandle;
  *params = effect->params().handle();
  return kOfxStatOK;
}

// A new clip declares no supported components until the plug-in sets them.
PropertyStore clip_descriptor_defaults(const std::string& name) {
  PropertyStore p;
  p.set_string(kOfxPropType, kOfxTypeClip);
  p.set_string(kOfxPropName, name);
  p.set_string(kOfxPropLabel, name);
  p.set_string(kOfxPropShortLabel, name);
  p.set_string(kOfxPropLongLabel, name);
  p.set_strings(kOfxImageEffectPropSupportedComponents, {});
  p.set_int(kOfxImageEffectPropTemporalClipAccess, 0);
  p.set_int(kOfxImageClipPropOptional, 0);
  p.set_int(kOfxImageClipPropIsMask, 0);
  p.set_string(kOfxImageClipPropFieldExtraction, kOfxImageFieldDoubled);
  p.set_int(kOfxImageEffectPropSupportsTiles, 1);
  return p;
}

// Only descriptors may define clips. Defining a name again returns the existing clip's properties
// rather than an error, so values set earlier are kept.
OfxStatus clip_define(OfxImageEffectHandle handle, const char* name, OfxPropertySetHandle* props) {
  EffectObject* effect = EffectObject::from(handle);
  if (effect == nullptr || name == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  if (effect->is_instance()) return kOfxStatErrUnsupported;
  HostClip* clip = effect->clip(name);
  if (clip == nullptr) {
    clip = &effect->add_clip(name, clip_descriptor_defaults(name));
  }
  *props = clip->props.handle();
  return kOfxStatOK;
}

// Only instances hand out clip handles; an unknown name gives kOfxStatErrUnknown, and props is
// optional.
OfxStatus clip_get_handle(OfxImageEffectHandle handle, const char* name, OfxImageClipHandle* clip,
                          OfxPropertySetHandle* props) {
  EffectObject* effect = EffectObject::from(handle);
  if (effect == nullptr || name == nullptr || clip == nullptr) return kOfxStatErrBadHandle;
  if (!effect->is_instance()) return kOfxStatErrUnsupported;
  HostClip* found = effect->clip(name);
  if (found == nullptr) return kOfxStatErrUnknown;
  *clip = found->handle();
  if (props != nullptr) *props = found->props.handle();
  return kOfxStatOK;
}

OfxStatus clip_get_property_set(OfxImageClipHandle handle, OfxPropertySetHandle* props) {
  HostClip* clip = HostClip::from(handle);
  if (clip == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = clip->props.handle();
  return kOfxStatOK;
}

// The requested region is ignored and the whole image is returned, always as float RGBA.
OfxStatus clip_get_image(OfxImageClipHandle handle, OfxTime time, const OfxRectD*, OfxPropertySetHandle* image) {
  HostClip* clip = HostClip::from(handle);
  if (clip == nullptr || image == nullptr) return kOfxStatErrBadHandle;
  ImageView view;
  // A disconnected clip, or one the owner has no image for, gives kOfxStatFailed.
  if (clip->props.get_int(kOfxImageClipPropConnected) == 0 || !clip->owner->image_of(*clip, view)) {
    return kOfxStatFailed;  // no image here: the plug-in treats it as black
  }
  auto props = std::make_unique<PropertyStore>();
  props->set_string(kOfxPropType, kOfxTypeImage);
  props->set_string(kOfxImageEffectPropPixelDepth, kOfxBitDepthFloat);
  props->set_string(kOfxImageEffectPropComponents, kOfxImageComponentRGBA);
  props->set_string(kOfxImageEffectPropPreMultiplication, clip->props.get_string(kOfxImageEffectPropPreMultiplication));
  props->set_doubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  props->set_double(kOfxImagePropPixelAspectRatio, 1.0);
  props->set_pointer(kOfxImagePropData, view.data);
  props->set_ints(kOfxImagePropBounds, {0, 0, view.width, view.height});
  props->set_ints(kOfxImagePropRegionOfDefinition, {0, 0, view.width, view.height});
  // For example, a width of 1920 gives 1920 * 4 components * 4 bytes = 30720 bytes per row.
  props->set_int(kOfxImagePropRowBytes, view.width * 4 * static_cast<int>(sizeof(float)));
  props->set_string(kOfxImagePropField, kOfxImageFieldNone);
  props->set_string(kOfxImagePropUniqueIdentifier, clip->name + "@" + std::to_string(time));
  *image = props->handle();
  LiveImages& live = live_images();
  std::lock_guard lock(live.mutex);
  // The key is taken before the move, because props is empty once it has been moved into the map;
  // the store itself does not move, so the handle already given out stays valid.
  PropertyStore* key = props.get();
  live.images.emplace(key, LiveImage{clip->owner, std::move(props)});
  return kOfxStatOK;
}

// Erasing the entry destroys the image's property store; an unknown handle, or one already
// released, gives kOfxStatErrBadHandle.
OfxStatus clip_release_image(OfxPropertySetHandle image) {
  LiveImages& live = live_images();
  std::lock_guard lock(live.mutex);
  auto found = live.images.find(PropertyStore::from(image));
  if (found == live.images.end()) return kOfxStatErrBadHandle;
  live.images.erase(found);
  return kOfxStatOK;
}

// The time is ignored and image_of's result is not checked; the region is 0,0 to the width and
// height of the view it fills.
OfxStatus clip_get_region_of_definition(OfxImageClipHandle handle, OfxTime, OfxRectD* bounds) {
  HostClip* clip = HostClip::from(handle);
  if (clip == nullptr || bounds == nullptr) return kOfxStatErrBadHandle;
  ImageView view;
  clip->owner->image_of(*clip, view);
  *bounds = {0.0, 0.0, static_cast<double>(view.width), static_cast<double>(view.height)};
  return kOfxStatOK;
}

// Always 0, so the plug-in is never asked to abort.
int abort_render(OfxImageEffectHandle) { return 0; }

// Image memory: one aligned block per handle; locks nest.
struct ImageMemory {
  // Allocated with 16-byte alignment in image_memory_alloc.
  std::unique_ptr<std::byte[]> bytes;
  // Lock and unlock only move this count; they never move or free the memory.
  int locks = 0;
};

// A size of 0 still allocates one byte, so locking always gives a real pointer. Ownership passes
// to the handle until image_memory_free.
OfxStatus image_memory_alloc(OfxImageEffectHandle, size_t size, OfxImageMemoryHandle* memory) {
  if (memory == nullptr) return kOfxStatErrBadHandle;
  auto block = std::make_unique<ImageMemory>();
  block->bytes.reset(new (std::align_val_t{16}) std::byte[size == 0 ? 1 : size]);
  *memory = reinterpret_cast<OfxImageMemoryHandle>(block.release());
  return kOfxStatOK;
}

// The block is freed whatever its lock count.
OfxStatus image_memory_free(OfxImageMemoryHandle memory) {
  if (memory == nullptr) return kOfxStatErrBadHandle;
  delete reinterpret_cast<ImageMemory*>(memory);
  return kOfxStatOK;
}

// Each lock increments the count and returns the same address, because the block never moves.
OfxStatus image_memory_lock(OfxImageMemoryHandle memory, void** pointer) {
  if (memory == nullptr || pointer == nullptr) return kOfxStatErrBadHandle;
  auto* block = reinterpret_cast<ImageMemory*>(memory);
  ++block->locks;
  *pointer = block->bytes.get();
  return kOfxStatOK;
}

// An unlock at a count of zero is ignored rather than refused.
OfxStatus image_memory_unlock(OfxImageMemoryHandle memory) {
  if (memory == nullptr) return kOfxStatErrBadHandle;
  auto* block = reinterpret_cast<ImageMemory*>(memory);
  if (block->locks > 0) --block->locks;
  return kOfxStatOK;
}

// Positional aggregate initialisation: the order must match the members of OfxImageEffectSuiteV1.
const OfxImageEffectSuiteV1 kImageEffectSuite = {
    get_property_set,  get_param_set,     clip_define,       clip_get_handle,   clip_get_property_set,
    clip_get_image,    clip_release_image, clip_get_region_of_definition,       abort_render,
    image_memory_alloc, image_memory_free, image_memory_lock, image_memory_unlock,
};

// ---------------------------------------------------------- parameter suite

// Properties every parameter descriptor starts with; the value properties
// take the type of the parameter's values, so a plug-in that sets them with
// another type is refused as a real host would.
PropertyStore param_descriptor_defaults(const std::string& type, const std::string& name) {
  PropertyStore p;
  p.set_string(kOfxPropType, kOfxTypeParameter);
  p.set_string(kOfxPropName, name);
  p.set_string(kOfxParamPropType, type);
  p.set_string(kOfxPropLabel, name);
  p.set_string(kOfxPropShortLabel, name);
  p.set_string(kOfxPropLongLabel, name);
  p.set_string(kOfxParamPropHint, "");
  p.set_string(kOfxParamPropScriptName, name);
  p.set_string(kOfxParamPropParent, "");
  p.set_int(kOfxParamPropSecret, 0);
  p.set_int(kOfxParamPropEnabled, 1);
  p.set_int(kOfxParamPropCanUndo, 1);
  p.set_pointer(kOfxParamPropDataPtr, nullptr);
  // Group, page and push button return early and get none of the value properties below.
  if (type == kOfxParamTypeGroup) {
    p.set_int(kOfxParamPropGroupOpen, 1);
    return p;
  }
  if (type == kOfxParamTypePage) {
    p.set_strings(kOfxParamPropPageChild, {});
    return p;
  }
  if (type == kOfxParamTypePushButton) {
    return p;
  }
  p.set_int(kOfxParamPropAnimates, 1);
  p.set_int(kOfxParamPropIsAnimating, 0);
  p.set_int(kOfxParamPropIsAutoKeying, 0);
  p.set_int(kOfxParamPropPersistant, 1);
  p.set_int(kOfxParamPropEvaluateOnChange, 1);
  p.set_int(kOfxParamPropPluginMayWrite, 0);
  p.set_string(kOfxParamPropCacheInvalidation, kOfxParamInvalidateValueChange);
  if (type == kOfxParamTypeDouble || type == kOfxParamTypeDouble2D) {
    const std::size_t n = type == kOfxParamTypeDouble2D ? 2 : 1;
    p.set_doubles(kOfxParamPropDefault, std::vector<double>(n, 0.0));
    // The largest finite double, negated for the minimum, so a double is unbounded unless the
    // plug-in sets limits.
    p.set_doubles(kOfxParamPropMin, std::vector<double>(n, -1.7976931348623157e308));
    p.set_doubles(kOfxParamPropMax, std::vector<double>(n, 1.7976931348623157e308));
    p.set_doubles(kOfxParamPropDisplayMin, std::vector<double>(n, -1.7976931348623157e308));
    p.set_doubles(kOfxParamPropDisplayMax, std::vector<double>(n, 1.7976931348623157e308));
    p.set_double(kOfxParamPropIncrement, 1.0);
    p.set_int(kOfxParamPropDigits, 2);
    p.set_string(kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
    p.set_string(kOfxParamPropDefaultCoordinateSystem, kOfxParamCoordinatesCanonical);
    if (n == 2) {
      p.set_strings(kOfxParamPropDimensionLabel, {"x", "y"});
      p.set_int(kOfxParamPropHasHostOverlayHandle, 0);
      p.set_int(kOfxParamPropUseHostOverlayHandle, 0);
    }
  } else if (type == kOfxParamTypeInteger) {
    p.set_int(kOfxParamPropDefault, 0);
    // Written as -2147483647 - 1 because 2147483648 does not fit in an int literal.
    p.set_int(kOfxParamPropMin, -2147483647 - 1);
    p.set_int(kOfxParamPropMax, 2147483647);
    p.set_int(kOfxParamPropDisplayMin, -2147483647 - 1);
    p.set_int(kOfxParamPropDisplayMax, 2147483647);
  } else if (type == kOfxParamTypeBoolean) {
    p.set_int(kOfxParamPropDefault, 0);
  } else if (type == kOfxParamTypeChoice) {
    p.set_int(kOfxParamPropDefault, 0);
    p.set_strings(kOfxParamPropChoiceOption, {});
  } else if (type == kOfxParamTypeStrChoice) {
    p.set_string(kOfxParamPropDefault, "");
    p.set_strings(kOfxParamPropChoiceOption, {});
    p.set_strings(kOfxParamPropChoiceEnum, {});
  } else if (type == kOfxParamTypeString) {
    p.set_string(kOfxParamPropDefault, "");
    p.set_string(kOfxParamPropStringMode, kOfxParamStringIsSingleLine);
    p.set_int(kOfxParamPropStringFilePathExists, 1);
  }
  return p;
}

// StrChoice is checked first, so turning string_choices off refuses it even though it is in the
// list below. Types not listed, such as Integer2D, RGB or Custom, are refused.
bool is_supported_type(const std::string& type) {
  if (type == kOfxParamTypeStrChoice) return Host::current().options().string_choices;
  for (const char* known : {kOfxParamTypeInteger, kOfxParamTypeDouble, kOfxParamTypeBoolean, kOfxParamTypeChoice,
                            kOfxParamTypeStrChoice, kOfxParamTypeDouble2D, kOfxParamTypeString, kOfxParamTypeGroup,
                            kOfxParamTypePage, kOfxParamTypePushButton}) {
    if (type == known) return true;
  }
  return false;
}

// The checks run in order: a bad handle or null argument, then definition on an instance, then an
// unsupported type, then a duplicate name (kOfxStatErrExists). props is optional.
OfxStatus param_define(OfxParamSetHandle handle, const char* type, const char* name, OfxPropertySetHandle* props) {
  HostParamSet* set = HostParamSet::from(handle);
  if (set == nullptr || type == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  if (set->owner->is_instance()) return kOfxStatErrUnsupported;
  if (!is_supported_type(type)) return kOfxStatErrUnsupported;
  if (set->find(name) != nullptr) return kOfxStatErrExists;
  auto param = std::make_unique<HostParam>();
  param->name = name;
  param->type = type;
  param->props = param_descriptor_defaults(type, name);
  param->owner = set->owner;
  if (props != nullptr) *props = param->props.handle();
  set->params.push_back(std::move(param));
  return kOfxStatOK;
}

// Works on both descriptor and instance sets; the handle and props outputs are each optional.
OfxStatus param_get_handle(OfxParamSetHandle handle, const char* name, OfxParamHandle* param,
                           OfxPropertySetHandle* props) {
  HostParamSet* set = HostParamSet::from(handle);
  if (set == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  HostParam* found = set->find(name);
  if (found == nullptr) return kOfxStatErrUnknown;
  if (param != nullptr) *param = found->handle();
  if (props != nullptr) *props = found->props.handle();
  return kOfxStatOK;
}

OfxStatus param_set_get_property_set(OfxParamSetHandle handle, OfxPropertySetHandle* props) {
  HostParamSet* set = HostParamSet::from(handle);
  if (set == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = set->props.handle();
  return kOfxStatOK;
}

OfxStatus param_get_property_set(OfxParamHandle handle, OfxPropertySetHandle* props) {
  HostParam* param = HostParam::from(handle);
  if (param == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = param->props.handle();
  return kOfxStatOK;
}

// These types pass their values through the variadic arguments as int rather than double.
bool is_integer_valued(const HostParam& param) {
  return param.type == kOfxParamTypeInteger || param.type == kOfxParamTypeBoolean ||
         param.type == kOfxParamTypeChoice || param.type == kOfxParamTypeInteger2D ||
         param.type == kOfxParamTypeInteger3D;
}

// Writes the value through the pointers that follow in `args`, in the C type
// of the parameter.
OfxStatus read_value(HostParam& param, const std::vector<double>& numbers, va_list args) {
  // Descriptors hold no values, so reading one gives kOfxStatErrBadHandle.
  if (!param.has_value() || !param.owner->is_instance()) return kOfxStatErrBadHandle;
  if (param.is_text()) {
    *va_arg(args, char**) = param.text.data();
    return kOfxStatOK;
  }
  for (int i = 0; i < param.dimension(); ++i) {
    // Missing numbers read as 0: a Double2D holding {0.5} yields 0.5 and 0.0. Integer types
    // truncate, so 2.7 yields 2.
    const double value = i < static_cast<int>(numbers.size()) ? numbers[static_cast<std::size_t>(i)] : 0.0;
    if (is_integer_valued(param)) {
      *va_arg(args, int*) = static_cast<int>(value);
    } else {
      *va_arg(args, double*) = value;
    }
  }
  return kOfxStatOK;
}

// `at`: the time of a value set at a time, which on a keyed numeric param
// sets the key there (the plug-in's change callback then sees it).
OfxStatus write_value(HostParam& param, va_list args, const OfxTime* at = nullptr) {
  if (!param.has_value() || !param.owner->is_instance()) return kOfxStatErrBadHandle;
  if (param.is_text()) {
    const char* text = va_arg(args, const char*);
    param.text = text == nullptr ? "" : text;
  } else {
    // The numbers are resized to the dimension before being filled, so an old value of another
    // length never survives.
    param.numbers.assign(static_cast<std::size_t>(param.dimension()), 0.0);
    for (int i = 0; i < param.dimension(); ++i) {
      // Ints stay int through variadic calls, so integer types must be read with va_arg(args,
      // int).
      param.numbers[static_cast<std::size_t>(i)] =
          is_integer_valued(param) ? static_cast<double>(va_arg(args, int)) : va_arg(args, double);
    }
    // With no keys the set value is simply the constant. Once keys exist, a timed set adds or
    // replaces the key at that time, while numbers still takes the new value.
    if (at != nullptr && !param.keys.empty()) param.keys[*at] = param.numbers;
  }
  // The owner reacts to the change, and its status is what the plug-in gets back.
  return param.owner->on_param_set_by_plugin(param);
}

OfxStatus param_get_value(OfxParamHandle handle, ...) {
  HostParam* param = HostParam::from(handle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, handle);
  // Reads the constant value and ignores any keys.
  const OfxStatus status = read_value(*param, param->numbers, args);
  va_end(args);
  return status;
}

// The keyed value of a numeric param at `time` (see HostParam::keys).
std::vector<double> keyed_value(const HostParam& param, double time) {
  // Needs at least one key; the caller checks this. A time before the first key takes that key's
  // value.
  auto after = param.keys.upper_bound(time);
  if (after == param.keys.begin()) return after->second;
  auto before = std::prev(after);
  // Past the last key, or for integer types, the previous key holds. For example, keys 0 to {0}
  // and 10 to {1}: time 2.5 gives t = 0.25 and 0.25, time 12 gives 1, and time -1 gives 0.
  if (after == param.keys.end() || is_integer_valued(param)) return before->second;
  const double t = (time - before->first) / (after->first - before->first);
  std::vector<double> value(before->second.size());
  for (std::size_t i = 0; i < value.size() && i < after->second.size(); ++i) {
    value[i] = before->second[i] + (after->second[i] - before->second[i]) * t;
  }
  return value;
}

OfxStatus param_get_value_at_time(OfxParamHandle handle, OfxTime time, ...) {
  HostParam* param = HostParam::from(handle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, time);
  // Text parameters ignore keys and always read their current text.
  const bool keyed = !param->keys.empty() && !param->is_text();
  const OfxStatus status = read_value(*param, keyed ? keyed_value(*param, time) : param->numbers, args);
  va_end(args);
  return status;
}

// Values are constant over time: derivatives are zero, integrals value * span.
OfxStatus param_get_derivative(OfxParamHandle handle, OfxTime time, ...) {
  HostParam* param = HostParam::from(handle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  // Only double-valued parameters have a derivative; integer, text and valueless ones give
  // kOfxStatErrUnsupported.
  if (param->is_text() || is_integer_valued(*param) || !param->has_value()) return kOfxStatErrUnsupported;
  va_list args;
  va_start(args, time);
  for (int i = 0; i < param->dimension(); ++i) *va_arg(args, double*) = 0.0;
  va_end(args);
  return kOfxStatOK;
}

OfxStatus param_get_integral(OfxParamHandle handle, OfxTime time1, OfxTime time2, ...) {
  HostParam* param = HostParam::from(handle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  if (param->is_text() || is_integer_valued(*param) || !param->has_value()) return kOfxStatErrUnsupported;
  va_list args;
  va_start(args, time2);
  // Uses the constant numbers, not the keys. For example, a value of 3 from time 2 to 5 gives 9,
  // and reversed times give -9.
  for (int i = 0; i < param->dimension(); ++i) {
    const double value = i < static_cast<int>(param->numbers.size()) ? param->numbers[static_cast<std::size_t>(i)] : 0.0;
    *va_arg(args, double*) = value * (time2 - time1);
  }
  va_end(args);
  return kOfxStatOK;
}

OfxStatus param_set_value(OfxParamHandle handle, ...) {
  HostParam* param = HostParam::from(handle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  // refuse_writes refuses the set with kOfxStatFailed before any argument is read, so the value
  // stays as it was.
  if (param->refuse_writes) return kOfxStatFailed;
  va_list args;
  va_start(args, handle);
  const OfxStatus status = write_value(*param, args);
  va_end(args);
  return status;
}

// A value set at a time on a keyed numeric param sets the key at that time;
// on any other it becomes the constant value.
OfxStatus param_set_value_at_time(OfxParamHandle handle, OfxTime time, ...) {
  HostParam* param = HostParam::from(handle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  if (param->refuse_writes) return kOfxStatFailed;
  va_list args;
  va_start(args, time);
  const OfxStatus status = write_value(*param, args, &time);
  va_end(args);
  return status;
}

OfxStatus param_get_num_keys(OfxParamHandle handle, unsigned int* count) {
  HostParam* param = HostParam::from(handle);
  if (param == nullptr || count == nullptr) return kOfxStatErrBadHandle;
  if (!Host::current().options().keyframe_functions) return kOfxStatErrMissingHostFeature;
  *count = param->is_text() ? 0u : static_cast<unsigned int>(param->keys.size());
  return kOfxStatOK;
}

OfxStatus param_get_key_time(OfxParamHandle handle, unsigned int, OfxTime*) {
  if (HostParam::from(handle) == nullptr) return kOfxStatErrBadHandle;
  // With keyframe functions on, every index is answered with kOfxStatErrBadIndex.
  return Host::current().options().keyframe_functions ? kOfxStatErrBadIndex : kOfxStatErrMissingHostFeature;
}

OfxStatus param_get_key_index(OfxParamHandle handle, OfxTime, int, int*) {
  if (HostParam::from(handle) == nullptr) return kOfxStatErrBadHandle;
  // With keyframe functions on, every lookup gives kOfxStatFailed.
  return Host::current().options().keyframe_functions ? kOfxStatFailed : kOfxStatErrMissingHostFeature;
}

OfxStatus param_delete_key(OfxParamHandle handle, OfxTime) {
  if (HostParam::from(handle) == nullptr) return kOfxStatErrBadHandle;
  // With keyframe functions on, every deletion gives kOfxStatErrBadIndex.
  return Host::current().options().keyframe_functions ? kOfxStatErrBadIndex : kOfxStatErrMissingHostFeature;
}

OfxStatus param_delete_all_keys(OfxParamHandle handle) {
  HostParam* param = HostParam::from(handle);
  if (param == nullptr) return kOfxStatErrBadHandle;
  if (!Host::current().options().keyframe_functions) return kOfxStatErrMissingHostFeature;
  // Clears the keys, leaving the constant numbers as they are, and records an event such as
  // "keysDeleted:gain".
  param->keys.clear();
  if (param->owner != nullptr) param->owner->events().push_back("keysDeleted:" + param->name);
  return kOfxStatOK;
}

// The time and range are ignored: the current numbers and text are copied, but not the keys.
// Mismatched types give kOfxStatErrValue.
OfxStatus param_copy(OfxParamHandle to, OfxParamHandle from, OfxTime, const OfxRangeD*) {
  HostParam* target = HostParam::from(to);
  HostParam* source = HostParam::from(from);
  if (target == nullptr || source == nullptr) return kOfxStatErrBadHandle;
  if (target->type != source->type) return kOfxStatErrValue;
  target->numbers = source->numbers;
  target->text = source->text;
  return target->owner->on_param_set_by_plugin(*target);
}

OfxStatus param_edit_begin(OfxParamSetHandle handle, const char* name) {
  HostParamSet* set = HostParamSet::from(handle);
  if (set == nullptr) return kOfxStatErrBadHandle;
  // Blocks nest by count. A null name still records "editBegin:" with nothing after the colon.
  ++set->open_edit_blocks;
  set->owner->events().push_back(std::string("editBegin:") + (name == nullptr ? "" : name));
  return kOfxStatOK;
}

OfxStatus param_edit_end(OfxParamSetHandle handle) {
  HostParamSet* set = HostParamSet::from(handle);
  if (set == nullptr) return kOfxStatErrBadHandle;
  if (set->open_edit_blocks == 0) return kOfxStatFailed;  // an end without a begin
  // Each end closes one begin and records "editEnd" in the owner's events.
  --set->open_edit_blocks;
  set->owner->events().push_back("editEnd");
  return kOfxStatOK;
}

// Positional like the image-effect table: the order must match the members of OfxParameterSuiteV1.
const OfxParameterSuiteV1 kParameterSuite = {
    param_define,        param_get_handle,     param_set_get_property_set, param_get_property_set,
    param_get_value,     param_get_value_at_time, param_get_derivative,    param_get_integral,
    param_set_value,     param_set_value_at_time, param_get_num_keys,      param_get_key_time,
    param_get_key_index, param_delete_key,     param_delete_all_keys,      param_copy,
    param_edit_begin,    param_edit_end,
};

}  // namespace

// A pointer to a static table, valid for the life of the process.
const OfxImageEffectSuiteV1* image_effect_suite() { return &kImageEffectSuite; }

// Counts images fetched for this effect and not yet released, under the same lock that get and
// release take.
int unreleased_images(const EffectObject& effect) {
  LiveImages& live = live_images();
  std::lock_guard lock(live.mutex);
  int count = 0;
  for (const auto& [key, image] : live.images) {
    if (image.owner == &effect) ++count;
  }
  return count;
}
// A pointer to a static table, valid for the life of the process.
const OfxParameterSuiteV1* parameter_suite() { return &kParameterSuite; }

}  // namespace velmarin::ofxhost
