#pragma once
// The on-screen handle of the vignette's centre: an overlay interact that
// turns pen positions into the Vignette group's position param (-1..1 of the
// project per axis, 0 at its centre) and raises the group's interaction flag
// while the user drags, so the frame shows the vignette's area. It draws
// nothing itself.
//
// Every describe registers it; an effect without the position param refuses
// its creation (the support library's status exception), so the host shows
// no handle. Handlers hold the instance's recursive mutex, open each edit
// block through an RAII guard, and answer false for an event they did not
// take, including one whose param write the host refused.

#include <mutex>

#include "ofx/support/interact.h"
#include "ofx/support/params.h"

namespace velmarin::ofx {

struct VignetteCenterInteractParam {
  static constexpr const char* position = "vignettePosition";
  static constexpr const char* interaction = "vignettePositionInteraction";
};

class PositionInteractBase : public OFX::OverlayInteract {
 public:
  // Throws the support library's status exception when the effect has no
  // position param.
  PositionInteractBase(OfxInteractHandle handle, OFX::ImageEffect* effect, const char* position,
                       const char* interaction);

  bool penMotion(const OFX::PenArgs& args) override;
  bool penDown(const OFX::PenArgs& args) override;
  bool penUp(const OFX::PenArgs& args) override;
  void gainFocus(const OFX::FocusArgs&) override {}
  void loseFocus(const OFX::FocusArgs& args) override;

  enum DragState { idle = 0, released = 1, dragging = 2 };
  int get_drag_state() const { return drag_state_; }

 private:
  bool usable() const;
  bool move(const OFX::PenArgs& args);

  std::recursive_mutex own_mutex_;  // for an effect that is not an Interaction
  std::recursive_mutex* mutex_;     // guards every field below and the param writes
  const char* position_name_;
  const char* interaction_name_;
  int drag_state_ = idle;
  OFX::Double2DParam* position_param_ = nullptr;
  OFX::BooleanParam* interaction_param_ = nullptr;
  double last_position_[2] = {0.0, 0.0};
  bool placed_ = false;  // this drag wrote last_position_
  bool host_handle_ = false;  // the host draws its own handle for the position param
};

template <class Names>
class PositionInteract : public PositionInteractBase {
 public:
  PositionInteract(OfxInteractHandle handle, OFX::ImageEffect* effect)
      : PositionInteractBase(handle, effect, Names::position, Names::interaction) {}
};

template <class Names>
class PositionOverlayDescriptor
    : public OFX::DefaultEffectOverlayDescriptor<PositionOverlayDescriptor<Names>, PositionInteract<Names>> {};

}  // namespace velmarin::ofx
