#pragma once
// The host side of an effect's overlay interact: one instance per effect
// instance, driven by pen, key and focus events in canonical coordinates.

#include <cstdint>
#include <string>

#include "host.h"

namespace velmarin::ofxhost {

class Instance;

struct HostInteract {
  static constexpr std::uint32_t kTag = 0x4f465849;  // "OFXI"
  std::uint32_t tag = kTag;
  PropertyStore props;
  int redraw_requests = 0;

  OfxInteractHandle handle() { return reinterpret_cast<OfxInteractHandle>(this); }
  static HostInteract* from(OfxInteractHandle handle);
};

const OfxInteractSuiteV1* interact_suite();

class Overlay {
 public:
  // Describes and creates the interact; throws HostError with the status when
  // the plug-in refuses.
  Overlay(Instance& instance, OfxPluginEntryPoint* entry);
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // kOfxStatOK when the interact took the event, kOfxStatReplyDefault when not.
  OfxStatus draw();
  OfxStatus pen_down(double x, double y);
  OfxStatus pen_motion(double x, double y);
  OfxStatus pen_up(double x, double y);
  OfxStatus key_down(int symbol, const std::string& text);
  OfxStatus key_up(int symbol, const std::string& text);
  OfxStatus gain_focus();
  OfxStatus lose_focus();

  int redraw_requests() const { return interact_.redraw_requests; }

 private:
  OfxStatus pen(const char* action, double x, double y);
  OfxStatus key(const char* action, int symbol, const std::string& text);
  OfxStatus plain(const char* action);
  PropertyStore common_args() const;

  Instance& instance_;
  OfxPluginEntryPoint* entry_;
  HostInteract descriptor_;
  HostInteract interact_;
  bool created_ = false;
};

}  // namespace velmarin::ofxhost
