#pragma once
// Parameter descriptors (describe time) and parameter instances (instance
// time), and the two sets that own them.
//
// Value getters and setters pass values in the exact C types the parameter
// suite expects; a failing host status is thrown (see exceptions.h).

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ofx/ofx_param.h"
#include "ofx/support/enums.h"
#include "ofx/support/property_set.h"

namespace OFX {

class GroupParamDescriptor;
class PageParamDescriptor;

// ---------------------------------------------------------------- descriptors

// The hint with one more "<text>: <label>" line; `labelled` says whether an
// option line was added before, and is set. The first line follows an empty one.
std::string labelled_hint(std::string hint, const std::string& text, const std::string& label, bool& labelled);

class ParamDescriptor {
 public:
  ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props);
  virtual ~ParamDescriptor() = default;
  ParamDescriptor(const ParamDescriptor&) = delete;
  ParamDescriptor& operator=(const ParamDescriptor&) = delete;

  const std::string& getName() const { return name_; }
  ParamTypeEnum getType() const { return type_; }
  PropertySet& getPropertySet() { return props_; }

  void setLabel(const std::string& label);
  void setShortLabel(const std::string& label);
  void setLongLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setHint(const std::string& hint);
  std::string getHint() const;
  void setScriptName(const std::string& name);
  void setIsSecret(bool secret);
  void setEnabled(bool enabled);
  void setParent(const ParamDescriptor& group);

 protected:
  std::string name_;
  ParamTypeEnum type_;
  PropertySet props_;
};

class ValueParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void setAnimates(bool animates);
  // The standard's spelling: whether the host saves the value with the project.
  void setIsPersistant(bool persistent);
  void setEvaluateOnChange(bool evaluate);
  void setCanUndo(bool canUndo);
};

class IntParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(int value);
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
};

class BaseDoubleParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setIncrement(double increment);
  void setDigits(int digits);
  void setDoubleType(DoubleTypeEnum type);
  void setDefaultCoordinateSystem(CoordinateSystemEnum system);
};

class DoubleParamDescriptor : public BaseDoubleParamDescriptor {
 public:
  using BaseDoubleParamDescriptor::BaseDoubleParamDescriptor;
  void setDefault(double value);
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
};

class Double2DParamDescriptor : public BaseDoubleParamDescriptor {
 public:
  using BaseDoubleParamDescriptor::BaseDoubleParamDescriptor;
  void setDefault(double x, double y);
  void setRange(double xMin, double yMin, double xMax, double yMax);
  void setDisplayRange(double xMin, double yMin, double xMax, double yMax);
  void setDimensionLabels(const std::string& x, const std::string& y);
  // Asks the host to draw its own position handle; ignored by hosts that lack it.
  void setUseHostOverlayHandle(bool use);
};

class BooleanParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(bool value);
};

class ChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(int index);
  // A non-empty label adds the line "<text>: <label>" to the hint; the first
  // such line is set off from the hint by an empty line.
  void appendOption(const std::string& text, const std::string& label = "");
  int getNOptions() const;
  void resetOptions();

 private:
  bool labelled_ = false;
};

// String-valued choice (OFX 1.5): the value is the option's enum string, so
// stored projects survive a change of the option order.
class StrChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(const std::string& enumValue);
  void appendOption(const std::string& enumValue, const std::string& text);
  int getNOptions() const;
  void resetOptions();
};

class StringParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(const std::string& value);
  void setStringType(StringTypeEnum type);
};

class PushButtonParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
};

class GroupParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void setOpen(bool open);
};

class PageParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  // Appends a parameter to the page's child list.
  void addChild(const ParamDescriptor& param);
};

// The parameters being defined on an effect descriptor.
class ParamSetDescriptor {
 public:
  ParamSetDescriptor() = default;
  virtual ~ParamSetDescriptor();
  ParamSetDescriptor(const ParamSetDescriptor&) = delete;
  ParamSetDescriptor& operator=(const ParamSetDescriptor&) = delete;

