#include "velmarin/ofx/param_helpers.h"

#include "ofx/support/exceptions.h"

namespace velmarin::ofx {

namespace {

template <class Descriptor>
Descriptor* labelled(Descriptor* param, const std::string& label, const std::string& hint) {
  param->setLabels(label, label, label);
  param->setHint(hint);
  return param;
}

}  // namespace

void add_to_page(OFX::PageParamDescriptor* page, const OFX::ParamDescriptor& param) {
  if (page != nullptr) page->addChild(param);
}

OFX::StrChoiceParamDescriptor* define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                       const std::string& label, const std::string& hint,
                                                       OFX::PageParamDescriptor* page,
                                                       const OFX::GroupParamDescriptor& group) {
  // A host older than string choices refuses the type with a suite error,
  // which the factory's describe action turns into a message to the user.
  OFX::StrChoiceParamDescriptor* param = desc.defineStrChoiceParam(name);
  param->setAnimates(false);
  param->setEvaluateOnChange(true);
  labelled(param, label, hint);
  param->setScriptName(name);
  param->setParent(group);
  // Saved with the project: a string choice is stored by its option id, which
  // stays valid whatever the option list holds next time, and without it a
  // reopened project would lose the footage's colour stream.
  param->setIsPersistant(true);
  add_to_page(page, *param);
  return param;
}

OFX::ChoiceParamDescriptor* define_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page,
                                                const OFX::GroupParamDescriptor& group) {
  OFX::ChoiceParamDescriptor* param = desc.defineChoiceParam(name);
  param->setAnimates(true);
  param->setEvaluateOnChange(true);
  labelled(param, label, hint);
  param->setParent(group);
  // Saved with the project by index: every integer choice offers a fixed
  // list, so the index names the same option when the project is reopened.
  param->setIsPersistant(true);
  param->setDefault(0);
  add_to_page(page, *param);
  return param;
}

OFX::DoubleParamDescriptor* define_double_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group,
                                                double default_value, double min, double max, double increment,
                                                bool evaluate_on_change) {
  OFX::DoubleParamDescriptor* param = labelled(desc.defineDoubleParam(name), label, hint);
  param->setDefault(default_value);
  param->setRange(min, max);
  param->setIncrement(increment);
  param->setDisplayRange(min, max);
  param->setDoubleType(OFX::eDoubleTypeScale);
  param->setEvaluateOnChange(evaluate_on_change);
  if (group != nullptr) param->setParent(*group);
  add_to_page(page, *param);
  return param;
}

OFX::IntParamDescriptor* define_int_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group,
                                          int default_value, int min, int max, bool evaluate_on_change) {
  OFX::IntParamDescriptor* param = labelled(desc.defineIntParam(name), label, hint);
  param->setDefault(default_value);
  param->setRange(min, max);
  param->setDisplayRange(min, max);
  param->setEvaluateOnChange(evaluate_on_change);
  if (group != nullptr) param->setParent(*group);
  add_to_page(page, *param);
  return param;
}

bool get_bool_value(const OFX::BooleanParam& param) { return param.getValue(); }
bool get_bool_value_at(const OFX::BooleanParam& param, double time) { return param.getValueAtTime(time); }
double get_double_value_at(const OFX::DoubleParam& param, double time) { return param.getValueAtTime(time); }
int get_int_value_at(const OFX::IntParam& param, double time) { return param.getValueAtTime(time); }
int get_int_value_at(const OFX::ChoiceParam& param, double time) { return param.getValueAtTime(time); }

void delete_all_keys(OFX::ValueParam& param) {
  if (!param.getCanAnimate()) return;
  try {
    param.deleteAllKeys();
  } catch (const OFX::Exception::Suite&) {
    // Nothing deleted: the values set next apply over the keys the host keeps.
  }
}

unsigned int key_count(const OFX::ValueParam& param) {
  if (!param.getCanAnimate()) return 0;
  try {
    return param.getNumKeys();
  } catch (const OFX::Exception::Suite&) {
    return 0;
  }
}

}  // namespace velmarin::ofx
