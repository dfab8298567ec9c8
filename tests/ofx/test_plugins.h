#pragma once
// The plug-ins this test binary offers itself, in process: the product's
// factory and variants with other masks, plus a small effect on the tool-group
// core, loaded and driven through ofx-host's host library. Running in process
// lets the tests look at an instance's State directly.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "plugin.h"
#include "velmarin/ofx/interaction.h"
#include "velmarin/ofx/tool_group.h"

namespace velmarin::ofx::testing {

// The product's masks, as the bundles register them.
inline constexpr const char* kProductId = "org.velmarin.monitor.v7";
// The product with the defringe controls; defringe on by default, the monitor
// group closed (the default-enabled mask is not the product's).
inline constexpr const char* kDefringeId = "org.velmarin.test.defringe.v7";
inline constexpr std::uint32_t kDefringeFeatureMask = kProductFeatureMask | feature::kInputDefringe;
inline constexpr std::uint32_t kDefringeDefaultEnabledMask = feature::kMonitorColors | feature::kInputDefringe;
// Monitor Colors without an Input group.
inline constexpr const char* kMonitorOnlyId = "org.velmarin.test.monitor.v7";
inline constexpr std::uint32_t kMonitorOnlyMask = feature::kMonitorColors;
// Every feature bit, with the product's default-enabled mask, as the
// all-features test bundle registers it; and the same with every switch's bit
// in the default-enabled mask.
inline constexpr const char* kAllFeaturesId = "org.velmarin.test.all-features.in-process";
inline constexpr const char* kAllEnabledId = "org.velmarin.test.all-enabled.in-process";
inline constexpr std::uint32_t kAllFeaturesMask = 0xFFFFFFFFu;
// Masks that show how the film profile and print groups follow their bits:
// film breath alone (both print groups, hidden, without the profile rows), the
// print groups shown with the print profile rows, and the film profile without
// the developer.
inline constexpr const char* kFilmBreathOnlyId = "org.velmarin.test.film-breath.v7";
inline constexpr std::uint32_t kFilmBreathOnlyMask = feature::kFilmBreath;
inline constexpr const char* kPrintShownId = "org.velmarin.test.print.v7";
inline constexpr std::uint32_t kPrintShownMask = feature::kPrintOptions | feature::kPrintMedia | feature::kColorHead;
inline constexpr const char* kFilmOnlyId = "org.velmarin.test.film.v7";
inline constexpr std::uint32_t kFilmOnlyMask = feature::kFilmProfile;
// Halation without its blue compensation control.
inline constexpr const char* kHalationOnlyId = "org.velmarin.test.halation.v7";
inline constexpr std::uint32_t kHalationOnlyMask = feature::kHalation;
// An effect whose only group is ToolGroupContext over the table below.
inline constexpr const char* kCoreId = "org.velmarin.test.core";

// Folders the factories' load actions handed to the program-cache hook.
std::vector<std::string>& prepared_program_cache_folders();

// The effect of kCoreId; its group reads the instance's parameters.
class CoreEffect : public OFX::ImageEffect {
 public:
  explicit CoreEffect(OfxImageEffectHandle handle);
  void render(const OFX::RenderArguments&) override {}
  ToolGroupContext& group() { return *group_; }

 private:
  std::unique_ptr<ToolGroupContext> group_;
};

// A frame of one value in every channel.
ofxhost::Frame make_frame(int width, int height, float value = 0.25f);

// Red ramping in x and green in y over blue 0.5, opaque; with `odd_values`
// some channels hold infinities, NaN, a negative or a value far above white.
ofxhost::Frame ramp_frame(int width, int height, bool odd_values);

// A folder of this process's own: CTest runs the tests of a file in parallel
// processes, each of which removes its folder when it ends.
std::filesystem::path private_folder(const std::string& name);

OFX::RenderArguments render_at(double time);

inline const OFX::InstanceChangedArgs kUserEdit{OFX::eChangeUserEdit, 0.0, {1.0, 1.0}};
inline const OFX::InstanceChangedArgs kPluginEdit{OFX::eChangePluginEdit, 0.0, {1.0, 1.0}};

// The plug-in of this binary with that identifier, handed `host`. Throws
// HostError when the binary offers none.
OfxPlugin& offered_plugin(const std::string& identifier, ofxhost::Host& host);

// One plug-in of this binary, loaded and described by an ofx-host Host.
class InProcessPlugin {
 public:
  explicit InProcessPlugin(const std::string& identifier, ofxhost::HostOptions options = {});

  ofxhost::Host& host() { return *host_; }
  ofxhost::Plugin& plugin() { return *plugin_; }
  // A new instance, with `saved` restored before its creation as a host opening a project does.
  std::unique_ptr<ofxhost::Instance> instance(const ofxhost::Frame& project = make_frame(8, 4),
                                              const ofxhost::SavedValues& saved = {});
  // Names of the described parameters, in definition order.
  std::vector<std::string> param_names();
  ofxhost::HostParam& described(const std::string& name);
  std::vector<ofxhost::HostMessage> messages_of_type(const char* type) const;

 private:
  std::unique_ptr<ofxhost::Host> host_;
  std::unique_ptr<ofxhost::Plugin> plugin_;
};

// The plug-in's own object behind a host instance.
template <class Effect = Plugin>
Effect& effect_of(ofxhost::Instance& instance) {
  auto* effect = static_cast<OFX::ImageEffect*>(instance.props().get_pointer(kOfxPropInstanceData));
  return dynamic_cast<Effect&>(*effect);
}

// The instance's group of that class; throws when it has none.
template <class Group>
Group& group_of(ofxhost::Instance& instance) {
  for (const auto& group : effect_of(instance).get_tool_groups()) {
    if (auto* found = dynamic_cast<Group*>(group.get())) return *found;
  }
  throw ofxhost::HostError("the instance has no such group");
}

}  // namespace velmarin::ofx::testing
