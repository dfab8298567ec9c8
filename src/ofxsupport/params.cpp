/*
 * Wraps an effect's parameters at instance time. ParamSet looks each parameter up on the host by
 * name, checks its type and caches one wrapper per name. Each wrapper reads and writes values
 * through the host parameter suite, and reaches its properties through the property set fetched in
 * its constructor. Value calls go through check, so a failing host status becomes an exception.
 * Many flag reads pass false for throwing and fall back to 0 or an empty string. A mutex guards
 * only the fetch cache; the wrappers hold no lock.
 */
#include "ofx/support/params.h"

#include "ofx/support/exceptions.h"
#include "suites.h"

namespace OFX {
namespace {

using Private::check;

const OfxParameterSuiteV1& suite() { return *Private::suites().parameter; }

// One value in the C type of the parameter: int for integer, boolean and
// choice parameters, double for doubles.
template <class T>
T valueOf(OfxParamHandle handle) {
  T value{};
  // The host writes through the variadic getter, so T must be the parameter's C type or the host
  // writes a value of the wrong size.
  check(suite().paramGetValue(handle, &value));
  return value;
}

template <class T>
T valueAt(OfxParamHandle handle, double time) {
  T value{};
  check(suite().paramGetValueAtTime(handle, time, &value));
  return value;
}

// A host string value, copied at once: the host owns it only until its next call.
std::string copyText(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

// ---------------------------------------------------------------------- Param

Param::Param(const ParamSet* owner, const std::string& name, ParamTypeEnum type, OfxParamHandle handle)
    : owner_(owner), name_(name), type_(type), handle_(handle) {
  // The parameter's property set is fetched once here; all later property getters and setters on
  // this object use props_ without fetching it again.
  OfxPropertySetHandle props = nullptr;
  check(suite().paramGetPropertySet(handle, &props));
  props_.propSetHandle(props);
}

// Passes false for throwing, so a missing label reads as an empty string.
std::string Param::getLabel() const { return props_.propGetString(kOfxPropLabel, 0, false); }
std::string Param::getHint() const { return props_.propGetString(kOfxParamPropHint, 0, false); }
std::string Param::getParentName() const { return props_.propGetString(kOfxParamPropParent, 0, false); }
void Param::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void Param::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel);
  props_.propSetString(kOfxPropLongLabel, longLabel);
}
void Param::setHint(const std::string& hint) { props_.propSetString(kOfxParamPropHint, hint); }
bool Param::getIsSecret() const { return props_.propGetInt(kOfxParamPropSecret, 0, false) != 0; }
void Param::setIsSecret(bool secret) { props_.propSetInt(kOfxParamPropSecret, secret ? 1 : 0); }
// Parameters are enabled unless the host says otherwise.
bool Param::getIsEnable() const {
  // propExists runs first, so the plain read is attempted only when the host has the property.
  return !props_.propExists(kOfxParamPropEnabled) || props_.propGetInt(kOfxParamPropEnabled) != 0;
}
void Param::setEnabled(bool enabled) { props_.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0); }

// ----------------------------------------------------------------- ValueParam

bool ValueParam::getIsAnimating() const { return props_.propGetInt(kOfxParamPropIsAnimating, 0, false) != 0; }
bool ValueParam::getCanAnimate() const {
  // As with getIsEnable, an absent property counts as true, while a present one that fails to read
  // counts as false.
  return !props_.propExists(kOfxParamPropAnimates) || props_.propGetInt(kOfxParamPropAnimates, 0, false) != 0;
}
bool ValueParam::getEvaluateOnChange() const {
  return props_.propGetInt(kOfxParamPropEvaluateOnChange, 0, false) != 0;
}
void ValueParam::setEvaluateOnChange(bool evaluate) {
  props_.propSetInt(kOfxParamPropEvaluateOnChange, evaluate ? 1 : 0);
}

// getKeyTime takes key indices from 0 to one less than this count.
unsigned int ValueParam::getNumKeys() const {
  unsigned int count = 0;
  check(suite().paramGetNumKeys(handle_, &count));
  return count;
}

double ValueParam::getKeyTime(unsigned int nthKey) const {
  OfxTime time = 0.0;
  // A failing status throws through check, so the 0.0 starting value is never returned.
  check(suite().paramGetKeyTime(handle_, nthKey, &time));
  return time;
}

void ValueParam::deleteKeyAtTime(double time) { check(suite().paramDeleteKey(handle_, time)); }
void ValueParam::deleteAllKeys() { check(suite().paramDeleteAllKeys(handle_)); }

