#pragma once
// The table-driven core of the tool groups. A group is a table of parameter
// rows: name, kind, labels, hint, parent group, the feature bits that make it
// exist, and the State field it feeds, from which its default and range are
// taken at describe time and into which its value is written at render time.
// The core describes, fetches, reads and switches off every row; a group adds
// code only for what its table cannot say.
//
// A field is named by a lambda that returns a reference into the State:
//   value_of<[](auto& s) -> auto& { return s.input.wb.tint; }>()
// The lambda is called with a const State (defaults) and a mutable one (writes).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmarin/ofx/effect_context.h"

namespace velmarin::ofx {

enum class ParamKind {
  group,
  boolean,
  number,  // a double
  integer,
  choice,         // an index into the row's options, written as the option's id
  string_choice,  // the chosen option's id
  hidden_string,  // secret and persistent, not animated, default empty
  push_button,
  point,  // a 2-D double: an absolute XY position with a normalised default
};

// Whether a value parameter animates: as its kind has it (booleans and string
// choices not, choices yes, numbers and points left to the host), or as given.
enum class Animation { kind_default, animated, not_animated, host_default };

// When a value is read: at the render's time (animatable parameters) or as it
// stands now (switches the host does not animate).
enum class ReadAt { frame_time, current };

enum class GroupOpen {
  host_default,
  open,
  closed,
  // Open exactly when the default-enabled mask equals the row's `open_mask`.
  open_for_default_mask,
};

struct Labels {
  constexpr Labels() = default;
  constexpr Labels(const char* all) : label(all), short_label(all), long_label(all) {}
  constexpr Labels(const char* label_, const char* short_label_, const char* long_label_)
      : label(label_), short_label(short_label_), long_label(long_label_) {}

  const char* label = nullptr;
  const char* short_label = nullptr;
  const char* long_label = nullptr;
};

struct NumberRange {
  double default_value = 0.0;
  double min = 0.0;
  double max = 0.0;
  double increment = 1.0;
};

// A double parameter's State field: its default and range (from a State) and
// how a value is written into a State.
struct NumberBinding {
  NumberRange (*range)(const State&) = nullptr;
  void (*write)(State&, double) = nullptr;
};

struct FlagBinding {
  bool (*read)(const State&) = nullptr;
  void (*write)(State&, bool) = nullptr;
};

struct IntRange {
  int default_value = 0;
  int min = 0;
  int max = 0;
};

struct IntBinding {
  IntRange (*range)(const State&) = nullptr;
  void (*write)(State&, int) = nullptr;
};

// A string choice's option: its id and its text. An integer choice shows
// `label` and has no id; a `hint_label` adds "<label>: <hint_label>" to its hint.
struct ChoiceOption {
  const char* id;
  const char* label;
  const char* hint_label = nullptr;
};

// A 2-D double's State field: its default (from a State) and how a pair is written.
struct PointValue {
  double x = 0.0;
  double y = 0.0;
};
struct PointBinding {
  PointValue (*read)(const State&) = nullptr;
  void (*write)(State&, PointValue) = nullptr;
};

struct ParamRow {
  const char* name = nullptr;
  ParamKind kind = ParamKind::group;
  Labels labels{};
  const char* hint = nullptr;
  // The group parameter this one sits in; null for none.
  const char* parent = nullptr;
  // The row exists when the feature mask has any of these bits; 0: always.
  std::uint32_t feature_bits = 0;
  // Where "any of these bits" does not say it: the row exists when this
  // returns true for the feature mask (`feature_bits` is then not looked at).
  bool (*present)(std::uint32_t feature_mask) = nullptr;
  // The row is described, but fetched and written only when the feature mask
  // has any of these bits; 0: always.
  std::uint32_t live_bits = 0;
  // False for a parameter the plug-in only describes and never reads back.
  bool fetched = true;
  ReadAt read = ReadAt::frame_time;
  // Hidden from the user, unless the feature mask has any of `shown_bits`
  // (0: always hidden).
  bool secret = false;
  std::uint32_t shown_bits = 0;
  // Added to the page (groups never are).
  bool page_child = true;
  Animation animates = Animation::kind_default;
  bool evaluate_on_change = true;
  NumberBinding number{};
  FlagBinding flag{};
  // An integer or a choice's id; a string choice's option position.
  IntBinding integer{};
  PointBinding point{};
  // Options of a choice or string choice, in the order shown; the first is
  // the default of a string choice unless the group says otherwise.
  std::span<const ChoiceOption> options{};
  // A choice's option ids, by position (the lists of states/constants.h). Its
  // default is the position of the default State's id; a position the host
  // gives out of range is read as the default.
  std::span<const int> option_ids{};
  // A boolean shown as the negation of its State field: defaulted and written inverted.
  bool inverted = false;
  // A switch is on by default when the default-enabled mask has any of these
  // bits, or when the default State has its field set.
  std::uint32_t default_on_bits = 0;
  // What the State gets when the instance lacks the parameter; nothing is
  // written when empty.
  std::optional<double> when_absent{};
  // Or a value taken from the incoming State.
  double (*absent_from)(const State&) = nullptr;
  // The disable-all action turns this switch off.
  bool off_on_disable = false;
  GroupOpen open = GroupOpen::host_default;
  std::uint32_t open_mask = 0;
  // In a group with presets: hidden unless "custom" is chosen, its keys
  // deleted and its value set when a preset is chosen, and not read while one
  // is (the preset gives its field).
  bool preset_controlled = false;
  // Set from a chosen preset's field and read on top of it: the amount.
  bool preset_fed = false;
  // A fed row that is still hidden unless "custom" is chosen.
  bool preset_hidden = false;
  // A fed or controlled row defaults to the default preset's value.
  bool default_from_preset = true;
  // Read only while "custom" is chosen, yet neither hidden nor set by a
  // preset: a chosen preset gives its field.
  bool custom_only = false;
};

// `value` of a Param or ScaledParam; default and range from the record.
template <auto field, double increment = 1.0>
constexpr NumberBinding value_of() {
  return {[](const State& s) {
            const auto& p = field(s);
            return NumberRange{p.value, p.min, p.max, increment};
          },
          [](State& s, double v) { field(s).value = static_cast<float>(v); }};
}

// `value` of a Param or ScaledParam; a fixed default and range.
template <auto field, double default_value, double min, double max, double increment = 1.0>
constexpr NumberBinding fixed_value_of() {
  return {[](const State&) { return NumberRange{default_value, min, max, increment}; },
          [](State& s, double v) { field(s).value = static_cast<float>(v); }};
}

// `value` of a Param or ScaledParam; the range `below`..`above` around the
// default State's value, which is the default.
template <auto field, double below, double above, double increment = 1.0>
constexpr NumberBinding value_around() {
  return {[](const State& s) {
            const double v = field(s).value;
            return NumberRange{v, v - below, v + above, increment};
          },
          [](State& s, double v) { field(s).value = static_cast<float>(v); }};
}

// `value` of a Param or ScaledParam, shown over its range turned round: the
// minimum is the record's max and the maximum its min.
template <auto field, double increment = 1.0>
constexpr NumberBinding inverted_range_of() {
  return {[](const State& s) {
            const auto& p = field(s);
            return NumberRange{p.value, p.max, p.min, increment};
          },
          [](State& s, double v) { field(s).value = static_cast<float>(v); }};
}

// A float2 field.
template <auto field>
constexpr PointBinding point_of() {
  return {[](const State& s) {
            const auto& p = field(s);
            return PointValue{p(0), p(1)};
          },
          [](State& s, PointValue v) {
            field(s)(0) = static_cast<float>(v.x);
            field(s)(1) = static_cast<float>(v.y);
          }};
}

// A bool field.
template <auto field>
constexpr FlagBinding flag_of() {
  return {[](const State& s) -> bool { return field(s); }, [](State& s, bool v) { field(s) = v; }};
}

// An int field; default from the State, range as given.
template <auto field, int min = 0, int max = 0>
constexpr IntBinding int_of() {
  return {[](const State& s) { return IntRange{static_cast<int>(field(s)), min, max}; },
          [](State& s, int v) { field(s) = v; }};
}

// A value held to a described range: NaN takes the default, the rest is
// clamped (a range may run backwards).
double bounded(const NumberRange& range, double value);
int bounded(const IntRange& range, int value);
// Toward zero, saturating at the int range; NaN gives 0. For float fields
// shown as integers: a plain cast of a value beyond the range is undefined.
int truncated(double value);
// A point has no range: a NaN axis takes the fallback's, the rest is held to
// what a float holds.
PointValue bounded(const PointValue& fallback, PointValue value);

class ToolGroupContext : public EffectContext {
 public:
  // `table` must outlive the group (groups take static tables).
  ToolGroupContext(const GroupArgs& args, std::span<const ParamRow> table);

