#pragma once
// The project's command-line OFX host as a library: loads bundles, describes
// effects, creates instances, edits parameters, renders frames and drives
// overlays. Used by the `ofx-host` tool and by the tests.
//
// One Host exists at a time (the C suites find it through Host::current()).
// Calls into a plug-in are made from the thread that owns the Host, except
// the threads of the multi-thread suite.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ofx/ofx_api.h"
#include "property_store.h"

namespace velmarin::ofxhost {

// A failure of the host itself or of a plug-in action it could not complete.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The macro name of an OFX status.
std::string status_name(OfxStatus status);

struct HostMessage;

struct HostOptions {
  std::string name = "velmarin.ofx-host";
  // Whether the host offers OpenCL rendering (it makes its own context).
  bool opencl = false;
  // Properties the host pretends not to know (kOfxStatErrUnknown everywhere).
  std::set<std::string> lacking_properties;
  // Whether the host has keyframe functions. Without, paramGetNumKeys,
  // paramGetKeyTime, paramGetKeyIndex, paramDeleteKey and paramDeleteAllKeys
  // answer kOfxStatErrMissingHostFeature, as such hosts do.
  bool keyframe_functions = true;
  // Whether the host has the string-choice params of OFX 1.5. Without, it
  // reports kOfxParamHostPropSupportsStrChoice 0 and refuses to define one
  // (kOfxStatErrUnsupported), as older hosts do.
  bool string_choices = true;
  // How the host takes messages: it keeps them, answers every call of its
  // message suite with kOfxStatErrMissingHostFeature, or offers no message
  // suite at all.
  enum class MessageSuite { offered, refused, absent };
  MessageSuite message_suite = MessageSuite::offered;
  // Print each message as TYPE|id|text on standard output as it arrives.
  bool echo_messages = true;
  // Test tooling: called with each message as it arrives, on the plug-in's
  // thread and with no lock of the host held, as a host's dialog would run.
  std::function<void(const HostMessage&)> on_message;
  // Test tooling: unmap a bundle's binary when the Bundle closes, as a host
  // that really unloads plug-ins does (by default binaries stay mapped).
  bool unmap_bundles = false;
  // Test tooling: keep an instance whose creation the plug-in refused and go
  // on sending it actions, as some hosts do (by default the host drops it).
  bool keep_failed_instances = false;
};

// What a message was posted on: a descriptor (the describe actions), an
// instance (every other action) or no effect (a null handle).
enum class MessageTarget { none, descriptor, instance };

struct HostMessage {
  std::string type;
  std::string id;
  std::string text;
  MessageTarget target = MessageTarget::none;
};

class Host {
 public:
  explicit Host(HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host& current();

  const HostOptions& options() const { return options_; }
  OfxHost* ofx_host() { return &ofx_host_; }
  PropertyStore& properties() { return properties_; }

  void post_message(const HostMessage& message);
  std::vector<HostMessage> messages() const;
  bool has_error_message() const;

 private:
  HostOptions options_;
  PropertyStore properties_;
  OfxHost ofx_host_{};
  mutable std::mutex messages_mutex_;  // guards messages_: plug-ins may post from their render threads
  std::vector<HostMessage> messages_;
};

// ------------------------------------------------------------- object model

class EffectObject;

struct HostParam {
  static constexpr std::uint32_t kTag = 0x4f465852;  // "OFXR"
  std::uint32_t tag = kTag;
  std::string name;
  std::string type;
  PropertyStore props;
  // Numeric values (int, bool and choice values stored exactly) or the text of
  // string and string-choice params: the current value.
  std::vector<double> numbers;
  std::string text;
  // Keyframes of a numeric param, by time, for tests of values read at a
  // time. Empty: the current value holds at every time. Between two keys a
  // double is linear and an integer-valued param takes the earlier key; before
  // the first and after the last key the nearest key holds. Keys are read by
  // the value-at-time calls only (current-value calls read `numbers`); the
  // host adds none, and the plug-in's delete-all-keys call removes them.
  std::map<double, std::vector<double>> keys;
  EffectObject* owner = nullptr;
  // The host refuses every value write (kOfxStatFailed), as a host does for a
  // param it has locked.
  bool refuse_writes = false;

  OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
  static HostParam* from(OfxParamHandle handle);
  int dimension() const;
  bool is_text() const;
  bool has_value() const;
};

struct HostParamSet {
  static constexpr std::uint32_t kTag = 0x4f465853;  // "OFXS"
  std::uint32_t tag = kTag;
  PropertyStore props;
  std::vector<std::unique_ptr<HostParam>> params;  // in definition order
  EffectObject* owner = nullptr;
  int open_edit_blocks = 0;

  OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
  static HostParamSet* from(OfxParamSetHandle handle);
  HostParam* find(const std::string& name) const;
};

struct HostClip {
  static constexpr std::uint32_t kTag = 0x4f465843;  // "OFXC"
  std::uint32_t tag = kTag;
  std::string name;
  PropertyStore props;
  EffectObject* owner = nullptr;

  OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
  static HostClip* from(OfxImageClipHandle handle);
};

// The pixels behind a clip image: host memory or a device buffer.
struct ImageView {
  void* data = nullptr;
  int width = 0;
  int height = 0;
  bool has_alpha = false;
};

// A descriptor (describe actions) or an instance: what the image-effect suite
// hands the plug-in as an effect handle.
class EffectObject {
 public:
  static constexpr std::uint32_t kTag = 0x4f465845;  // "OFXE"
  explicit EffectObject(bool is_instance);
  virtual ~EffectObject();

  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
  static EffectObject* from(OfxImageEffectHandle handle);
  bool is_instance() const { return is_instance_; }

  PropertyStore& props() { return props_; }
  const PropertyStore& props() const { return props_; }
  HostParamSet& params() { return params_; }
  const HostParamSet& params() const { return params_; }
  HostClip* clip(const std::string& name) const;
  const std::vector<std::unique_ptr<HostClip>>& clips() const { return clips_; }
  HostClip& add_clip(const std::string& name, const PropertyStore& props);

  // Called after a plug-in call changed a parameter value.
  virtual OfxStatus on_param_set_by_plugin(HostParam&) { return kOfxStatOK; }
  // Where the clip's image lives, for clipGetImage; false when there is none.
  virtual bool image_of(const HostClip&, ImageView&) { return false; }

  // What the plug-in asked of the host, in order ("editBegin:NAME",
  // "editEnd", "changed:NAME:REASON", "keysDeleted:NAME", "redraw"), for
  // tests and tracing.
  std::vector<std::string>& events() { return events_; }

 private:
  std::uint32_t tag_ = kTag;
  bool is_instance_;
  PropertyStore props_;
  HostParamSet params_;
  std::vector<std::unique_ptr<HostClip>> clips_;
  std::vector<std::string> events_;
};

// A frame in the host's memory: RGBA 32-bit float, rows bottom-up (row 0 is
// the bottom of the picture), as OFX images are laid out.
struct Frame {
  int width = 0;
  int height = 0;
  bool has_alpha = false;
  std::vector<float> pixels;

  std::size_t row_bytes() const { return static_cast<std::size_t>(width) * 4 * sizeof(float); }
  std::size_t byte_size() const { return pixels.size() * sizeof(float); }
};

const OfxImageEffectSuiteV1* image_effect_suite();
// Images of the effect that the plug-in fetched and has not released.
int unreleased_images(const EffectObject& effect);
const OfxParameterSuiteV1* parameter_suite();

}  // namespace velmarin::ofxhost
