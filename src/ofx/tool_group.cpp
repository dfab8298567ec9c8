#include "velmarin/ofx/tool_group.h"

#include <stdexcept>
#include <string>

#include "velmarin/ofx/param_helpers.h"

namespace velmarin::ofx {

namespace {

void set_labels(OFX::ParamDescriptor& param, const Labels& labels) {
  if (labels.label != nullptr) param.setLabels(labels.label, labels.short_label, labels.long_label);
}

void set_hint(OFX::ParamDescriptor& param, const char* hint) {
  if (hint != nullptr) param.setHint(hint);
}

void add_to_page(OFX::PageParamDescriptor* page, const OFX::ParamDescriptor& param) {
  if (page != nullptr) page->addChild(param);
}

const char* hint_or_empty(const char* hint) { return hint != nullptr ? hint : ""; }

// Choices must sit in a group; a row without one is a mistake in its table.
const OFX::GroupParamDescriptor& required_group(const ParamSpec& spec, const OFX::GroupParamDescriptor* group) {
  if (group == nullptr) throw std::invalid_argument(std::string("parameter ") + spec.name + " needs a defined group");
  return *group;
}

OFX::Param* fetch(OFX::ImageEffect& effect, const ParamSpec& spec) {
  switch (spec.kind) {
    case ParamKind::boolean: return effect.fetchBooleanParam(spec.name);
    case ParamKind::number: return effect.fetchDoubleParam(spec.name);
    case ParamKind::integer: return effect.fetchIntParam(spec.name);
    case ParamKind::choice: return effect.fetchChoiceParam(spec.name);
    case ParamKind::string_choice: return effect.fetchStrChoiceParam(spec.name);
    case ParamKind::hidden_string: return effect.fetchStringParam(spec.name);
    case ParamKind::group:
    case ParamKind::push_button: return nullptr;  // nothing to read; buttons are recognised by name
  }
  return nullptr;
}

}  // namespace

ToolGroupContext::ToolGroupContext(const GroupArgs& args, std::span<const ParamSpec> table)
    : EffectContext(args), table_(table), handles_(table.size(), nullptr) {
  if (effect_ == nullptr) return;
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (effect_->paramExists(table_[i].name)) handles_[i] = fetch(*effect_, table_[i]);
  }
}

OFX::Param* ToolGroupContext::find(std::string_view name) const {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (name == table_[i].name) return handles_[i];
  }
  return nullptr;
}

void ToolGroupContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  for (const ParamSpec& spec : table_) {
    if (is_present(spec)) describe_row(spec, page, desc);
  }
}

void ToolGroupContext::describe_row(const ParamSpec& spec, OFX::PageParamDescriptor* page,
                                    OFX::ImageEffectDescriptor& desc) {
  const auto* group =
      spec.parent != nullptr ? dynamic_cast<const OFX::GroupParamDescriptor*>(desc.getParamDescriptor(spec.parent))
                             : nullptr;
  const State& defaults = default_state();
  switch (spec.kind) {
    case ParamKind::group: {
      // Groups are shown by their children; they are not page children themselves.
      OFX::GroupParamDescriptor* param = desc.defineGroupParam(spec.name);
      set_labels(*param, spec.labels);
      set_hint(*param, spec.hint);
      if (spec.open == GroupOpen::open || spec.open == GroupOpen::closed) {
        param->setOpen(spec.open == GroupOpen::open);
      } else if (spec.open == GroupOpen::open_for_default_mask) {
        param->setOpen(default_enabled_mask_ == spec.open_mask);
      }
      if (group != nullptr) param->setParent(*group);
      break;
    }
    case ParamKind::boolean: {
      OFX::BooleanParamDescriptor* param = desc.defineBooleanParam(spec.name);
      set_labels(*param, spec.labels);
      set_hint(*param, spec.hint);
      param->setDefault((default_enabled_mask_ & spec.default_on_bits) != 0 ||
                        (spec.flag.read != nullptr && spec.flag.read(defaults)));
      param->setAnimates(false);
      param->setEvaluateOnChange(true);
      if (group != nullptr) param->setParent(*group);
      add_to_page(page, *param);
      break;
    }
    case ParamKind::number: {
      const NumberRange range = spec.number.range(defaults);
      define_double_param(desc, spec.name, spec.labels.label, hint_or_empty(spec.hint), page, group,
                          range.default_value, range.min, range.max, range.increment, true);
      break;
    }
    case ParamKind::integer: {
      const IntRange range = spec.integer.range(defaults);
      define_int_param(desc, spec.name, spec.labels.label, hint_or_empty(spec.hint), page, group, range.default_value,
                       range.min, range.max, true);
      break;
    }
    case ParamKind::choice: {
      OFX::ChoiceParamDescriptor* param =
          define_choice_param(desc, spec.name, spec.labels.label, hint_or_empty(spec.hint), page,
                              required_group(spec, group));
      for (const ChoiceOption& option : spec.options) param->appendOption(option.label);
      break;
    }
    case ParamKind::string_choice: {
      OFX::StrChoiceParamDescriptor* param =
          define_str_choice_param(desc, spec.name, spec.labels.label, hint_or_empty(spec.hint), page,
                                  required_group(spec, group));
      describe_options(spec, *param);
      break;
    }
    case ParamKind::hidden_string: {
      OFX::StringParamDescriptor* param = desc.defineStringParam(spec.name);
      param->setIsSecret(true);
      param->setIsPersistant(true);
      param->setAnimates(false);
      param->setDefault("");
      if (group != nullptr) param->setParent(*group);
      add_to_page(page, *param);
      break;
    }
    case ParamKind::push_button: {
      OFX::PushButtonParamDescriptor* param = desc.definePushButtonParam(spec.name);
      set_labels(*param, spec.labels);
      set_hint(*param, spec.hint);
      if (group != nullptr) param->setParent(*group);
      add_to_page(page, *param);
      break;
    }
  }
}