  void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  State disable(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 protected:
  // Fills a string choice's options and sets its default: the row's options,
  // the first one the default.
  virtual void describe_options(const ParamRow& row, OFX::StrChoiceParamDescriptor& param);

  bool is_present(const ParamRow& row) const {
    if (row.present != nullptr) return row.present(feature_mask_);
    return row.feature_bits == 0 || has_feature(row.feature_bits);
  }
  // Written into the State for this feature mask (a row that is not present
  // writes its when-absent value).
  bool is_written(const ParamRow& row) const { return row.live_bits == 0 || has_feature(row.live_bits); }
  // Present and written: fetched from the instance.
  bool is_live(const ParamRow& row) const { return is_present(row) && is_written(row); }

  // The instance's parameter of a row, or null when the instance lacks it
  // (always null at describe time).
  OFX::Param* find(std::string_view name) const;
  template <class T>
  T* param(std::string_view name) const {
    return dynamic_cast<T*>(find(name));
  }

  std::span<const ParamRow> rows() const { return table_; }
  // The instance's parameter of the row at `index`, or null.
  OFX::Param* handle(std::size_t index) const { return handles_[index]; }
  // Writes the written rows' values at `time`, leaving out the rows `skip`
  // accepts (none when null).
  void read_rows(State& state, double time, bool (*skip)(const ParamRow&) = nullptr) const;
  // Holds the fields of the number and integer rows to the ranges they were
  // described with, as their reads do: for values that reach the State from
  // elsewhere (a preset file). A field's value is its binding's default over
  // the State, as for the rows of a group with presets.
  void bound_fields(State& state) const;
  // The option position of a choice row's value in `state`; the default's
  // when the value is none of its options.
  static int choice_position(const ParamRow& row, const State& state);

 private:
  void describe_row(const ParamRow& row, OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc);
  void describe_choice(const ParamRow& row, OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                       const OFX::GroupParamDescriptor& group);
  void describe_point(const ParamRow& row, OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                      const OFX::GroupParamDescriptor* group);
  void read_row(const ParamRow& row, OFX::Param* handle, State& state, double time) const;

  std::span<const ParamRow> table_;
  // One per row, in table order.
  std::vector<OFX::Param*> handles_;
};

}  // namespace velmarin::ofx
