/*
 * EffectContext is a base for the tool groups that adds nothing of its own: it keeps the effect,
 * the two feature masks and the user from its GroupArgs, and describes no params. Each
 * instance-changed and render hook hands the State it is given to pass_state and returns what that
 * gives back.
 */
#include "velmarin/ofx/effect_context.h"

#include "velmarin/platform/user.h"

namespace velmarin::ofx {

EffectContext::EffectContext(const GroupArgs& args)
    : effect_(args.effect),
      feature_mask_(args.feature_mask),
      default_enabled_mask_(args.default_enabled_mask),
      user_(args.user) {}

EffectContext::~EffectContext() = default;

void EffectContext::describe(OFX::PageParamDescriptor*, OFX::ImageEffectDescriptor&, OFX::ContextEnum) {}

State EffectContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  return pass_state(std::move(state));
}

State EffectContext::changed_param(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  return pass_state(std::move(state));
}

State EffectContext::refresh_profiles(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  return pass_state(std::move(state));
}

State EffectContext::update_state(State state, const OFX::RenderArguments&) { return pass_state(std::move(state)); }

// Answers with the process-wide default State, not one kept by this context.
const State& EffectContext::default_state() const { return velmarin::default_state(); }

}  // namespace velmarin::ofx
