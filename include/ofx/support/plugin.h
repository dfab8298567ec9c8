#pragma once
// Plug-in registration: the factories the binary offers to the host.
//
// The plug-in defines OFX::Plugin::getPluginIDs and appends one factory per
// effect. The layer asks once, on the host's first entry-point call, and owns
// the factories until the binary is unloaded.

#include <memory>
#include <string>
#include <vector>

#include "ofx/ofx_image_effect.h"
#include "ofx/support/enums.h"

namespace OFX {

class ImageEffect;
class ImageEffectDescriptor;

class PluginFactory {
 public:
  virtual ~PluginFactory() = default;

  virtual void load() {}
  virtual void unload() {}
  virtual void describe(ImageEffectDescriptor& desc) = 0;
  virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
  virtual std::unique_ptr<ImageEffect> createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;

  virtual const std::string& getPluginIdentifier() const = 0;
  virtual unsigned int getPluginVersionMajor() const = 0;
  virtual unsigned int getPluginVersionMinor() const = 0;
  // Identifier and version together; unique among the binary's factories.
  virtual const std::string& getUID() const = 0;
};

// Supplies the identity getters; FACTORY is the concrete factory.
template <class FACTORY>
class PluginFactoryHelper : public PluginFactory {
 public:
  PluginFactoryHelper(const std::string& identifier, unsigned int versionMajor, unsigned int versionMinor)
      : identifier_(identifier),
        version_major_(versionMajor),
        version_minor_(versionMinor),
        uid_(identifier + "." + std::to_string(versionMajor) + "." + std::to_string(versionMinor)) {}

  const std::string& getPluginIdentifier() const override { return identifier_; }
  unsigned int getPluginVersionMajor() const override { return version_major_; }
  unsigned int getPluginVersionMinor() const override { return version_minor_; }
  const std::string& getUID() const override { return uid_; }

 private:
  std::string identifier_;
  unsigned int version_major_;
  unsigned int version_minor_;
  std::string uid_;
};

using PluginFactoryArray = std::vector<std::unique_ptr<PluginFactory>>;

namespace Plugin {
// Defined by the plug-in. An exception leaving it registers nothing.
void getPluginIDs(PluginFactoryArray& factories);
}  // namespace Plugin

}  // namespace OFX
