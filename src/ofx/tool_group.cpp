/*
 * A table-driven parameter layer: each ParamRow names one host parameter and ties it to a State
 * field through range, read and write function pointers. ToolGroupContext walks its table at
 * describe time to define each present row, taking defaults from default_state() and the default
 * enabled mask. On construction it fetches one handle per live, fetched row into handles_, which
 * runs parallel to table_ by index. At render time read_row turns each written row's host value
 * into a State field, held to the row's range. The free bounded and truncated helpers hold values
 * to ranges and replace NaN.
 */
#include "velmarin/ofx/tool_group.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "velmarin/ofx/param_helpers.h"

namespace velmarin::ofx {

namespace {

// Only the labels a row gives: a point may carry a label alone.
void set_labels(OFX::ParamDescriptor& param, const Labels& labels) {
  // A null field leaves the host's own label in place.
  if (labels.label != nullptr) param.setLabel(labels.label);
  if (labels.short_label != nullptr) param.setShortLabel(labels.short_label);
  if (labels.long_label != nullptr) param.setLongLabel(labels.long_label);
}

void set_hint(OFX::ParamDescriptor& param, const char* hint) {
  if (hint != nullptr) param.setHint(hint);
}

// For the define helpers, which take a string where a row may have no hint.
const char* hint_or_empty(const char* hint) { return hint != nullptr ? hint : ""; }

// Choices must sit in a group; a row without one is a mistake in its table.
const OFX::GroupParamDescriptor& required_group(const ParamRow& row, const OFX::GroupParamDescriptor* group) {
  // Thrown at describe time, so a bad row is caught when the plugin is described.
  if (group == nullptr) throw std::invalid_argument(std::string("parameter ") + row.name + " needs a defined group");
  return *group;
}

// What the row says beyond its kind's defaults: animation where it departs
// from the kind's, and evaluate-on-change off.
void apply_value_flags(const ParamRow& row, OFX::ValueParamDescriptor& param) {
  // Animation::kind_default leaves the descriptor's setting untouched.
  if (row.animates == Animation::animated) param.setAnimates(true);
  if (row.animates == Animation::not_animated) param.setAnimates(false);
  // Only false is set here; true leaves what the kind or the define helper chose.
  if (!row.evaluate_on_change) param.setEvaluateOnChange(false);
}

// The handle's concrete type follows row.kind, and read_row casts it back by the same kind, so a
// row's kind must match how its parameter was defined.
OFX::Param* fetch(OFX::ImageEffect& effect, const ParamRow& row) {
  switch (row.kind) {
    case ParamKind::boolean: return effect.fetchBooleanParam(row.name);
    case ParamKind::number: return effect.fetchDoubleParam(row.name);
    case ParamKind::integer: return effect.fetchIntParam(row.name);
    case ParamKind::choice: return effect.fetchChoiceParam(row.name);
    case ParamKind::string_choice: return effect.fetchStrChoiceParam(row.name);
    case ParamKind::hidden_string: return effect.fetchStringParam(row.name);
    case ParamKind::point: return effect.fetchDouble2DParam(row.name);
    case ParamKind::group:
    case ParamKind::push_button: return nullptr;  // nothing to read; buttons are recognised by name
  }
  return nullptr;
}

int option_count(const ParamRow& row) { return static_cast<int>(row.options.size()); }

// The position a choice starts at: that of the default State's id (or, for a
// choice without ids, the default State's value); the first when the list lacks it.
int default_position(const ParamRow& row, const State& defaults) {
  // Examples: option_ids {3, 7, 9} with a default of 7 give position 1, and a default of 5 gives
  // 0; with no ids and four options, a default of 2 gives 2 and 4 gives 0.
  if (row.integer.range == nullptr) return 0;
  const int value = row.integer.range(defaults).default_value;
  if (row.option_ids.empty()) return value >= 0 && value < option_count(row) ? value : 0;
  for (std::size_t i = 0; i < row.option_ids.size(); ++i) {
    if (row.option_ids[i] == value) return static_cast<int>(i);
  }
  return 0;
}

// The id written for a position the host gave. Hosts may hand back any integer
// (a project from a build with more options, a damaged file): a position
// outside the list is read as the default.
int choice_id(const ParamRow& row, int position) {
  // With four options, positions -1 and 12 both become the default's position before the id
  // lookup.
  if (position < 0 || position >= option_count(row)) position = default_position(row, default_state());
  if (row.option_ids.empty()) return position;
  // When option_ids is shorter than the options, a position beyond the ids is written as itself.
  return static_cast<std::size_t>(position) < row.option_ids.size() ? row.option_ids[static_cast<std::size_t>(position)]
                                                                    : position;
}

// A float field takes any finite double but no more: beyond, it would hold
// an infinity, which no stage or State document accepts.
constexpr double kFloatLimit = std::numeric_limits<float>::max();

// Clamps to ±FLT_MAX but does not change NaN; the point helper replaces NaN before calling this.
double within_float(double value) { return std::clamp(value, -kFloatLimit, kFloatLimit); }

}  // namespace

double bounded(const NumberRange& range, double value) {
  // NaN becomes the range's default, which is returned as is; infinities are clamped to the nearer
  // end.
  if (std::isnan(value)) return range.default_value;
  // min and max may come in either order: a range of min 1, max 0 holds 2 to 1 and -3 to 0.
  const auto [low, high] = std::minmax(range.min, range.max);
  return std::clamp(value, low, high);
}

int bounded(const IntRange& range, int value) {
  const auto [low, high] = std::minmax(range.min, range.max);
  return std::clamp(value, low, high);
}

// Clamps to the int range first so that the cast is defined, then truncates toward zero: 3.9 gives
// 3, -2.5 gives -2, 1e12 gives INT_MAX, and NaN gives 0.
int truncated(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

PointValue bounded(const PointValue& fallback, PointValue value) {
  // Each axis on its own: a NaN axis takes the fallback's axis, and any other value is only held
  // to the float range.
  const auto axis = [](double fallback_axis, double v) { return std::isnan(v) ? fallback_axis : within_float(v); };
  return {axis(fallback.x, value.x), axis(fallback.y, value.y)};
}

ToolGroupContext::ToolGroupContext(const GroupArgs& args, std::span<const ParamRow> table)
    : EffectContext(args), table_(table), handles_(table.size(), nullptr) {
  if (effect_ == nullptr) return;
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const ParamRow& row = table_[i];
    if (is_live(row) && row.fetched && effect_->paramExists(row.name)) handles_[i] = fetch(*effect_, row);
  }
}

// A linear search by name that returns the first match; it is null both for unknown names and for
// rows without a handle.
OFX::Param* ToolGroupContext::find(std::string_view name) const {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (name == table_[i].name) return handles_[i];
  }
  return nullptr;
}

void ToolGroupContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
  for (const ParamRow& row : table_) {
    // Rows that are not present are skipped, and a row not marked page_child is given no page.
    if (is_present(row)) describe_row(row, row.page_child ? page : nullptr, desc);
  }
}

void ToolGroupContext::describe_row(const ParamRow& row, OFX::PageParamDescriptor* page,
                                    OFX::ImageEffectDescriptor& desc) {
  // The parent is looked up among the descriptors defined so far, so a parent's row must come
  // before its children's rows; a parent that is not a group descriptor gives no parent.
  const auto* group =
      row.parent != nullptr ? dynamic_cast<const OFX::GroupParamDescriptor*>(desc.getParamDescriptor(row.parent))
                             : nullptr;
  const State& defaults = default_state();
  OFX::ParamDescriptor* described = nullptr;
  switch (row.kind) {
    case ParamKind::group: {
      // Groups are shown by their children; they are not page children themselves.
      OFX::GroupParamDescriptor* param = desc.defineGroupParam(row.name);
      set_labels(*param, row.labels);
      set_hint(*param, row.hint);
      // open_for_default_mask opens the group only when the default enabled mask equals
      // row.open_mask exactly; any other setting leaves the host's default.
      if (row.open == GroupOpen::open || row.open == GroupOpen::closed) {
        param->setOpen(row.open == GroupOpen::open);
      } else if (row.open == GroupOpen::open_for_default_mask) {
        param->setOpen(default_enabled_mask_ == row.open_mask);
      }
      if (group != nullptr) param->setParent(*group);
      described = param;
      break;
    }
    case ParamKind::boolean: {
      OFX::BooleanParamDescriptor* param = desc.defineBooleanParam(row.name);
      set_labels(*param, row.labels);
      set_hint(*param, row.hint);
      // On when any default_on_bits are set in the default mask, or when the State's default reads
      // true after inversion; an inverted row whose field defaults to false starts on.
      const bool state_default = row.flag.read != nullptr && row.flag.read(defaults) != row.inverted;
      param->setDefault((default_enabled_mask_ & row.default_on_bits) != 0 || state_default);
      // A boolean of the kind default does not animate, and it starts evaluating on change;
      // apply_value_flags may then override either setting.
      if (row.animates == Animation::kind_default) param->setAnimates(false);
      param->setEvaluateOnChange(true);
      apply_value_flags(row, *param);
      if (group != nullptr) param->setParent(*group);
      add_to_page(page, *param);
      described = param;
      break;
    }
    case ParamKind::number: {
      const NumberRange range = row.number.range(defaults);
      OFX::DoubleParamDescriptor* param =
          define_double_param(desc, row.name, row.labels.label, hint_or_empty(row.hint), page, group,
                              range.default_value, range.min, range.max, range.increment, row.evaluate_on_change);
      apply_value_flags(row, *param);
      described = param;
      break;
    }
    case ParamKind::integer: {
      const IntRange range = row.integer.range(defaults);
      OFX::IntParamDescriptor* param =
          define_int_param(desc, row.name, row.labels.label, hint_or_empty(row.hint), page, group,
                           range.default_value, range.min, range.max, row.evaluate_on_change);
      apply_value_flags(row, *param);
      described = param;
      break;
    }
    case ParamKind::choice:
      // describe_choice sets its own secret flag; described stays null, so the check at the end
      // skips choices.
      describe_choice(row, page, desc, required_group(row, group));
      break;
    case ParamKind::string_choice: {
      OFX::StrChoiceParamDescriptor* param =
          define_str_choice_param(desc, row.name, row.labels.label, hint_or_empty(row.hint), page,
                                  required_group(row, group));
      // The option ids become the host's values; read_row turns the chosen id back into a
      // position.
      describe_options(row, *param);
      apply_value_flags(row, *param);
      described = param;
      break;
    }
    case ParamKind::hidden_string: {
      // A hidden string is always secret, persistent, not animated and empty by default, with no
      // labels; described stays null, so the row's secret settings are not consulted.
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
      described = param;
      break;
    }
    case ParamKind::point:
      describe_point(row, page, desc, group);
      break;
  }
  // A secret row stays hidden unless its shown_bits name a feature that has_feature reports;
  // shown_bits of 0 keep it hidden always.
  if (described != nullptr && row.secret && (row.shown_bits == 0 || !has_feature(row.shown_bits))) {
    described->setIsSecret(true);
  }
}

