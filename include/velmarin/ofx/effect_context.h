#pragma once
// The base of every tool group. A group describes its OFX parameters, reacts
// to their changes and writes its part of the State from them. The factory
// makes one describe-time object per group (no effect: it only describes);
// each effect instance makes its own objects, bound to the instance, which
// fetch the parameters and write the State.
//
// The State-editing operations take the State by value and return the edited
// copy; the caller stores it. An instance calls its groups only under its own
// recursive mutex, the factory only under the factory mutex.

#include <cstdint>
#include <memory>
#include <string>

#include "ofx/support/image_effect.h"
#include "velmarin/states/state.h"

namespace velmarin::platform {
class User;
}

namespace velmarin::ofx {

// What every group is made from.
struct GroupArgs {
  std::uint32_t feature_mask = 0;
  std::uint32_t default_enabled_mask = 0;
  std::shared_ptr<platform::User> user;
  // The instance whose parameters the group reads; null at describe time.
  OFX::ImageEffect* effect = nullptr;
};

class EffectContext {
 public:
  explicit EffectContext(const GroupArgs& args);
  EffectContext(const EffectContext&) = delete;
  EffectContext& operator=(const EffectContext&) = delete;
  virtual ~EffectContext();

  // Defines the group's parameters on the descriptor, adding them to `page`
  // when it is given.
  virtual void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context);
  // Switches the group off, in its parameters and in the returned State.
  virtual State disable(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  // Reacts to the change of any parameter.
  virtual State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  // Re-reads profile lists after the profile download tool has ended.
  virtual State refresh_profiles(State state, const OFX::InstanceChangedArgs& args, const std::string& name);
  // Reads the group's parameters at the render time and writes its sub-state.
  virtual State update_state(State state, const OFX::RenderArguments& args);
  // The State whose values serve as the group's parameter defaults.
  virtual const State& default_state() const;

  std::uint32_t get_feature_mask() const { return feature_mask_; }
  std::uint32_t get_default_enabled_mask() const { return default_enabled_mask_; }
  // Why the State the last update_state wrote lacks what the group's params
  // ask for (a profile that cannot be had or no catalogue to have it from,
  // presets whose file cannot be read); empty when nothing is missing. The
  // render reports it to the host.
  const std::string& get_update_warning() const { return update_warning_; }

 protected:
  // The body of every State operation a group leaves alone.
  static State pass_state(State state) { return state; }

  bool has_feature(std::uint32_t bits) const { return (feature_mask_ & bits) != 0; }

  OFX::ImageEffect* effect_;
  std::uint32_t feature_mask_;
  std::uint32_t default_enabled_mask_;
  std::shared_ptr<platform::User> user_;
  std::string update_warning_;
};

}  // namespace velmarin::ofx
