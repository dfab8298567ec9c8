/*
 * Describes effect parameters while the plugin is being described. Each setter writes one property
 * into the host property set that came back when the parameter was defined. ParamSetDescriptor
 * creates these descriptors, owns them and caches them by name. A caller defines a parameter
 * through a define… method, gets back a pointer that the set keeps owning, and then configures it
 * with the setters. Apart from its name, type and property handle, a descriptor keeps only the
 * choice descriptor's flag saying whether a labelled hint list has begun.
 */
#include "ofx/support/exceptions.h"
#include "ofx/support/params.h"
#include "suites.h"

namespace OFX {

// Only records its inputs: the host-side parameter already exists when this runs, created by
// ParamSetDescriptor::define.
ParamDescriptor::ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props)
    : name_(name), type_(type), props_(props) {}

void ParamDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void ParamDescriptor::setShortLabel(const std::string& label) { props_.propSetString(kOfxPropShortLabel, label); }
void ParamDescriptor::setLongLabel(const std::string& label) { props_.propSetString(kOfxPropLongLabel, label); }

void ParamDescriptor::setLabels(const std::string& label, const std::string& shortLabel,
                                const std::string& longLabel) {
  setLabel(label);
  setShortLabel(shortLabel);
  setLongLabel(longLabel);
}

void ParamDescriptor::setHint(const std::string& hint) { props_.propSetString(kOfxParamPropHint, hint); }
// Passes false for throwing, so a hint the host lacks reads as an empty string instead of
// throwing; appendOption relies on this when it starts the first hint.
std::string ParamDescriptor::getHint() const { return props_.propGetString(kOfxParamPropHint, 0, false); }
void ParamDescriptor::setScriptName(const std::string& name) {
  props_.propSetString(kOfxParamPropScriptName, name);
}
// Flags are stored as the integers 1 or 0, as every boolean setter in this file does.
void ParamDescriptor::setIsSecret(bool secret) { props_.propSetInt(kOfxParamPropSecret, secret ? 1 : 0); }
void ParamDescriptor::setEnabled(bool enabled) { props_.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0); }
// Links by name only: the parent property receives the group's name, not a handle to it.
void ParamDescriptor::setParent(const ParamDescriptor& group) {
  props_.propSetString(kOfxParamPropParent, group.getName());
}

void ValueParamDescriptor::setAnimates(bool animates) {
  props_.propSetInt(kOfxParamPropAnimates, animates ? 1 : 0);
}
void ValueParamDescriptor::setIsPersistant(bool persistent) {
  props_.propSetInt(kOfxParamPropPersistant, persistent ? 1 : 0);
}
void ValueParamDescriptor::setEvaluateOnChange(bool evaluate) {
  props_.propSetInt(kOfxParamPropEvaluateOnChange, evaluate ? 1 : 0);
}
void ValueParamDescriptor::setCanUndo(bool canUndo) { props_.propSetInt(kOfxParamPropCanUndo, canUndo ? 1 : 0); }

void IntParamDescriptor::setDefault(int value) { props_.propSetInt(kOfxParamPropDefault, value); }
// Min is written before max, and this method does not check that min is at most max.
void IntParamDescriptor::setRange(int min, int max) {
  props_.propSetInt(kOfxParamPropMin, min);
  props_.propSetInt(kOfxParamPropMax, max);
}
// The display range goes to its own properties and leaves the hard range from setRange untouched.
void IntParamDescriptor::setDisplayRange(int min, int max) {
  props_.propSetInt(kOfxParamPropDisplayMin, min);
  props_.propSetInt(kOfxParamPropDisplayMax, max);
}

void BaseDoubleParamDescriptor::setIncrement(double increment) {
  props_.propSetDouble(kOfxParamPropIncrement, increment);
}
void BaseDoubleParamDescriptor::setDigits(int digits) { props_.propSetInt(kOfxParamPropDigits, digits); }
void BaseDoubleParamDescriptor::setDoubleType(DoubleTypeEnum type) {
  props_.propSetString(kOfxParamPropDoubleType, mapDoubleTypeEnumToStr(type));
}
void BaseDoubleParamDescriptor::setDefaultCoordinateSystem(CoordinateSystemEnum system) {
  props_.propSetString(kOfxParamPropDefaultCoordinateSystem, mapCoordinateSystemEnumToStr(system));
}