void ToolGroupContext::describe_choice(const ParamRow& row, OFX::PageParamDescriptor* page,
                                       OFX::ImageEffectDescriptor& desc, const OFX::GroupParamDescriptor& group) {
  OFX::ChoiceParamDescriptor* param =
      define_choice_param(desc, row.name, row.labels.label, hint_or_empty(row.hint), page, group);
  for (const ChoiceOption& option : row.options) {
    param->appendOption(option.label, option.hint_label != nullptr ? option.hint_label : "");
  }
  param->setDefault(default_position(row, default_state()));
  apply_value_flags(row, *param);
  if (row.secret && (row.shown_bits == 0 || !has_feature(row.shown_bits))) param->setIsSecret(true);
}

void ToolGroupContext::describe_point(const ParamRow& row, OFX::PageParamDescriptor* page,
                                      OFX::ImageEffectDescriptor& desc, const OFX::GroupParamDescriptor* group) {
  OFX::Double2DParamDescriptor* param = desc.defineDouble2DParam(row.name);
  set_labels(*param, row.labels);
  set_hint(*param, row.hint);
  // Normalised defaults mean the State's point is given as a fraction of the project size rather
  // than in pixels.
  param->setDoubleType(OFX::eDoubleTypeXYAbsolute);
  param->setDefaultCoordinateSystem(OFX::eCoordinatesNormalised);
  // Without a read function the default is a value-initialised PointValue.
  const PointValue value = row.point.read != nullptr ? row.point.read(default_state()) : PointValue{};
  param->setDefault(value.x, value.y);
  apply_value_flags(row, *param);
  if (row.secret && (row.shown_bits == 0 || !has_feature(row.shown_bits))) param->setIsSecret(true);
  if (group != nullptr) param->setParent(*group);
  add_to_page(page, *param);
}

