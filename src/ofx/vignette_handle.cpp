#include "velmarin/ofx/vignette_handle.h"

#include <exception>
#include <string>

#include "ofx/support/image_effect.h"
#include "velmarin/ofx/interaction.h"

namespace velmarin::ofx {

namespace {

// An edit block of the effect's params that is closed however the handler
// leaves, so a refused write never leaves one open.
class EditBlock {
 public:
  EditBlock(OFX::ImageEffect& effect, const std::string& name) : effect_(effect) { effect_.beginEditBlock(name); }
  ~EditBlock() {
    try {
      effect_.endEditBlock();
    } catch (...) {
      // Nothing to do: the host keeps its own count.
    }
  }
  EditBlock(const EditBlock&) = delete;
  EditBlock& operator=(const EditBlock&) = delete;

 private:
  OFX::ImageEffect& effect_;
};

}  // namespace

PositionInteractBase::PositionInteractBase(OfxInteractHandle handle, OFX::ImageEffect* effect, const char* position,
                                           const char* interaction)
    : OFX::OverlayInteract(handle, effect), position_name_(position), interaction_name_(interaction) {
  auto* instance = dynamic_cast<Interaction*>(effect);
  mutex_ = instance != nullptr ? &instance->get_mutex() : &own_mutex_;
  std::scoped_lock lock(*mutex_);
  position_param_ = effect->fetchDouble2DParam(position_name_);
  if (effect->paramExists(interaction_name_)) interaction_param_ = effect->fetchBooleanParam(interaction_name_);
  // A host that could draw a handle draws one only when asked; the group
  // does not ask (the centre is in this handle's -1..1 units), so this
  // handle stays active unless the param carries both flags.
  host_handle_ = position_param_->getHasHostOverlayHandle() && position_param_->getUseHostOverlayHandle();
}

bool PositionInteractBase::usable() const {
  return position_param_ != nullptr && !host_handle_ && !position_param_->getIsSecret() &&
         position_param_->getIsEnable();
}

bool PositionInteractBase::penDown(const OFX::PenArgs& args) {
  std::scoped_lock lock(*mutex_);
  try {
    if (host_handle_ || !usable()) return false;
    drag_state_ = dragging;
    placed_ = false;
    {
      EditBlock block(*effect_, interaction_name_);
      if (interaction_param_ != nullptr) interaction_param_->setValue(true);
    }
    return move(args);
  } catch (const std::exception&) {
    return false;
  }
}

bool PositionInteractBase::penMotion(const OFX::PenArgs& args) {
  std::scoped_lock lock(*mutex_);
  try {
    return move(args);
  } catch (const std::exception&) {
    return false;
  }
}

bool PositionInteractBase::move(const OFX::PenArgs& args) {
  if (!usable()) return false;
  EditBlock block(*effect_, position_name_);
  if (drag_state_ == dragging) {
    const OfxPointD size = effect_->getProjectSize();
    // A project without extent has no position to map to.
    if (size.x > 0.0 && size.y > 0.0) {
      last_position_[0] = (args.penPosition.x / size.x - 0.5) * 2.0;
      last_position_[1] = (args.penPosition.y / size.y - 0.5) * 2.0;
      position_param_->setValue(last_position_[0], last_position_[1]);
      placed_ = true;
    }
  }
  return true;
}

bool PositionInteractBase::penUp(const OFX::PenArgs&) {
  std::scoped_lock lock(*mutex_);
  const int was = drag_state_;
  drag_state_ = released;
  try {
    if (!usable()) return false;
    // A pen-up after a pen-down this handle never saw would write a stale
    // position.
    if (was != dragging) return false;
    EditBlock block(*effect_, position_name_);
    if (interaction_param_ != nullptr) interaction_param_->setValue(false);
    // Only a position this drag placed: an earlier drag's would move the centre.
    if (placed_) position_param_->setValue(last_position_[0], last_position_[1]);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void PositionInteractBase::loseFocus(const OFX::FocusArgs&) {
  std::scoped_lock lock(*mutex_);
  if (drag_state_ == idle) return;
  drag_state_ = idle;
  try {
    if (interaction_param_ != nullptr) interaction_param_->setValue(false);
    requestRedraw();
  } catch (const std::exception&) {
    // The host refused: the flag stays as the host has it.
  }
}

}  // namespace velmarin::ofx
