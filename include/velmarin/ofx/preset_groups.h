#pragma once
// The tool groups whose selectors offer presets (velmarin/ofx/preset_group.h).

#include <memory>

#include "velmarin/ofx/preset_group.h"

namespace velmarin::ofx {

class BloomContext : public PresetGroupContext {
 public:
  // The process-wide bloom presets.
  explicit BloomContext(const GroupArgs& args);
  BloomContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets);

  // The switch reaches the State at once and greys the mask mode, whatever
  // the change's reason.
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;

  static std::shared_ptr<const PresetList> process_presets();
};

class GrainContext : public PresetGroupContext {
 public:
  // The process-wide grain presets.
  explicit GrainContext(const GroupArgs& args);
  GrainContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets);

  static std::shared_ptr<const PresetList> process_presets();
};

class HalationContext : public PresetGroupContext {
 public:
  // The process-wide halation presets.
  explicit HalationContext(const GroupArgs& args);
  HalationContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets);

  // The two limits stay ordered on the user's edits; the switch reaches the
  // State at once and greys the mask mode, whatever the change's reason.
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;

  static std::shared_ptr<const PresetList> process_presets();

 private:
  void keep_limits_ordered(const std::string& name, double time);
};

class FilmBreathContext : public PresetGroupContext {
 public:
  // The process-wide film breath presets.
  explicit FilmBreathContext(const GroupArgs& args);
  FilmBreathContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets);

  static std::shared_ptr<const PresetList> process_presets();
};

class GateWeaveContext : public PresetGroupContext {
 public:
  // The process-wide gate weave presets.
  explicit GateWeaveContext(const GroupArgs& args);
  GateWeaveContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets);

  static std::shared_ptr<const PresetList> process_presets();
};

}  // namespace velmarin::ofx