void ToolGroupContext::describe_options(const ParamRow& row, OFX::StrChoiceParamDescriptor& param) {
  // The first option is the default; ChoiceOption's hint_label is not used for string choices.
  for (const ChoiceOption& option : row.options) param.appendOption(option.id, option.label);
  if (!row.options.empty()) param.setDefault(row.options.front().id);
}

State ToolGroupContext::update_state(State state, const OFX::RenderArguments& args) {
  read_rows(state, args.time);
  return state;
}

void ToolGroupContext::read_rows(State& state, double time, bool (*skip)(const ParamRow&)) const {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    // skip lets a caller leave rows out, and only rows passing is_written are read.
    if (skip != nullptr && skip(table_[i])) continue;
    if (is_written(table_[i])) read_row(table_[i], handles_[i], state, time);
  }
}

// A restored project can hold any value, NaN included, and a host need not
// keep a value inside the range it was described with: every number is held
// to that range here, before it drives any work.
void ToolGroupContext::read_row(const ParamRow& row, OFX::Param* handle, State& state, double time) const {
  // ReadAt::current reads the parameter's value without a time; every other row is read at the
  // render time.
  const bool now = row.read == ReadAt::current;
  // The value written when the instance lacks the parameter, if any.
  const auto absent = [&]() -> std::optional<double> {
    if (row.absent_from != nullptr) return row.absent_from(state);
    return row.when_absent;
  };
  switch (row.kind) {
    case ParamKind::number:
      if (row.number.write == nullptr) return;
      // A null handle casts to null, so the branch falls through to the absent value.
      if (auto* param = static_cast<OFX::DoubleParam*>(handle)) {
        const double value = now ? param->getValue() : get_double_value_at(*param, time);
        // The range is taken from default_state(), not from the State being filled, so it does not
        // move with other fields.
        row.number.write(state, bounded(row.number.range(default_state()), value));
      } else if (const auto value = absent()) {
        row.number.write(state, bounded(row.number.range(default_state()), *value));
      }
      return;
    case ParamKind::boolean:
      if (row.flag.write == nullptr) return;
      if (auto* param = static_cast<OFX::BooleanParam*>(handle)) {
        const bool value = now ? get_bool_value(*param) : get_bool_value_at(*param, time);
        // An inverted row stores the opposite of the host value, whereas an absent value is not
        // inverted: any nonzero value gives true.
        row.flag.write(state, value != row.inverted);
      } else if (const auto value = absent()) {
        row.flag.write(state, *value != 0.0);
      }
      return;
    case ParamKind::integer:
      if (row.integer.write == nullptr) return;
      if (auto* param = static_cast<OFX::IntParam*>(handle)) {
        const int value = now ? param->getValue() : get_int_value_at(*param, time);
        row.integer.write(state, bounded(row.integer.range(default_state()), value));
      } else if (const auto value = absent()) {
        // An absent value is truncated and then clamped, so 7.9 with a range of 0 to 5 gives 5.
        row.integer.write(state, bounded(row.integer.range(default_state()), truncated(*value)));
      }
      return;
    case ParamKind::choice:
      if (row.integer.write == nullptr) return;
      if (auto* param = static_cast<OFX::ChoiceParam*>(handle)) {
        // A host position goes through choice_id, while an absent value is written as the id
        // itself.
        row.integer.write(state, choice_id(row, now ? param->getValue() : get_int_value_at(*param, time)));
      } else if (const auto value = absent()) {
        row.integer.write(state, static_cast<int>(*value));
      }
      return;
    case ParamKind::string_choice:
      // Only a string choice bound to an integer is read here: its option's
      // position, the first for an id the list lacks.
      if (row.integer.write == nullptr) return;
      if (auto* param = static_cast<OFX::StrChoiceParam*>(handle)) {
        const std::string id = now ? param->getValue() : param->getValueAtTime(time);
        int position = 0;
        // There is no break, so the last option with a matching id wins; with options {"a", "b"},
        // "b" gives 1 and an unknown "z" gives 0.
        for (std::size_t i = 0; i < row.options.size(); ++i) {
          if (id == row.options[i].id) position = static_cast<int>(i);
        }
        row.integer.write(state, position);
      } else if (const auto value = absent()) {
        row.integer.write(state, static_cast<int>(*value));
      }
      return;
    case ParamKind::point:
      if (row.point.write == nullptr) return;
      if (auto* param = static_cast<OFX::Double2DParam*>(handle)) {
        const OfxPointD value = now ? param->getValue() : param->getValueAtTime(time);
        // The row's default point is the fallback, so a NaN axis reverts to its default; points
        // have no absent value.
        const PointValue fallback = row.point.read != nullptr ? row.point.read(default_state()) : PointValue{};
        row.point.write(state, bounded(fallback, {value.x, value.y}));
      }
      return;
    case ParamKind::group:
    case ParamKind::hidden_string:
    case ParamKind::push_button:
      return;  // read by the group's own code where it needs them
  }
}

