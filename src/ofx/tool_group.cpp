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

const char* hint_or_empty(const char* hint) { return hint != nullptr ? hint : ""; }

// Choices must sit in a group; a row without one is a mistake in its table.
const OFX::GroupParamDescriptor& required_group(const ParamRow& row, const OFX::GroupParamDescriptor* group) {
  if (group == nullptr) throw std::invalid_argument(std::string("parameter ") + row.name + " needs a defined group");
  return *group;
}

OFX::Param* fetch(OFX::ImageEffect& effect, const ParamRow& row) {
  switch (row.kind) {
    case ParamKind::boolean: return effect.fetchBooleanParam(row.name);
    case ParamKind::number: return effect.fetchDoubleParam(row.name);
    case ParamKind::integer: return effect.fetchIntParam(row.name);
    case ParamKind::choice: return effect.fetchChoiceParam(row.name);
    case ParamKind::string_choice: return effect.fetchStrChoiceParam(row.name);
    case ParamKind::hidden_string: return effect.fetchStringParam(row.name);
    case ParamKind::group:
    case ParamKind::push_button: return nullptr;  // nothing to read; buttons are recognised by name
  }
  return nullptr;
}

}  // namespace

ToolGroupContext::ToolGroupContext(const GroupArgs& args, std::span<const ParamRow> table)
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
  for (const ParamRow& row : table_) {
    if (is_present(row)) describe_row(row, page, desc);
  }
}

void ToolGroupContext::describe_row(const ParamRow& row, OFX::PageParamDescriptor* page,
                                    OFX::ImageEffectDescriptor& desc) {
  const auto* group =
      row.parent != nullptr ? dynamic_cast<const OFX::GroupParamDescriptor*>(desc.getParamDescriptor(row.parent))
                             : nullptr;
  const State& defaults = default_state();
  switch (row.kind) {
    case ParamKind::group: {
      // Groups are shown by their children; they are not page children themselves.
      OFX::GroupParamDescriptor* param = desc.defineGroupParam(row.name);
      set_labels(*param, row.labels);
      set_hint(*param, row.hint);
      if (row.open == GroupOpen::open || row.open == GroupOpen::closed) {
        param->setOpen(row.open == GroupOpen::open);
      } else if (row.open == GroupOpen::open_for_default_mask) {
        param->setOpen(default_enabled_mask_ == row.open_mask);
      }
      if (group != nullptr) param->setParent(*group);
      break;
    }
    case ParamKind::boolean: {
      OFX::BooleanParamDescriptor* param = desc.defineBooleanParam(row.name);
      set_labels(*param, row.labels);
      set_hint(*param, row.hint);
      param->setDefault((default_enabled_mask_ & row.default_on_bits) != 0 ||
                        (row.flag.read != nullptr && row.flag.read(defaults)));
      param->setAnimates(false);
      param->setEvaluateOnChange(true);
      if (group != nullptr) param->setParent(*group);
      add_to_page(page, *param);
      break;
    }
    case ParamKind::number: {
      const NumberRange range = row.number.range(defaults);
      define_double_param(desc, row.name, row.labels.label, hint_or_empty(row.hint), page, group,
                          range.default_value, range.min, range.max, range.increment, true);
      break;
    }
    case ParamKind::integer: {
      const IntRange range = row.integer.range(defaults);
      define_int_param(desc, row.name, row.labels.label, hint_or_empty(row.hint), page, group, range.default_value,
                       range.min, range.max, true);
      break;
    }
    case ParamKind::choice: {
      OFX::ChoiceParamDescriptor* param =
          define_choice_param(desc, row.name, row.labels.label, hint_or_empty(row.hint), page,
                              required_group(row, group));
      for (const ChoiceOption& option : row.options) param->appendOption(option.label);
      break;
    }
    case ParamKind::string_choice: {
      OFX::StrChoiceParamDescriptor* param =
          define_str_choice_param(desc, row.name, row.labels.label, hint_or_empty(row.hint), page,
                                  required_group(row, group));
      describe_options(row, *param);
      break;
    }
    case ParamKind::hidden_string: {
      OFX::StringParamDescriptor* param = desc.defineStringParam(row.name);
      param->setIsSecret(true);
      param->setIsPersistant(true);
      param->setAnimates(false);
      param->setDefault("");
      if (group != nullptr) param->setParent(*group);
      add_to_page(page, *param);
      break;
    }
    case ParamKind::push_button: {
      OFX::PushButtonParamDescriptor* param = desc.definePushButtonParam(row.name);
      set_labels(*param, row.labels);
      set_hint(*param, row.hint);
      if (group != nullptr) param->setParent(*group);
      add_to_page(page, *param);
      break;
    }
  }
}

void ToolGroupContext::describe_options(const ParamRow& row, OFX::StrChoiceParamDescriptor& param) {
  for (const ChoiceOption& option : row.options) param.appendOption(option.id, option.label);
  if (!row.options.empty()) param.setDefault(row.options.front().id);
}

State ToolGroupContext::update_state(State state, const OFX::RenderArguments& args) {
  for (std::size_t i = 0; i < table_.size(); ++i) read_row(table_[i], handles_[i], state, args.time);
  return state;
}

void ToolGroupContext::read_row(const ParamRow& row, OFX::Param* handle, State& state, double time) const {
  const bool now = row.read == ReadAt::current;
  switch (row.kind) {
    case ParamKind::number:
      if (row.number.write == nullptr) return;
      if (auto* param = static_cast<OFX::DoubleParam*>(handle)) {
        row.number.write(state, now ? param->getValue() : get_double_value_at(*param, time));
      } else if (row.when_absent) {
        row.number.write(state, *row.when_absent);
      }
      return;
    case ParamKind::boolean:
      if (row.flag.write == nullptr) return;
      if (auto* param = static_cast<OFX::BooleanParam*>(handle)) {
        row.flag.write(state, now ? get_bool_value(*param) : get_bool_value_at(*param, time));
      } else if (row.when_absent) {
        row.flag.write(state, *row.when_absent != 0.0);
      }
      return;
    case ParamKind::integer:
    case ParamKind::choice:
      if (row.integer.write == nullptr) return;
      if (handle != nullptr) {
        int value = 0;
        if (row.kind == ParamKind::integer) {
          auto* param = static_cast<OFX::IntParam*>(handle);
          value = now ? param->getValue() : get_int_value_at(*param, time);
        } else {
          auto* param = static_cast<OFX::ChoiceParam*>(handle);
          value = now ? param->getValue() : get_int_value_at(*param, time);
        }
        row.integer.write(state, value);
      } else if (row.when_absent) {
        row.integer.write(state, static_cast<int>(*row.when_absent));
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
    const ParamRow& row = table_[i];
    if (!row.off_on_disable || row.flag.write == nullptr) continue;
    if (auto* param = static_cast<OFX::BooleanParam*>(handles_[i])) param->setValue(false);
    row.flag.write(state, false);
  }
  return state;
}

}  // namespace velmarin::ofx
