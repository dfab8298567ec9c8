#pragma once
// Loading a bundle, describing its effects, and effect instances.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace velmarin::ofxhost {

class Overlay;
class Plugin;

// Parameter values as a saved project holds them, NAME and text, in order.
// The text is parsed by the parameter's type: numbers, "x,y", 0/1/true/false,
// a choice's index or option text, a string choice's enum.
using SavedValues = std::vector<std::pair<std::string, std::string>>;

// What a binary offered for one index of OfxGetPlugin.
struct OfferedPlugin {
  std::string api;
  int api_version = 0;
  std::string identifier;
  unsigned int version_major = 0;
  unsigned int version_minor = 0;
  bool supported = false;
};

// The frames one render reads and writes, with their device buffers when the
// render runs on OpenCL (then the images carry the cl_mem handles).
struct RenderTarget {
  Frame* source = nullptr;
  Frame* output = nullptr;
  void* source_device = nullptr;
  void* output_device = nullptr;
  void* opencl_queue = nullptr;
};

struct RenderRequest {
  double time = 0.0;
  // The whole output frame when not given.
  std::optional<OfxRectI> window;
  // Sets the source clip's "kOfxImageClipPropThumbnail" and the render's
  // thumbnail flag; both are left out when not given.
  std::optional<bool> thumbnail;
};

class Instance final : public EffectObject {
 public:
  // Creates the instance as a host opening a project does: the saved values
  // are in the parameter set before kOfxActionCreateInstance, and no
  // instance-changed action follows for them. Throws HostError.
  Instance(Plugin& plugin, const Frame& project, const SavedValues& saved = {});
  ~Instance() override;

  Plugin& plugin() { return plugin_; }
  // Throws HostError for a name the effect lacks.
  HostParam& param(const std::string& name);

  // Changes a value of the live instance without telling the plug-in, which
  // no host does: the plug-in sees it only where it reads the value again
  // (each frame), never where it read it once (at creation). For tests of
  // those per-frame reads; a restored project passes its values to
  // create_instance instead. The text as in SavedValues. Throws HostError.
  void set_value_silently(const std::string& name, const std::string& text);
  // A user edit: sets the value and sends the instance-changed actions.
  OfxStatus edit(const std::string& name, const std::string& text);
  // A user press of a push button.
  OfxStatus press(const std::string& name);

  void set_thumbnail(std::optional<bool> thumbnail);
  OfxStatus render(const RenderRequest& request, const RenderTarget& target);

  // The effect's overlay for this instance; null when the effect has none.
  // Throws HostError with the status when the plug-in refuses to create it.
  std::unique_ptr<Overlay> create_overlay();

  // Whether the last render ran on OpenCL (the output is then in the device buffer).
  bool last_render_opencl() const { return last_render_opencl_; }

  OfxStatus on_param_set_by_plugin(HostParam& param) override;
  bool image_of(const HostClip& clip, ImageView& view) override;

 private:
  OfxStatus send_changed(const std::string& name, const char* reason);
  static void parse_into(HostParam& param, const std::string& text);

  Plugin& plugin_;
  bool created_ = false;
  bool rendering_ = false;
  bool last_render_opencl_ = false;
  int change_depth_ = 0;
  RenderTarget target_;
};

class Plugin {
 public:
  Plugin(Host& host, OfxPlugin& plugin, const std::filesystem::path& bundle);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& identifier() const { return identifier_; }
  Host& host() { return host_; }
  OfxPlugin& ofx_plugin() { return plugin_; }
  // The describe action's descriptor and the filter context's descriptor.
  EffectObject& descriptor() { return *descriptor_; }
  EffectObject& context_descriptor() { return *context_descriptor_; }

  OfxStatus call(const char* action, const void* handle, PropertyStore* in = nullptr, PropertyStore* out = nullptr);
  // Runs load, describe and describe-in-context (filter). Throws HostError.
  void load_and_describe();
  std::unique_ptr<Instance> create_instance(const Frame& project, const SavedValues& saved = {});

 private:
  Host& host_;
  OfxPlugin& plugin_;
  std::string identifier_;
  std::filesystem::path bundle_;
  bool loaded_ = false;
  std::unique_ptr<EffectObject> descriptor_;
  std::unique_ptr<EffectObject> context_descriptor_;
};

class Bundle {
 public:
  // Opens BUNDLE/Contents/Linux-x86-64/<name>.ofx, hands over the host, and
  // loads and describes every plug-in of the image-effect API version 1.
  // With describe false it only records what the binary offers (offered()),
  // sending no action to any plug-in. Throws HostError.
  Bundle(Host& host, const std::filesystem::path& bundle, bool describe = true);
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  const std::filesystem::path& binary_path() const { return binary_; }
  const std::vector<OfferedPlugin>& offered() const { return offered_; }
  std::vector<std::unique_ptr<Plugin>>& plugins() { return plugins_; }
  // Throws HostError when the bundle holds no usable plug-in.
  Plugin& first_plugin();
  // The described plug-in of that identifier. Throws HostError when there is none.
  Plugin& plugin(const std::string& identifier);

 private:
  void describe_all(Host& host, const std::filesystem::path& bundle, bool describe, int (*get_count)(),
                    OfxPlugin* (*get_plugin)(int));

  std::filesystem::path binary_;
  void* library_ = nullptr;
  std::vector<OfferedPlugin> offered_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace velmarin::ofxhost