void ToolGroupContext::bound_fields(State& state) const {
  const State& defaults = default_state();
  for (const ParamRow& row : table_) {
    if (row.kind == ParamKind::number && row.number.range != nullptr && row.number.write != nullptr) {
      // range(state).default_value reads the field's present value from the State, which is then
      // held to the default State's range and written back; a field at 1.5 with a default range of
      // 0 to 1 becomes 1.
      row.number.write(state, bounded(row.number.range(defaults), row.number.range(state).default_value));
    } else if (row.kind == ParamKind::integer && row.integer.range != nullptr && row.integer.write != nullptr) {
      row.integer.write(state, bounded(row.integer.range(defaults), row.integer.range(state).default_value));
    }
  }
}

// Works like default_position but for a given State; with ids {3, 7}, a State holding 7 gives 1,
// and a State holding 4 falls back to the default's position.
int ToolGroupContext::choice_position(const ParamRow& row, const State& state) {
  if (row.integer.range == nullptr) return 0;
  const int value = row.integer.range(state).default_value;
  if (row.option_ids.empty()) {
    if (value >= 0 && value < option_count(row)) return value;
  } else {
    for (std::size_t i = 0; i < row.option_ids.size(); ++i) {
      if (row.option_ids[i] == value) return static_cast<int>(i);
    }
  }
  return default_position(row, velmarin::default_state());
}

State ToolGroupContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const ParamRow& row = table_[i];
    // Only rows marked off_on_disable that have a flag writer and are written take part.
    if (!row.off_on_disable || row.flag.write == nullptr || !is_written(row)) continue;
    // Writing row.inverted to the host makes the parameter read back as off; the State is set to
    // false even when there is no handle.
    if (auto* param = static_cast<OFX::BooleanParam*>(handles_[i])) param->setValue(row.inverted);
    row.flag.write(state, false);
  }
  return state;
}

}  // namespace velmarin::ofx
