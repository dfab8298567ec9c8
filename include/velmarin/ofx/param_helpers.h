#pragma once
// The few calls with which every tool group defines its parameters and reads
// their values. A definition sets the one label as label, short and long
// label, and adds the parameter to the page when a page is given.

#include <string>

#include "ofx/support/image_effect.h"
#include "ofx/support/params.h"

namespace velmarin::ofx {

// Adds the parameter to the page, when a page is given.
void add_to_page(OFX::PageParamDescriptor* page, const OFX::ParamDescriptor& param);

// Not animated, evaluated on change, script name = name, persistent (stored
// by option id). The caller adds the options and the default.
OFX::StrChoiceParamDescriptor* define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                       const std::string& label, const std::string& hint,
                                                       OFX::PageParamDescriptor* page,
                                                       const OFX::GroupParamDescriptor& group);

// Animated, evaluated on change, persistent (stored by index: its options
// are a fixed list), default index 0. The caller adds the options.
OFX::ChoiceParamDescriptor* define_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor& group);

// Range and display range both [min, max]; double type scale. `group` may be null.
OFX::DoubleParamDescriptor* define_double_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group,
                                                double default_value, double min, double max, double increment,
                                                bool evaluate_on_change);

// Range and display range both [min, max]. `group` may be null.
OFX::IntParamDescriptor* define_int_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group,
                                          int default_value, int min, int max, bool evaluate_on_change);

// Values through the host's parameter suite; a failing host status is thrown.
bool get_bool_value(const OFX::BooleanParam& param);
bool get_bool_value_at(const OFX::BooleanParam& param, double time);
double get_double_value_at(const OFX::DoubleParam& param, double time);
int get_int_value_at(const OFX::IntParam& param, double time);
int get_int_value_at(const OFX::ChoiceParam& param, double time);

// Deletes every animation key of the parameter. A parameter that cannot
// animate has none, so the host is not asked; a host that refuses (one
// without keyframe functions answers kOfxStatErrMissingHostFeature) has none
// this plug-in could delete. Neither is a failure.
void delete_all_keys(OFX::ValueParam& param);

// The parameter's animation keys: 0 for one that cannot animate, and for a
// host that cannot count them (one without keyframe functions has none).
unsigned int key_count(const OFX::ValueParam& param);

}  // namespace velmarin::ofx
