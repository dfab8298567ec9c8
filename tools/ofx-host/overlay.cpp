/*
 * Implements the host end of an OFX overlay interact: the interact suite handed to plug-ins, and
 * an Overlay that runs the describe and create-instance actions in its constructor, forwards draw,
 * pen, key and focus events as actions with argument property sets, and sends destroy in its
 * destructor. Handles the plug-in passes back are HostInteract pointers, checked by their tag
 * before use. The suite's redraw counts requests on the interact, which Overlay reports through
 * redraw_requests.
 */
#include "overlay.h"

#include "plugin.h"

namespace velmarin::ofxhost {
namespace {

// Only validates the handle; nothing is displayed to swap.
OfxStatus swap_buffers(OfxInteractHandle handle) {
  return HostInteract::from(handle) == nullptr ? kOfxStatErrBadHandle : kOfxStatOK;
}

OfxStatus redraw(OfxInteractHandle handle) {
  HostInteract* interact = HostInteract::from(handle);
  if (interact == nullptr) return kOfxStatErrBadHandle;
  // Counts the request only; the total is read through Overlay::redraw_requests.
  ++interact->redraw_requests;
  return kOfxStatOK;
}

OfxStatus get_property_set(OfxInteractHandle handle, OfxPropertySetHandle* props) {
  HostInteract* interact = HostInteract::from(handle);
  if (interact == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = interact->props.handle();
  return kOfxStatOK;
}

const OfxInteractSuiteV1 kInteractSuite = {swap_buffers, redraw, get_property_set};

}  // namespace

HostInteract* HostInteract::from(OfxInteractHandle handle) {
  // Null, or a pointer whose first field is not kTag, gives null, which each suite function
  // answers with kOfxStatErrBadHandle.
  auto* interact = reinterpret_cast<HostInteract*>(handle);
  return interact != nullptr && interact->tag == kTag ? interact : nullptr;
}

const OfxInteractSuiteV1* interact_suite() { return &kInteractSuite; }

Overlay::Overlay(Instance& instance, OfxPluginEntryPoint* entry) : instance_(instance), entry_(entry) {
  // The descriptor reports 8 bits without alpha before the describe action, and the instance below
  // repeats both.
  descriptor_.props.set_int(kOfxInteractPropHasAlpha, 0);
  descriptor_.props.set_int(kOfxInteractPropBitDepth, 8);
  OfxStatus status = entry_(kOfxActionDescribeInteract, descriptor_.handle(), nullptr, nullptr);
  // kOfxStatReplyDefault counts as success, as for the create action below.
  if (status != kOfxStatOK && status != kOfxStatReplyDefault) {
    throw HostError(std::string("the overlay's describe action returned ") + status_name(status));
  }
  PropertyStore& p = interact_.props;
  // The instance interact points back at its effect instance; instance data starts null for the
  // plug-in to set.
  p.set_pointer(kOfxPropEffectInstance, instance.handle());
  p.set_pointer(kOfxPropInstanceData, nullptr);
  p.set_doubles(kOfxInteractPropPixelScale, {1.0, 1.0});
  p.set_doubles(kOfxInteractPropBackgroundColour, {0.0, 0.0, 0.0});
  p.set_doubles(kOfxInteractPropSuggestedColour, {1.0, 1.0, 1.0});
  p.set_int(kOfxInteractPropBitDepth, 8);
  p.set_int(kOfxInteractPropHasAlpha, 0);
  p.set_strings(kOfxInteractPropSlaveToParam, {});
  status = entry_(kOfxActionCreateInstanceInteract, interact_.handle(), nullptr, nullptr);
  if (status != kOfxStatOK && status != kOfxStatReplyDefault) {
    throw HostError(std::string("the overlay's create-instance action returned ") + status_name(status));
  }
  // Set last, so the destructor sends destroy only for an interact whose create action succeeded.
  created_ = true;
}

Overlay::~Overlay() {
  if (created_) {
    entry_(kOfxActionDestroyInstanceInteract, interact_.handle(), nullptr, nullptr);
  }
}

PropertyStore Overlay::common_args() const {
  PropertyStore in;
  in.set_pointer(kOfxPropEffectInstance, instance_.handle());
  in.set_doubles(kOfxInteractPropPixelScale, {1.0, 1.0});
  in.set_doubles(kOfxInteractPropBackgroundColour, {0.0, 0.0, 0.0});
  // Time is read from the effect instance on each call, so events follow its current time; pixel
  // and render scale stay 1.
  in.set_double(kOfxPropTime, instance_.props().get_double(kOfxPropTime));
  in.set_doubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  return in;
}

OfxStatus Overlay::plain(const char* action) {
  PropertyStore in = common_args();
  return entry_(action, interact_.handle(), in.handle(), nullptr);
}

OfxStatus Overlay::pen(const char* action, double x, double y) {
  PropertyStore in = common_args();
  in.set_doubles(kOfxInteractPropPenPosition, {x, y});
  // The viewport position is the canonical one truncated toward zero: (12.7, -3.2) gives (12, -3).
  in.set_ints(kOfxInteractPropPenViewportPosition, {static_cast<int>(x), static_cast<int>(y)});
  in.set_double(kOfxInteractPropPenPressure, 1.0);
  return entry_(action, interact_.handle(), in.handle(), nullptr);
}

OfxStatus Overlay::key(const char* action, int symbol, const std::string& text) {
  // Key events build their own arguments, without pixel scale or background colour.
  PropertyStore in;
  in.set_pointer(kOfxPropEffectInstance, instance_.handle());
  in.set_int(kOfxPropKeySym, symbol);
  in.set_string(kOfxPropKeyString, text);
  in.set_double(kOfxPropTime, instance_.props().get_double(kOfxPropTime));
  in.set_doubles(kOfxImageEffectPropRenderScale, {1.0, 1.0});
  return entry_(action, interact_.handle(), in.handle(), nullptr);
}

OfxStatus Overlay::draw() { return plain(kOfxInteractActionDraw); }
OfxStatus Overlay::pen_down(double x, double y) { return pen(kOfxInteractActionPenDown, x, y); }
OfxStatus Overlay::pen_motion(double x, double y) { return pen(kOfxInteractActionPenMotion, x, y); }
OfxStatus Overlay::pen_up(double x, double y) { return pen(kOfxInteractActionPenUp, x, y); }
OfxStatus Overlay::key_down(int symbol, const std::string& text) { return key(kOfxInteractActionKeyDown, symbol, text); }
OfxStatus Overlay::key_up(int symbol, const std::string& text) { return key(kOfxInteractActionKeyUp, symbol, text); }
OfxStatus Overlay::gain_focus() { return plain(kOfxInteractActionGainFocus); }
OfxStatus Overlay::lose_focus() { return plain(kOfxInteractActionLoseFocus); }

}  // namespace velmarin::ofxhost
