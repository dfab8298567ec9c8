#include "velmarin/ofx/preset_group.h"

#include <string>

#include "velmarin/ofx/param_helpers.h"

namespace velmarin::ofx {

namespace {

// Rows whose field a chosen preset gives.
bool given_by_preset(const ParamRow& row) { return row.preset_controlled || row.custom_only; }
// Rows that are written only with a preset or under "custom": those above and
// the amount read on top of a preset.
bool needs_a_choice(const ParamRow& row) { return given_by_preset(row) || row.preset_fed; }

}  // namespace

PresetGroupContext::PresetGroupContext(const GroupArgs& args, std::span<const ParamRow> table, PresetNames names,
                                       std::shared_ptr<const PresetList> presets)
    : ToolGroupContext(args, table), names_(names), presets_(std::move(presets)) {
  if (effect_ == nullptr) return;
  fill_selector();
  update_visibility();
}

void PresetGroupContext::describe_options(const ParamRow& row, OFX::StrChoiceParamDescriptor& param) {
  if (row.name != nullptr && std::string_view(row.name) == names_.selector) return;
  ToolGroupContext::describe_options(row, param);
}

void PresetGroupContext::fill_selector() {
  auto* selector = param<OFX::StrChoiceParam>(names_.selector);
  if (selector == nullptr) return;
  delete_all_keys(*selector);
  if (selector->getNOptions() > 0) selector->resetOptions();
  // "Custom" is always there, so the controls can always be reached.
  selector->appendOption(std::string(kCustomPresetId), "Custom");
  for (std::size_t i = 0; i < presets_->size(); ++i) selector->appendOption(presets_->id(i), presets_->name(i));
  const std::string& default_id = presets_->default_id();
  selector->setDefault(default_id);

  // The fed rows default to the default preset's values.
  const std::size_t default_position = presets_->position(default_id);
  if (default_position < presets_->size()) {
    const State preset = state_with(default_position);
    for (std::size_t i = 0; i < rows().size(); ++i) {
      const ParamRow& row = rows()[i];
      if ((row.preset_fed || row.preset_controlled) && row.default_from_preset) give(i, preset, Give::as_default);
    }
  }

  std::string value = selector->getValue();
  auto* base = param<OFX::StringParam>(names_.base);
  if (value.empty()) {
    // A new instance starts on the default, whose values the controls hold.
    value = default_id;
    selector->setValue(value);
    if (base != nullptr && base->getValue().empty() && default_position < presets_->size()) base->setValue(value);
  } else if (value != kCustomPresetId && presets_->position(value) >= presets_->size()) {
    // A saved preset no longer offered: the controls hold its values.
    selector->setValue(std::string(kCustomPresetId));
  }
}

void PresetGroupContext::update_visibility() {
  auto* selector = param<OFX::StrChoiceParam>(names_.selector);
  if (selector == nullptr) return;
  const bool hidden = selector->getValue() != kCustomPresetId;
  for (std::size_t i = 0; i < rows().size(); ++i) {
    const ParamRow& row = rows()[i];
    if ((row.preset_controlled || row.preset_hidden) && handle(i) != nullptr) handle(i)->setIsSecret(hidden);
  }
}

void PresetGroupContext::load_preset(std::size_t position) {
  const State preset = state_with(position);
  for (std::size_t i = 0; i < rows().size(); ++i) {
    const ParamRow& row = rows()[i];
    if (!row.preset_fed && !row.preset_controlled) continue;
    if (row.preset_controlled) {
      if (auto* value = dynamic_cast<OFX::ValueParam*>(handle(i))) delete_all_keys(*value);
    }
    give(i, preset, Give::as_value);
  }
  if (auto* base = param<OFX::StringParam>(names_.base)) base->setValue(presets_->id(position));
}

void PresetGroupContext::apply(std::size_t position, State& state) const {
  presets_->apply(position, state);
  bound_fields(state);
}

State PresetGroupContext::state_with(std::size_t position) const {
  State state = default_state();
  apply(position, state);
  return state;
}

void PresetGroupContext::give(std::size_t index, const State& preset, Give how) {
  const ParamRow& row = rows()[index];
  const bool as_default = how == Give::as_default;
  const auto set = [as_default](auto& param, auto value) {
    if (as_default) {
      param.setDefault(value);
    } else {
      param.setValue(value);
    }
  };
  switch (row.kind) {
    case ParamKind::number:
      if (auto* p = dynamic_cast<OFX::DoubleParam*>(handle(index)); p != nullptr && row.number.range != nullptr) {
        set(*p, row.number.range(preset).default_value);
      }
      return;
    case ParamKind::integer:
      if (auto* p = dynamic_cast<OFX::IntParam*>(handle(index)); p != nullptr && row.integer.range != nullptr) {
        set(*p, row.integer.range(preset).default_value);
      }
      return;
    case ParamKind::choice:
      // A preset may hold a value the list does not offer: its default is shown.
      if (auto* p = dynamic_cast<OFX::ChoiceParam*>(handle(index)); p != nullptr && row.integer.range != nullptr) {
        set(*p, choice_position(row, preset));
      }
      return;
    case ParamKind::boolean:
      if (auto* p = dynamic_cast<OFX::BooleanParam*>(handle(index)); p != nullptr && row.flag.read != nullptr) {
        set(*p, row.flag.read(preset) != row.inverted);
      }
      return;
    case ParamKind::group:
    case ParamKind::string_choice:
    case ParamKind::hidden_string:
    case ParamKind::push_button:
    case ParamKind::point:
      return;  // no preset feeds these
  }
}

PresetGroupContext::Selection PresetGroupContext::selected(double time) const {
  auto* selector = param<OFX::StrChoiceParam>(names_.selector);
  if (selector == nullptr) return {presets_->size(), true};
  std::string value = selector->getValueAtTime(time);
  // An empty selection takes the default.
  if (value.empty()) value = presets_->default_id();
  const std::size_t position = presets_->position(value);
  return {position, position == presets_->size() && value == kCustomPresetId};
}

State PresetGroupContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (args.reason != OFX::eChangeUserEdit) return state;
  update_visibility();
  if (name != names_.selector) return state;
  const std::size_t position = selected(args.time).position;
  if (position < presets_->size()) load_preset(position);
  return state;
}

State PresetGroupContext::update_state(State state, const OFX::RenderArguments& args) {
  const Selection selection = selected(args.time);
  if (selection.position < presets_->size()) {
    apply(selection.position, state);
    read_rows(state, args.time, &given_by_preset);
  } else if (selection.custom) {
    // The fields no row feeds come from the base preset, so a reopened
    // project renders as it was saved.
    auto* base = param<OFX::StringParam>(names_.base);
    apply(base != nullptr ? presets_->position(base->getValue()) : presets_->size(), state);
    prepare_custom(state);
    read_rows(state, args.time);
  } else {
    // No preset to take the fields from, and the controls are hidden: what
    // came in stands.
    read_rows(state, args.time, feeds_without_preset() ? &given_by_preset : &needs_a_choice);
  }
  // A project that used one of the presets finds it gone: say why, for as
  // long as the tool works without it. A tool that is off misses nothing.
  if (presets_->tool_on(state)) {
    update_warning_ = presets_->load_warning();
  } else {
    update_warning_.clear();
  }
  return state;
}

}  // namespace velmarin::ofx
