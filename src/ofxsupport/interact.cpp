/*
 * Connects the host's interact actions to plug-in Interact objects.
 * EffectOverlayDescriptor::dispatch receives each action with an interact handle and finds its
 * property set through the interact suite. On the create action it builds an Interact and stores
 * it as the interact's instance data; on later actions it reads it back, converts the host's
 * arguments into DrawArgs, PenArgs, KeyArgs or FocusArgs and calls the matching method. Handler
 * booleans become kOfxStatOK or kOfxStatReplyDefault. Interact also offers pixel scale, redraw and
 * buffer swap through the same suite, and its event methods default to unhandled.
 */
#include "ofx/support/interact.h"

#include <cstring>

#include "ofx/support/image_effect.h"
#include "suites.h"

namespace OFX {
namespace {

// Yields a null handle when the host has no interact suite or does not fill the set; the suite's
// status is ignored, and callers test the result with isValid.
OfxPropertySetHandle interactProperties(OfxInteractHandle handle) {
  OfxPropertySetHandle props = nullptr;
  if (const OfxInteractSuiteV1* suite = Private::suites().interact) {
    suite->interactGetPropertySet(handle, &props);
  }
  return props;
}

// Every read is optional. The background colour takes indices 0 to 2 of its property, one value
// per component.
void readCommon(const PropertySet& in, InteractArgs& args) {
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = {in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
                      in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
  args.pixelScale = {in.propGetDouble(kOfxInteractPropPixelScale, 0, false),
                     in.propGetDouble(kOfxInteractPropPixelScale, 1, false)};
  for (int i = 0; i < 3; ++i) {
    args.backgroundColour[i] = in.propGetDouble(kOfxInteractPropBackgroundColour, i, false);
  }
}

// Pen position is a required read, unlike every other field here; the viewport position is read as
// ints.
PenArgs readPen(const PropertySet& in) {
  PenArgs args{};
  readCommon(in, args);
  args.penPosition = {in.propGetDouble(kOfxInteractPropPenPosition, 0), in.propGetDouble(kOfxInteractPropPenPosition, 1)};
  args.penViewportPosition = {in.propGetInt(kOfxInteractPropPenViewportPosition, 0, false),
                              in.propGetInt(kOfxInteractPropPenViewportPosition, 1, false)};
  args.penPressure = in.propGetDouble(kOfxInteractPropPenPressure, 0, false);
  return args;
}

// Key events skip readCommon and read only time and render scale, so pixel scale and background
// colour stay zero.
KeyArgs readKey(const PropertySet& in) {
  KeyArgs args{};
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = {in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
                      in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
  args.keySymbol = in.propGetInt(kOfxPropKeySym, 0, false);
  args.keyString = in.propGetString(kOfxPropKeyString, 0, false);
  return args;
}

// false maps to kOfxStatReplyDefault so the host applies its own handling of the event.
OfxStatus taken(bool handled) { return handled ? kOfxStatOK : kOfxStatReplyDefault; }

// The plug-in's object of the effect an interact belongs to, or null when the
// effect has none: its creation failed, or it was destroyed while the host
// kept the interact.
ImageEffect* effectOf(const PropertySet& interactProps) {
  // The interact's properties carry the effect handle; the effect's own instance data holds the
  // ImageEffect that main_entry stores on create and clears on destroy.
  auto* effect = static_cast<OfxImageEffectHandle>(interactProps.propGetPointer(kOfxPropEffectInstance, 0, false));
  OfxPropertySetHandle effectProps = nullptr;
  if (effect == nullptr || Private::suites().imageEffect->getPropertySet(effect, &effectProps) != kOfxStatOK ||
      effectProps == nullptr) {
    return nullptr;
  }
  return static_cast<ImageEffect*>(Private::instanceData(effectProps));
}

}  // namespace

// props_ is invalid when the host has no interact suite, and the helpers below then read or call
// nothing useful.
Interact::Interact(OfxInteractHandle handle, ImageEffect* effect)
    : handle_(handle), props_(interactProperties(handle)), effect_(effect) {}

Interact::~Interact() = default;

OfxPointD Interact::getPixelScale() const {
  return {props_.propGetDouble(kOfxInteractPropPixelScale, 0, false),
          props_.propGetDouble(kOfxInteractPropPixelScale, 1, false)};
}

void Interact::requestRedraw() const {
  if (const OfxInteractSuiteV1* suite = Private::suites().interact) {
    suite->interactRedraw(handle_);
  }
}

void Interact::swapBuffers() const {
  if (const OfxInteractSuiteV1* suite = Private::suites().interact) {
    suite->interactSwapBuffers(handle_);
  }
}

// Every event handler defaults to unhandled, which dispatch reports as kOfxStatReplyDefault.
bool Interact::draw(const DrawArgs&) { return false; }
bool Interact::penMotion(const PenArgs&) { return false; }
bool Interact::penDown(const PenArgs&) { return false; }
bool Interact::penUp(const PenArgs&) { return false; }
bool Interact::keyDown(const KeyArgs&) { return false; }
bool Interact::keyUp(const KeyArgs&) { return false; }
bool Interact::keyRepeat(const KeyArgs&) { return false; }
void Interact::gainFocus(const FocusArgs&) {}
void Interact::loseFocus(const FocusArgs&) {}

void EffectOverlayDescriptor::describe(PropertySet&) {}

OfxStatus EffectOverlayDescriptor::dispatch(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                            OfxPropertySetHandle) {
  try {
    auto* interactHandle = static_cast<OfxInteractHandle>(const_cast<void*>(handle));
    PropertySet props(interactProperties(interactHandle));
    // A null action or a handle with no property set fails with kOfxStatErrBadHandle before any
    // string comparison.
    if (action == nullptr || !props.isValid()) {
      return kOfxStatErrBadHandle;
    }
    if (std::strcmp(action, kOfxActionDescribeInteract) == 0) {
      describe(props);
      return kOfxStatOK;
    }
    if (std::strcmp(action, kOfxActionCreateInstanceInteract) == 0) {
      // Creation is refused while the effect has no plug-in object, so an Interact is never built
      // without its ImageEffect.
      ImageEffect* effect = effectOf(props);
      if (effect == nullptr) {
        return kOfxStatErrBadHandle;
      }
      std::unique_ptr<Interact> interact = createInstance(interactHandle, effect);
      // The pointer is stored before release, so if storing throws the unique_ptr still deletes
      // the object.
      props.propSetPointer(kOfxPropInstanceData, interact.get());
      interact.release();  // owned through the handle until the destroy action
      return kOfxStatOK;
    }
    // Every other action needs the object stored at creation; without it the action fails with
    // kOfxStatErrBadHandle.
    auto* interact = static_cast<Interact*>(props.propGetPointer(kOfxPropInstanceData, 0, false));
    if (interact == nullptr) {
      return kOfxStatErrBadHandle;
    }
    if (std::strcmp(action, kOfxActionDestroyInstanceInteract) == 0) {
      // Cleared before delete, so a later lookup finds null instead of a freed object.
      props.propSetPointer(kOfxPropInstanceData, nullptr, 0, false);
      delete interact;
      return kOfxStatOK;
    }
    // An event must not reach an interact whose effect object is gone.
    if (effectOf(props) != interact->getEffect()) {
      return kOfxStatErrBadHandle;
    }
    // Event arguments are only read past this point, so describe, create and destroy never touch
    // inArgs.
    const PropertySet in(inArgs);
    if (std::strcmp(action, kOfxInteractActionDraw) == 0) {
      DrawArgs args{};
      readCommon(in, args);
      return taken(interact->draw(args));
    }
    if (std::strcmp(action, kOfxInteractActionPenMotion) == 0) return taken(interact->penMotion(readPen(in)));
    if (std::strcmp(action, kOfxInteractActionPenDown) == 0) return taken(interact->penDown(readPen(in)));
    if (std::strcmp(action, kOfxInteractActionPenUp) == 0) return taken(interact->penUp(readPen(in)));
    if (std::strcmp(action, kOfxInteractActionKeyDown) == 0) return taken(interact->keyDown(readKey(in)));
    if (std::strcmp(action, kOfxInteractActionKeyUp) == 0) return taken(interact->keyUp(readKey(in)));
    if (std::strcmp(action, kOfxInteractActionKeyRepeat) == 0) return taken(interact->keyRepeat(readKey(in)));
    // Both focus actions share one argument read; the handlers return nothing, so the status is
    // always kOfxStatOK.
    const bool gain = std::strcmp(action, kOfxInteractActionGainFocus) == 0;
    if (gain || std::strcmp(action, kOfxInteractActionLoseFocus) == 0) {
      FocusArgs args{};
      readCommon(in, args);
      if (gain) {
        interact->gainFocus(args);
      } else {
        interact->loseFocus(args);
      }
      return kOfxStatOK;
    }
    // Any action not matched above gets kOfxStatReplyDefault.
    return kOfxStatReplyDefault;
  } catch (...) {
    // Any exception from a handler or a property read becomes a host status here.
    return statusOfCurrentException();
  }
}

}  // namespace OFX