void ToolGroupContext::describe_options(const ParamSpec& spec, OFX::StrChoiceParamDescriptor& param) {
  for (const ChoiceOption& option : spec.options) param.appendOption(option.id, option.label);
  if (!spec.options.empty()) param.setDefault(spec.options.front().id);
}

State ToolGroupContext::update_state(State state, const OFX::RenderArguments& args) {
  for (std::size_t i = 0; i < table_.size(); ++i) read_row(table_[i], handles_[i], state, args.time);
  return state;
}

void ToolGroupContext::read_row(const ParamSpec& spec, OFX::Param* handle, State& state, double time) const {
  const bool now = spec.read == ReadAt::current;
  switch (spec.kind) {
    case ParamKind::number:
      if (spec.number.write == nullptr) return;
      if (auto* param = static_cast<OFX::DoubleParam*>(handle)) {
        spec.number.write(state, now ? param->getValue() : get_double_value_at(*param, time));
      } else if (spec.when_absent) {
        spec.number.write(state, *spec.when_absent);
      }
      return;
    case ParamKind::boolean:
      if (spec.flag.write == nullptr) return;
      if (auto* param = static_cast<OFX::BooleanParam*>(handle)) {
        spec.flag.write(state, now ? get_bool_value(*param) : get_bool_value_at(*param, time));
      } else if (spec.when_absent) {
        spec.flag.write(state, *spec.when_absent != 0.0);
      }
      return;
    case ParamKind::integer:
    case ParamKind::choice:
      if (spec.integer.write == nullptr) return;
      if (handle != nullptr) {
        int value = 0;
        if (spec.kind == ParamKind::integer) {
          auto* param = static_cast<OFX::IntParam*>(handle);
          value = now ? param->getValue() : get_int_value_at(*param, time);
        } else {
          auto* param = static_cast<OFX::ChoiceParam*>(handle);
          value = now ? param->getValue() : get_int_value_at(*param, time);
        }
        spec.integer.write(state, value);
      } else if (spec.when_absent) {
        spec.integer.write(state, static_cast<int>(*spec.when_absent));
      }
      return;
    case ParamKind::group:
    case ParamKind::string_choice:
    case ParamKind::hidden_string:
    case ParamKind::push_button:
      return;  // read by the group's own code where it needs them
  }
}

State ToolGroupContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const ParamSpec& spec = table_[i];
    if (!spec.off_on_disable || spec.flag.write == nullptr) continue;
    if (auto* param = static_cast<OFX::BooleanParam*>(handles_[i])) param->setValue(false);
    spec.flag.write(state, false);
  }
  return state;
}

}  // namespace velmarin::ofx
