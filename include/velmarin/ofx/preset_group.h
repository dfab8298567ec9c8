#pragma once
// The preset mechanism of the tool groups with presets. A group is a row
// table (velmarin/ofx/tool_group.h) with a string-choice selector, rows
// flagged preset-controlled or preset-fed, and a hidden persistent string
// that keeps the id of the preset whose values the controls last received.
//
//   Selector "custom": the sub-state starts from that base preset's profile
//   (the default State's when the base is empty or unknown) and every row is
//   written on top, so a render depends on saved values only.
//   Selector a preset: the sub-state is the preset's profile (its `include`
//   kept) and only the rows that are not preset-controlled are written.
//   Selector an id no preset has (set by the host after the options were
//   filled): the sub-state stays as it came and only the rows that no preset
//   feeds (the switches) are written.
//
// A preset file that is there but cannot be read leaves only "Custom"; while
// the tool is on, update_state gives its reason as the group's update warning,
// which the render sends to the host once per instance.
//
// Preset values reach the controls through the rows' own bindings: a fed
// row's value is its binding's default over a State holding the preset.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "velmarin/ofx/tool_group.h"
#include "velmarin/ofx/tool_presets.h"

namespace velmarin::ofx {

// A tool's presets seen through its State sub-state.
class PresetList {
 public:
  virtual ~PresetList() = default;
  virtual std::size_t size() const = 0;
  virtual const std::string& id(std::size_t position) const = 0;
  virtual const std::string& name(std::size_t position) const = 0;
  // size() when no preset has `id`.
  virtual std::size_t position(std::string_view id) const = 0;
  virtual const std::string& default_id() const = 0;
  // The sub-state := the preset's profile, or the default State's when
  // `position` is size(); the State's `include` is kept.
  virtual void apply(std::size_t position, State& state) const = 0;
  // Why the tool's presets could not be read, naming their file; empty when
  // nothing went wrong.
  virtual const std::string& load_warning() const = 0;
  // Whether the tool's stage runs for `state`: in the pipeline and switched on.
  virtual bool tool_on(const State& state) const = 0;
};

template <class Tool, auto member>
class RepositoryPresetList final : public PresetList {
 public:
  explicit RepositoryPresetList(std::shared_ptr<const ToolPresetRepository<Tool>> repository)
      : repository_(std::move(repository)) {}
  std::size_t size() const override { return repository_->size(); }
  const std::string& id(std::size_t position) const override { return repository_->at(position).id; }
  const std::string& name(std::size_t position) const override { return repository_->at(position).name; }
  std::size_t position(std::string_view id) const override { return repository_->position(id); }
  const std::string& default_id() const override { return repository_->default_id(); }
  void apply(std::size_t position, State& state) const override {
    auto& sub = state.*member;
    const bool include = sub.include;
    sub = position < size() ? repository_->at(position).profile : default_state_sub();
    sub.include = include;
  }
  const std::string& load_warning() const override { return repository_->load_warning(); }
  bool tool_on(const State& state) const override {
    const auto& sub = state.*member;
    return sub.include && sub.enabled;
  }

 private:
  static const typename Tool::Profile& default_state_sub() {
    static const State defaults;
    return defaults.*member;
  }
  std::shared_ptr<const ToolPresetRepository<Tool>> repository_;
};

struct PresetNames {
  const char* selector;
  // The hidden persistent string of the base preset's id.
  const char* base;
};

class PresetGroupContext : public ToolGroupContext {
 public:
  // `presets` is the process-wide list (tests give their own).
  PresetGroupContext(const GroupArgs& args, std::span<const ParamRow> table, PresetNames names,
                     std::shared_ptr<const PresetList> presets);

  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

 protected:
  // The selector is described without options; an instance fills them.
  void describe_options(const ParamRow& row, OFX::StrChoiceParamDescriptor& param) override;
  // What the selector holds: a preset (its position), "custom" (also without
  // a selector), or an id no preset has (position size(), not custom). An
  // empty value stands for the default preset.
  struct Selection {
    std::size_t position;
    bool custom;
  };
  Selection selected(double time) const;
  // Under "custom": the sub-state as the base preset left it, before the
  // rows are written on top.
  virtual void prepare_custom(State&) const {}
  // Whether the preset-fed rows are written over a selection no preset has,
  // as they are over a preset; otherwise only the switches are.
  virtual bool feeds_without_preset() const { return false; }
  const PresetList& presets() const { return *presets_; }

 private:
  // The sub-state := the preset's profile (the default State's for size()),
  // its values held to the ranges of the rows that show them: a preset file
  // may hold any finite number.
  void apply(std::size_t position, State& state) const;
  // A default State with the preset at `position` applied.
  State state_with(std::size_t position) const;
  void fill_selector();
  void update_visibility();
  // Deletes the controlled rows' keys and sets every fed row to the preset's value.
  void load_preset(std::size_t position);
  enum class Give { as_default, as_value };
  // The row's param takes its field in `preset` as its default or its value.
  void give(std::size_t index, const State& preset, Give how);

  PresetNames names_;
  std::shared_ptr<const PresetList> presets_;
};

}  // namespace velmarin::ofx