// ------------------------------------------------------------------- IntParam

int IntParam::getValue() const { return valueOf<int>(handle_); }
int IntParam::getValueAtTime(double time) const { return valueAt<int>(handle_, time); }
void IntParam::setValue(int value) { check(suite().paramSetValue(handle_, value)); }
void IntParam::setValueAtTime(double time, int value) { check(suite().paramSetValueAtTime(handle_, time, value)); }
int IntParam::getDefault() const { return props_.propGetInt(kOfxParamPropDefault); }
void IntParam::setDefault(int value) { props_.propSetInt(kOfxParamPropDefault, value); }
// Fills both outputs from the hard range properties, not from the display range.
void IntParam::getRange(int& min, int& max) const {
  min = props_.propGetInt(kOfxParamPropMin);
  max = props_.propGetInt(kOfxParamPropMax);
}
void IntParam::setRange(int min, int max) {
  props_.propSetInt(kOfxParamPropMin, min);
  props_.propSetInt(kOfxParamPropMax, max);
}
void IntParam::setDisplayRange(int min, int max) {
  props_.propSetInt(kOfxParamPropDisplayMin, min);
  props_.propSetInt(kOfxParamPropDisplayMax, max);
}

// ---------------------------------------------------------------- DoubleParam

double DoubleParam::getValue() const { return valueOf<double>(handle_); }
double DoubleParam::getValueAtTime(double time) const { return valueAt<double>(handle_, time); }
void DoubleParam::setValue(double value) { check(suite().paramSetValue(handle_, value)); }
void DoubleParam::setValueAtTime(double time, double value) {
  check(suite().paramSetValueAtTime(handle_, time, value));
}
double DoubleParam::getDefault() const { return props_.propGetDouble(kOfxParamPropDefault); }
void DoubleParam::setDefault(double value) { props_.propSetDouble(kOfxParamPropDefault, value); }
void DoubleParam::getRange(double& min, double& max) const {
  min = props_.propGetDouble(kOfxParamPropMin);
  max = props_.propGetDouble(kOfxParamPropMax);
}
void DoubleParam::setRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropMin, min);
  props_.propSetDouble(kOfxParamPropMax, max);
}
void DoubleParam::setDisplayRange(double min, double max) {
  props_.propSetDouble(kOfxParamPropDisplayMin, min);
  props_.propSetDouble(kOfxParamPropDisplayMax, max);
}

// -------------------------------------------------------------- Double2DParam

OfxPointD Double2DParam::getValue() const {
  OfxPointD value{0.0, 0.0};
  // Both components come back in one host call through separate out-pointers, x first and then y.
  check(suite().paramGetValue(handle_, &value.x, &value.y));
  return value;
}
void Double2DParam::getValue(double& x, double& y) const {
  // Delegates to the point form so that both overloads share one host call.
  const OfxPointD value = getValue();
  x = value.x;
  y = value.y;
}
OfxPointD Double2DParam::getValueAtTime(double time) const {
  OfxPointD value{0.0, 0.0};
  check(suite().paramGetValueAtTime(handle_, time, &value.x, &value.y));
  return value;
}
void Double2DParam::getValueAtTime(double time, double& x, double& y) const {
  const OfxPointD value = getValueAtTime(time);
  x = value.x;
  y = value.y;
}
void Double2DParam::setValue(double x, double y) { check(suite().paramSetValue(handle_, x, y)); }
void Double2DParam::setValueAtTime(double time, double x, double y) {
  check(suite().paramSetValueAtTime(handle_, time, x, y));
}
OfxPointD Double2DParam::getDefault() const {
  // Each component is read by index from the one default property: index 0 is x and index 1 is y.
  return {props_.propGetDouble(kOfxParamPropDefault, 0), props_.propGetDouble(kOfxParamPropDefault, 1)};
}
void Double2DParam::setDefault(double x, double y) { props_.propSetDoubleN(kOfxParamPropDefault, {x, y}); }
bool Double2DParam::getHasHostOverlayHandle() const {
  return props_.propGetInt(kOfxParamPropHasHostOverlayHandle, 0, false) != 0;
}
bool Double2DParam::getUseHostOverlayHandle() const {
  return props_.propGetInt(kOfxParamPropUseHostOverlayHandle, 0, false) != 0;
}

// --------------------------------------------------------------- BooleanParam