void DoubleParamDescriptor::setDefault(double value) { props_.propSetDouble(kOfxParamPropDefault, value); }
void DoubleParamDescriptor::setRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropMin, min);
  props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParamDescriptor::setDisplayRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropDisplayMin, min);
  props_.propSetDouble(kOfxParamPropDisplayMax, max);
}

void Double2DParamDescriptor::setDefault(double x, double y) {
  // Both components go in one call as a two-element array, with x at index 0 and y at index 1.
  props_.propSetDoubleN(kOfxParamPropDefault, {x, y});
}
// Arguments arrive as both minima and then both maxima; they are regrouped into a min point {xMin,
// yMin} and a max point {xMax, yMax}.
void Double2DParamDescriptor::setRange(double xMin, double yMin, double xMax, double yMax) {
  props_.propSetDoubleN(kOfxParamPropMin, {xMin, yMin});
  props_.propSetDoubleN(kOfxParamPropMax, {xMax, yMax});
}
void Double2DParamDescriptor::setDisplayRange(double xMin, double yMin, double xMax, double yMax) {
  props_.propSetDoubleN(kOfxParamPropDisplayMin, {xMin, yMin});
  props_.propSetDoubleN(kOfxParamPropDisplayMax, {xMax, yMax});
}
void Double2DParamDescriptor::setDimensionLabels(const std::string& x, const std::string& y) {
  props_.propSetStringN(kOfxParamPropDimensionLabel, {x, y});
}
void Double2DParamDescriptor::setUseHostOverlayHandle(bool use) {
  // Passes false for throwing, so a host that does not know this property makes the call a silent
  // no-op.
  props_.propSetInt(kOfxParamPropUseHostOverlayHandle, use ? 1 : 0, 0, false);
}

void BooleanParamDescriptor::setDefault(bool value) { props_.propSetInt(kOfxParamPropDefault, value ? 1 : 0); }

// The default is a 0-based index into the options appended so far.
void ChoiceParamDescriptor::setDefault(int index) { props_.propSetInt(kOfxParamPropDefault, index); }

// Builds the next hint for a labelled choice option. If the hint is not empty, the first labelled
// entry is preceded by a blank line and each later entry by a single newline. The flag is then
// set, so the caller's member remembers that the list has begun. For example, hint "Mode" plus
// text "Fast" and label "quick" gives "Mode\n\nFast: quick"; a following "Slow" and "careful"
// appends "\nSlow: careful".
std::string labelled_hint(std::string hint, const std::string& text, const std::string& label, bool& labelled) {
  if (!hint.empty()) hint += labelled ? "\n" : "\n\n";
  labelled = true;
  return hint + text + ": " + label;
}

void ChoiceParamDescriptor::appendOption(const std::string& text, const std::string& label) {
  // The option goes at index getNOptions(), one past the current last, so options keep the order
  // of the calls; the hint changes only for a non-empty label.
  props_.propSetString(kOfxParamPropChoiceOption, text, getNOptions());
  if (!label.empty()) setHint(labelled_hint(getHint(), text, label, labelled_));
}

int ChoiceParamDescriptor::getNOptions() const { return props_.propGetDimension(kOfxParamPropChoiceOption); }
// Clears only the option texts: hint lines already added by appendOption, and the labelled flag,
// stay as they are.
void ChoiceParamDescriptor::resetOptions() { props_.propReset(kOfxParamPropChoiceOption); }

void StrChoiceParamDescriptor::setDefault(const std::string& enumValue) {
  props_.propSetString(kOfxParamPropDefault, enumValue);
}

void StrChoiceParamDescriptor::appendOption(const std::string& enumValue, const std::string& text) {
  // Both arrays grow together: index n of the enums names option n.
  const int index = getNOptions();
  props_.propSetString(kOfxParamPropChoiceOption, text, index);
  props_.propSetString(kOfxParamPropChoiceEnum, enumValue, index);
}

// The count is taken from the option texts, so it matches the enums only while appendOption and
// resetOptions keep both arrays the same length.
int StrChoiceParamDescriptor::getNOptions() const {
  return props_.propGetDimension(kOfxParamPropChoiceOption);
}