  // Defining a name twice with one type returns the first descriptor; with
  // another type it throws Exception::TypeRequest.
  IntParamDescriptor* defineIntParam(const std::string& name);
  DoubleParamDescriptor* defineDoubleParam(const std::string& name);
  Double2DParamDescriptor* defineDouble2DParam(const std::string& name);
  BooleanParamDescriptor* defineBooleanParam(const std::string& name);
  ChoiceParamDescriptor* defineChoiceParam(const std::string& name);
  StrChoiceParamDescriptor* defineStrChoiceParam(const std::string& name);
  StringParamDescriptor* defineStringParam(const std::string& name);
  PushButtonParamDescriptor* definePushButtonParam(const std::string& name);
  GroupParamDescriptor* defineGroupParam(const std::string& name);
  PageParamDescriptor* definePageParam(const std::string& name);

  // The descriptor defined under that name, or null.
  ParamDescriptor* getParamDescriptor(const std::string& name) const;

 protected:
  void setParamSetHandle(OfxParamSetHandle handle) { param_set_ = handle; }

 private:
  template <class T>
  T* define(const std::string& name, ParamTypeEnum type);

  OfxParamSetHandle param_set_ = nullptr;
  std::map<std::string, std::unique_ptr<ParamDescriptor>> params_;
};

// ------------------------------------------------------------------ instances

class ParamSet;

class Param {
 public:
  Param(const ParamSet* owner, const std::string& name, ParamTypeEnum type, OfxParamHandle handle);
  virtual ~Param() = default;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  const std::string& getName() const { return name_; }
  ParamTypeEnum getType() const { return type_; }
  OfxParamHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }
  const PropertySet& getPropertySet() const { return props_; }

  std::string getLabel() const;
  std::string getHint() const;
  std::string getParentName() const;
  void setLabel(const std::string& label);
  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setHint(const std::string& hint);
  bool getIsSecret() const;
  void setIsSecret(bool secret);
  bool getIsEnable() const;
  void setEnabled(bool enabled);

 protected:
  const ParamSet* owner_;
  std::string name_;
  ParamTypeEnum type_;
  OfxParamHandle handle_;
  PropertySet props_;
};

class ValueParam : public Param {
 public:
  using Param::Param;
  bool getIsAnimating() const;
  // Whether the parameter may animate at all; true when the host does not say,
  // which is OFX's default.
  bool getCanAnimate() const;
  bool getEvaluateOnChange() const;
  void setEvaluateOnChange(bool evaluate);
  unsigned int getNumKeys() const;
  double getKeyTime(unsigned int nthKey) const;
  void deleteKeyAtTime(double time);
  void deleteAllKeys();
};

class IntParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  int getValue() const;
  int getValueAtTime(double time) const;
  void setValue(int value);
  void setValueAtTime(double time, int value);
  int getDefault() const;
  void setDefault(int value);
  void getRange(int& min, int& max) const;
  void setRange(int min, int max);
  void setDisplayRange(int min, int max);
};

class DoubleParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  double getValue() const;
  double getValueAtTime(double time) const;
  void setValue(double value);
  void setValueAtTime(double time, double value);
  double getDefault() const;
  void setDefault(double value);
  void getRange(double& min, double& max) const;
  void setRange(double min, double max);
  void setDisplayRange(double min, double max);
};

class Double2DParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  OfxPointD getValue() const;
  void getValue(double& x, double& y) const;
  OfxPointD getValueAtTime(double time) const;
  void getValueAtTime(double time, double& x, double& y) const;
  void setValue(double x, double y);
  void setValueAtTime(double time, double x, double y);
  OfxPointD getDefault() const;
  void setDefault(double x, double y);
  // Whether the host could draw its own handle for this parameter; false when
  // the host does not say.
  bool getHasHostOverlayHandle() const;
  // Whether the plug-in asked the host to draw that handle; false when the
  // host does not say. A host draws its handle only when both hold.
  bool getUseHostOverlayHandle() const;
};

class BooleanParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  bool getValue() const;
  bool getValueAtTime(double time) const;
  void setValue(bool value);
  void setValueAtTime(double time, bool value);
  bool getDefault() const;
  void setDefault(bool value);
};

class ChoiceParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  int getValue() const;
  int getValueAtTime(double time) const;
  void setValue(int index);
  void setValueAtTime(double time, int index);
  int getDefault() const;
  void setDefault(int index);
  int getNOptions() const;
  std::string getOption(int index) const;
  // As the descriptor's: a non-empty label adds "<text>: <label>" to the hint,
  // the first such line after an empty line.
  void appendOption(const std::string& text, const std::string& label = "");
  void resetOptions();

 private:
  bool labelled_ = false;
};

class StrChoiceParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  std::string getValue() const;
  std::string getValueAtTime(double time) const;
  void setValue(const std::string& enumValue);
  void setValueAtTime(double time, const std::string& enumValue);
  std::string getDefault() const;
  void setDefault(const std::string& enumValue);
  int getNOptions() const;
  // The option's display text and its enum string.
  std::string getOption(int index) const;
  std::string getEnum(int index) const;
  // The index of an enum string, or -1.
  int getIndexOfEnum(const std::string& enumValue) const;
  void appendOption(const std::string& enumValue, const std::string& text);
  void resetOptions();
};

class StringParam : public ValueParam {
 public:
  using ValueParam::ValueParam;
  std::string getValue() const;
  void getValue(std::string& value) const;
  std::string getValueAtTime(double time) const;
  void setValue(const std::string& value);
  void setValueAtTime(double time, const std::string& value);
  std::string getDefault() const;
  void setDefault(const std::string& value);
};

class PushButtonParam : public Param {
 public:
  using Param::Param;
};

class GroupParam : public Param {
 public:
  using Param::Param;
  bool getIsOpen() const;
};

class PageParam : public Param {
 public:
  using Param::Param;
};

// The parameters of an effect instance. Fetched parameters are owned by the
// set and live as long as it does; fetching a name twice returns one object.
class ParamSet {
 public:
  ParamSet() = default;
  virtual ~ParamSet();
  ParamSet(const ParamSet&) = delete;
  ParamSet& operator=(const ParamSet&) = delete;

  OfxParamSetHandle getParamSetHandle() const { return param_set_; }

  bool paramExists(const std::string& name) const;
  // The parameter's type; throws Exception::Suite when it does not exist.
  ParamTypeEnum getParamType(const std::string& name) const;

  // Throws Exception::Suite (kOfxStatErrUnknown) for a missing name and
  // Exception::TypeRequest for another type.
  IntParam* fetchIntParam(const std::string& name);
  DoubleParam* fetchDoubleParam(const std::string& name);
  Double2DParam* fetchDouble2DParam(const std::string& name);
  BooleanParam* fetchBooleanParam(const std::string& name);
  ChoiceParam* fetchChoiceParam(const std::string& name);
  StrChoiceParam* fetchStrChoiceParam(const std::string& name);
  StringParam* fetchStringParam(const std::string& name);
  PushButtonParam* fetchPushButtonParam(const std::string& name);
  GroupParam* fetchGroupParam(const std::string& name);
  PageParam* fetchPageParam(const std::string& name);

  // Groups the parameter changes until endEditBlock into one undo step.
  void beginEditBlock(const std::string& name);
  void endEditBlock();

 protected:
  void setParamSetHandle(OfxParamSetHandle handle) { param_set_ = handle; }

 private:
  template <class T>
  T* fetch(const std::string& name, ParamTypeEnum type);

  OfxParamSetHandle param_set_ = nullptr;
  mutable std::mutex fetched_mutex_;  // guards fetched_: parameters may be fetched from any host thread
  std::map<std::string, std::unique_ptr<Param>> fetched_;
};

}  // namespace OFX
