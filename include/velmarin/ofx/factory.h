#pragma once
// The plug-in's one effect factory: it answers the host's load, describe and
// create-instance actions. It owns the process-wide platform::User and one
// describe-time object of every tool group the feature mask enables.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ofx/support/plugin.h"
#include "velmarin/ofx/deliverable.h"
#include "velmarin/ofx/tool_groups.h"

namespace velmarin::ofx {

// The registration constants of the monitoring product.
inline constexpr const char* kPluginIdentifier = "org.velmarin.monitor.v7";
inline constexpr const char* kPluginLabel = "Velmarin Monitor";
inline constexpr const char* kPluginDescription =
    "Velmarin Monitor OFX Plugin is a tool for exposure monitoring and shot matching.";

// The User's flags: every profile catalogue is opened read-only.
inline constexpr std::int32_t kUserFlags = 12;

struct FactoryArgs {
  std::string identifier = kPluginIdentifier;
  std::string label = kPluginLabel;
  std::string description = kPluginDescription;
  std::uint32_t feature_mask = kProductFeatureMask;
  std::uint32_t default_enabled_mask = kProductDefaultEnabledMask;
};

// Serialises every factory action and the factory's construction, process-wide.
// No message goes to the host while it is held: a host may call back into the
// plug-in, from the same thread, while it shows one.
std::mutex& factory_mutex();

class Factory : public OFX::PluginFactoryHelper<Factory> {
 public:
  explicit Factory(const FactoryArgs& args);

  void load() override;
  void unload() override;
  void describe(OFX::ImageEffectDescriptor& desc) override;
  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
  std::unique_ptr<OFX::ImageEffect> createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;

  const std::shared_ptr<platform::User>& get_user() const { return user_; }
  const ToolGroupSlots& get_describe_groups() const { return describe_groups_; }

 private:
  void describe_in_context(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context);
  void describe_common_options(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc) const;

  std::string identifier_;
  std::string label_;
  std::string description_;
  std::uint32_t feature_mask_;
  std::uint32_t default_enabled_mask_;
  std::shared_ptr<platform::User> user_;
  ToolGroupSlots describe_groups_;
  // guarded by factory_mutex(); whether this load told the host that it lacks
  // string choices: a host describes every context, and each one fails alike.
  bool string_choices_reported_ = false;
};

// The registration hook's body: records the deliverable and appends one
// factory. Each bundle's own OFX::Plugin::getPluginIDs calls it.
void register_plugin(OFX::PluginFactoryArray& factories, const Deliverable& deliverable,
                     const FactoryArgs& args = {});

}  // namespace velmarin::ofx