void StrChoiceParamDescriptor::resetOptions() {
  props_.propReset(kOfxParamPropChoiceOption);
  props_.propReset(kOfxParamPropChoiceEnum);
}

void StringParamDescriptor::setDefault(const std::string& value) {
  props_.propSetString(kOfxParamPropDefault, value);
}
void StringParamDescriptor::setStringType(StringTypeEnum type) {
  props_.propSetString(kOfxParamPropStringMode, mapStringTypeEnumToStr(type));
}

void GroupParamDescriptor::setOpen(bool open) { props_.propSetInt(kOfxParamPropGroupOpen, open ? 1 : 0); }

void PageParamDescriptor::addChild(const ParamDescriptor& param) {
  // The child's name is appended at the current dimension, so page children keep the order of the
  // addChild calls.
  props_.propSetString(kOfxParamPropPageChild, param.getName(), props_.propGetDimension(kOfxParamPropPageChild));
}

ParamSetDescriptor::~ParamSetDescriptor() = default;

template <class T>
T* ParamSetDescriptor::define(const std::string& name, ParamTypeEnum type) {
  // Defining the same name again with the same type returns the cached descriptor without asking
  // the host; another type throws, so a name never maps to two kinds.
  if (auto found = params_.find(name); found != params_.end()) {
    if (found->second->getType() != type) {
      throw Exception::TypeRequest("parameter \"" + name + "\" is already defined with another type");
    }
    // The static_cast depends on the stored type matching T, which holds because each define…
    // wrapper below pairs one class with its own type enum.
    return static_cast<T*>(found->second.get());
  }
  OfxPropertySetHandle props = nullptr;
  // The host creates the parameter and fills props with its property set; on a failing status
  // nothing is cached and the status becomes an exception.
  const OfxStatus status =
      Private::suites().parameter->paramDefine(param_set_, mapParamTypeEnumToStr(type), name.c_str(), &props);
  if (status != kOfxStatOK) {
    throwSuiteStatusException(status);
  }
  auto param = std::make_unique<T>(name, type, props);
  T* result = param.get();
  // The map owns the descriptor through the unique_ptr. Moving that unique_ptr does not move the
  // object, so the returned raw pointer stays valid while the set keeps the entry.
  params_.emplace(name, std::move(param));
  return result;
}

IntParamDescriptor* ParamSetDescriptor::defineIntParam(const std::string& name) {
  return define<IntParamDescriptor>(name, eIntParam);
}
DoubleParamDescriptor* ParamSetDescriptor::defineDoubleParam(const std::string& name) {
  return define<DoubleParamDescriptor>(name, eDoubleParam);
}
Double2DParamDescriptor* ParamSetDescriptor::defineDouble2DParam(const std::string& name) {
  return define<Double2DParamDescriptor>(name, eDouble2DParam);
}
BooleanParamDescriptor* ParamSetDescriptor::defineBooleanParam(const std::string& name) {
  return define<BooleanParamDescriptor>(name, eBooleanParam);
}
ChoiceParamDescriptor* ParamSetDescriptor::defineChoiceParam(const std::string& name) {
  return define<ChoiceParamDescriptor>(name, eChoiceParam);
}
StrChoiceParamDescriptor* ParamSetDescriptor::defineStrChoiceParam(const std::string& name) {
  return define<StrChoiceParamDescriptor>(name, eStrChoiceParam);
}
StringParamDescriptor* ParamSetDescriptor::defineStringParam(const std::string& name) {
  return define<StringParamDescriptor>(name, eStringParam);
}
PushButtonParamDescriptor* ParamSetDescriptor::definePushButtonParam(const std::string& name) {
  return define<PushButtonParamDescriptor>(name, ePushButtonParam);
}
GroupParamDescriptor* ParamSetDescriptor::defineGroupParam(const std::string& name) {
  return define<GroupParamDescriptor>(name, eGroupParam);
}
PageParamDescriptor* ParamSetDescriptor::definePageParam(const std::string& name) {
  return define<PageParamDescriptor>(name, ePageParam);
}

// Returns null for a name never defined through this set; the host is not asked.
ParamDescriptor* ParamSetDescriptor::getParamDescriptor(const std::string& name) const {
  auto found = params_.find(name);
  return found == params_.end() ? nullptr : found->second.get();
}

}  // namespace OFX