bool BooleanParam::getValue() const { return valueOf<int>(handle_) != 0; }
bool BooleanParam::getValueAtTime(double time) const { return valueAt<int>(handle_, time) != 0; }
void BooleanParam::setValue(bool value) { check(suite().paramSetValue(handle_, value ? 1 : 0)); }
void BooleanParam::setValueAtTime(double time, bool value) {
  check(suite().paramSetValueAtTime(handle_, time, value ? 1 : 0));
}
bool BooleanParam::getDefault() const { return props_.propGetInt(kOfxParamPropDefault) != 0; }
void BooleanParam::setDefault(bool value) { props_.propSetInt(kOfxParamPropDefault, value ? 1 : 0); }

// ---------------------------------------------------------------- ChoiceParam

int ChoiceParam::getValue() const { return valueOf<int>(handle_); }
int ChoiceParam::getValueAtTime(double time) const { return valueAt<int>(handle_, time); }
void ChoiceParam::setValue(int index) { check(suite().paramSetValue(handle_, index)); }
void ChoiceParam::setValueAtTime(double time, int index) {
  check(suite().paramSetValueAtTime(handle_, time, index));
}
int ChoiceParam::getDefault() const { return props_.propGetInt(kOfxParamPropDefault); }
void ChoiceParam::setDefault(int index) { props_.propSetInt(kOfxParamPropDefault, index); }
int ChoiceParam::getNOptions() const { return props_.propGetDimension(kOfxParamPropChoiceOption); }
std::string ChoiceParam::getOption(int index) const {
  return props_.propGetString(kOfxParamPropChoiceOption, index);
}
void ChoiceParam::appendOption(const std::string& text, const std::string& label) {
  props_.propSetString(kOfxParamPropChoiceOption, text, getNOptions());
  // Same scheme as the descriptor: the hint is read back from the host, extended by labelled_hint
  // and written again, and this wrapper's labelled_ records whether a labelled list has begun.
  if (!label.empty()) setHint(labelled_hint(getHint(), text, label, labelled_));
}
void ChoiceParam::resetOptions() { props_.propReset(kOfxParamPropChoiceOption); }

// ------------------------------------------------------------- StrChoiceParam

std::string StrChoiceParam::getValue() const { return copyText(valueOf<char*>(handle_)); }
std::string StrChoiceParam::getValueAtTime(double time) const { return copyText(valueAt<char*>(handle_, time)); }
void StrChoiceParam::setValue(const std::string& enumValue) {
  check(suite().paramSetValue(handle_, enumValue.c_str()));
}
void StrChoiceParam::setValueAtTime(double time, const std::string& enumValue) {
  check(suite().paramSetValueAtTime(handle_, time, enumValue.c_str()));
}
// The default is an enum string, not a display text or an index.
std::string StrChoiceParam::getDefault() const { return props_.propGetString(kOfxParamPropDefault); }
void StrChoiceParam::setDefault(const std::string& enumValue) { props_.propSetString(kOfxParamPropDefault, enumValue); }
int StrChoiceParam::getNOptions() const { return props_.propGetDimension(kOfxParamPropChoiceOption); }
std::string StrChoiceParam::getOption(int index) const {
  return props_.propGetString(kOfxParamPropChoiceOption, index);
}
std::string StrChoiceParam::getEnum(int index) const { return props_.propGetString(kOfxParamPropChoiceEnum, index); }
// Searches the enum strings in order. When enums repeat, the first match wins; -1 means no option
// has that enum.
int StrChoiceParam::getIndexOfEnum(const std::string& enumValue) const {
  const int count = props_.propGetDimension(kOfxParamPropChoiceEnum);
  for (int i = 0; i < count; ++i) {
    if (getEnum(i) == enumValue) {
      return i;
    }
  }
  return -1;
}
void StrChoiceParam::appendOption(const std::string& enumValue, const std::string& text) {
  // Text and enum go to the same index, so getEnum(i) names option i.
  const int index = getNOptions();
  props_.propSetString(kOfxParamPropChoiceOption, text, index);
  props_.propSetString(kOfxParamPropChoiceEnum, enumValue, index);
}
void StrChoiceParam::resetOptions() {
  props_.propReset(kOfxParamPropChoiceOption);
  props_.propReset(kOfxParamPropChoiceEnum);
}

// ---------------------------------------------------------------- StringParam

