#pragma once
// Overlay interacts: objects the host drives with draw, pen, key and focus
// events in its viewer, and the descriptors that create them.

#include <memory>
#include <string>

#include "ofx/ofx_interact.h"
#include "ofx/support/exceptions.h"
#include "ofx/support/property_set.h"

namespace OFX {

class ImageEffect;

struct InteractArgs {
  double time;
  OfxPointD renderScale;
  OfxPointD pixelScale;
  double backgroundColour[3];
};

struct DrawArgs : InteractArgs {};
struct FocusArgs : InteractArgs {};

struct PenArgs : InteractArgs {
  // Canonical coordinates of the pen, and its position in the viewport.
  OfxPointD penPosition;
  OfxPointI penViewportPosition;
  double penPressure;
};

struct KeyArgs {
  double time;
  OfxPointD renderScale;
  int keySymbol;
  std::string keyString;
};

// Handlers return true when they took the event; the host then does not pass
// it on.
class Interact {
 public:
  Interact(OfxInteractHandle handle, ImageEffect* effect);
  virtual ~Interact();
  Interact(const Interact&) = delete;
  Interact& operator=(const Interact&) = delete;

  OfxInteractHandle getHandle() const { return handle_; }
  PropertySet& getPropertySet() { return props_; }
  ImageEffect* getEffect() const { return effect_; }

  OfxPointD getPixelScale() const;
  void requestRedraw() const;
  void swapBuffers() const;

  virtual bool draw(const DrawArgs& args);
  virtual bool penMotion(const PenArgs& args);
  virtual bool penDown(const PenArgs& args);
  virtual bool penUp(const PenArgs& args);
  virtual bool keyDown(const KeyArgs& args);
  virtual bool keyUp(const KeyArgs& args);
  virtual bool keyRepeat(const KeyArgs& args);
  virtual void gainFocus(const FocusArgs& args);
  virtual void loseFocus(const FocusArgs& args);

 protected:
  OfxInteractHandle handle_;
  PropertySet props_;
  ImageEffect* effect_;
};

// An interact drawn over the effect's output in the viewer.
class OverlayInteract : public Interact {
 public:
  OverlayInteract(OfxInteractHandle handle, ImageEffect* effect) : Interact(handle, effect) {}
};

// Describes an overlay and makes its instances. `dispatch` runs the host's
// interact actions; its exceptions become statuses like every action's.
class EffectOverlayDescriptor {
 public:
  virtual ~EffectOverlayDescriptor() = default;

  virtual OfxPluginEntryPoint* getMainEntry() const = 0;
  virtual std::unique_ptr<Interact> createInstance(OfxInteractHandle handle, ImageEffect* effect) = 0;
  // The interact's describe action; nothing to declare by default.
  virtual void describe(PropertySet& interactProperties);

  OfxStatus dispatch(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                     OfxPropertySetHandle outArgs);
};

// The usual overlay descriptor: DESC (deriving from this template) is made once
// per binary to serve the entry point, and each instance is an INSTANCE made
// from (interact handle, effect).
template <class DESC, class INSTANCE>
class DefaultEffectOverlayDescriptor : public EffectOverlayDescriptor {
 public:
  OfxPluginEntryPoint* getMainEntry() const override { return &overlayMain; }
  std::unique_ptr<Interact> createInstance(OfxInteractHandle handle, ImageEffect* effect) override {
    return std::make_unique<INSTANCE>(handle, effect);
  }

 private:
  static OfxStatus overlayMain(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                               OfxPropertySetHandle outArgs) {
    try {
      static DESC descriptor;
      return descriptor.dispatch(action, handle, inArgs, outArgs);
    } catch (...) {
      return statusOfCurrentException();
    }
  }
};

}  // namespace OFX