std::string StringParam::getValue() const { return copyText(valueOf<char*>(handle_)); }
// Replaces the out-parameter's content with the result of the returning overload.
void StringParam::getValue(std::string& value) const { value = getValue(); }
std::string StringParam::getValueAtTime(double time) const { return copyText(valueAt<char*>(handle_, time)); }
void StringParam::setValue(const std::string& value) { check(suite().paramSetValue(handle_, value.c_str())); }
void StringParam::setValueAtTime(double time, const std::string& value) {
  check(suite().paramSetValueAtTime(handle_, time, value.c_str()));
}
std::string StringParam::getDefault() const { return props_.propGetString(kOfxParamPropDefault); }
void StringParam::setDefault(const std::string& value) { props_.propSetString(kOfxParamPropDefault, value); }

bool GroupParam::getIsOpen() const { return props_.propGetInt(kOfxParamPropGroupOpen, 0, false) != 0; }

// ------------------------------------------------------------------- ParamSet

ParamSet::~ParamSet() = default;

// Any non-OK status counts as absent, so an unknown name never throws here; the handle and
// properties that were fetched are discarded.
bool ParamSet::paramExists(const std::string& name) const {
  OfxParamHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr;
  return suite().paramGetHandle(param_set_, name.c_str(), &handle, &props) == kOfxStatOK;
}

ParamTypeEnum ParamSet::getParamType(const std::string& name) const {
  OfxParamHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr;
  // Unlike paramExists, this throws through check for an unknown name. It then reads the type
  // string from the parameter's properties and maps it to the enum.
  check(suite().paramGetHandle(param_set_, name.c_str(), &handle, &props));
  return mapStrToParamTypeEnum(PropertySet(props).propGetString(kOfxParamPropType));
}

template <class T>
T* ParamSet::fetch(const std::string& name, ParamTypeEnum type) {
  // The lock covers the whole lookup, including the host calls and building the wrapper, so two
  // threads fetching one name receive the same object.
  std::lock_guard lock(fetched_mutex_);
  if (auto found = fetched_.find(name); found != fetched_.end()) {
    // A cached wrapper of another type is refused without asking the host.
    if (found->second->getType() != type) {
      throw Exception::TypeRequest("parameter \"" + name + "\" is not a " + mapParamTypeEnumToStr(type));
    }
    return static_cast<T*>(found->second.get());
  }
  OfxParamHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr;
  check(suite().paramGetHandle(param_set_, name.c_str(), &handle, &props));
  // On a first fetch the host's type string is checked before any wrapper is built, so a wrong
  // request leaves the cache unchanged.
  if (mapStrToParamTypeEnum(PropertySet(props).propGetString(kOfxParamPropType)) != type) {
    throw Exception::TypeRequest("parameter \"" + name + "\" is not a " + mapParamTypeEnumToStr(type));
  }
  // The wrapper records this set as its owner, and fetched_ owns the wrapper, so the returned
  // pointer stays valid while the set and its cache entry exist.
  auto param = std::make_unique<T>(this, name, type, handle);
  T* result = param.get();
  fetched_.emplace(name, std::move(param));
  return result;
}

IntParam* ParamSet::fetchIntParam(const std::string& name) { return fetch<IntParam>(name, eIntParam); }
DoubleParam* ParamSet::fetchDoubleParam(const std::string& name) { return fetch<DoubleParam>(name, eDoubleParam); }
Double2DParam* ParamSet::fetchDouble2DParam(const std::string& name) {
  return fetch<Double2DParam>(name, eDouble2DParam);
}
BooleanParam* ParamSet::fetchBooleanParam(const std::string& name) {
  return fetch<BooleanParam>(name, eBooleanParam);
}
ChoiceParam* ParamSet::fetchChoiceParam(const std::string& name) { return fetch<ChoiceParam>(name, eChoiceParam); }
StrChoiceParam* ParamSet::fetchStrChoiceParam(const std::string& name) {
  return fetch<StrChoiceParam>(name, eStrChoiceParam);
}
StringParam* ParamSet::fetchStringParam(const std::string& name) { return fetch<StringParam>(name, eStringParam); }
PushButtonParam* ParamSet::fetchPushButtonParam(const std::string& name) {
  return fetch<PushButtonParam>(name, ePushButtonParam);
}
GroupParam* ParamSet::fetchGroupParam(const std::string& name) { return fetch<GroupParam>(name, eGroupParam); }
PageParam* ParamSet::fetchPageParam(const std::string& name) { return fetch<PageParam>(name, ePageParam); }

// Opens a host edit block under the given name; endEditBlock closes it. Nesting is not tracked on
// this side.
void ParamSet::beginEditBlock(const std::string& name) { check(suite().paramEditBegin(param_set_, name.c_str())); }
void ParamSet::endEditBlock() { check(suite().paramEditEnd(param_set_)); }

}  // namespace OFX
