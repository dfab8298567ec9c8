/*
 * Builds the plug-ins this test binary offers to its own in-process host. getPluginIDs registers
 * the product deliverable under several identifiers and feature masks, then adds CoreFactory,
 * whose effect wraps a ToolGroupContext over kCoreParams. InProcessPlugin owns a Host, finds the
 * matching OfxPlugin through offered_plugin, hands it that host, and loads and describes it; tests
 * then read descriptors or create instances. The deliverable's program-cache hook appends each
 * folder it is given to a process-wide list that tests inspect. The remaining helpers build test
 * frames, per-process temporary folder paths and render arguments.
 */
#include "test_plugins.h"

#include <unistd.h>

#include <limits>

#include "ofx/support/plugin.h"
#include "velmarin/ofx/factory.h"
#include "velmarin/ofx/param_helpers.h"

namespace velmarin::ofx::testing {

namespace {

// Stored as the deliverable's program-cache hook. Each call appends, so repeated loads leave
// repeated entries that tests can count.
void record_program_cache_folder(const std::string& folder) { prepared_program_cache_folders().push_back(folder); }

// Every register_plugin call in getPluginIDs uses this one deliverable, so all the variants share
// its OpenCL API and the recording hook.
constexpr Deliverable kTestDeliverable{"VelmarinMonitorOpenCL_x86_64_v7", GpuApi::opencl, "OpenCL",
                                       &record_program_cache_folder};

// Serves both as the group row's name and as every other row's parent, so the two always match.
constexpr const char* kCoreGroup = "coreGroup";

// Any two feature bits: one the core's mask has, one it lacks.
constexpr std::uint32_t kCoreBit = feature::kInput;
// Left out of kCoreFeatureMask below; the rows keyed on it exercise the absent, hidden and dormant
// paths.
constexpr std::uint32_t kCoreAbsentBit = feature::kInputSource;

constexpr ChoiceOption kCoreChoices[] = {{"first", "First"}, {"second", "Second"}, {"third", "Third"}};

// One row of each kind the core reads, writing fields no product group uses.
constexpr ParamRow kCoreParams[] = {
    {.name = kCoreGroup, .kind = ParamKind::group, .labels = {"Core", "Core", "Core group"}, .hint = "Core",
     .open = GroupOpen::closed},
    {.name = "coreNumber", .kind = ParamKind::number, .labels = "Number", .hint = "A number",
     .number = value_of<[](auto& s) -> auto& { return s.film_compression.white_point; }, 0.1>()},
    {.name = "coreInteger", .kind = ParamKind::integer, .labels = "Integer", .hint = "An integer", .parent = kCoreGroup,
     .integer = int_of<[](auto& s) -> auto& { return s.film_breath.period; }, 1, 10>()},
    {.name = "coreChoice", .kind = ParamKind::choice, .labels = "Choice", .hint = "A choice", .parent = kCoreGroup,
     .integer = int_of<[](auto& s) -> auto& { return s.expand.value.mode; }>(), .options = kCoreChoices},
    {.name = "coreSwitch", .kind = ParamKind::boolean, .labels = "Switch", .parent = kCoreGroup,
     .flag = flag_of<[](auto& s) -> auto& { return s.film_compression.enabled; }>(), .default_on_bits = kCoreBit,
     .off_on_disable = true},
    {.name = "coreAbsent", .kind = ParamKind::number, .labels = "Absent", .parent = kCoreGroup,
     .feature_bits = kCoreAbsentBit,
     .number = value_of<[](auto& s) -> auto& { return s.film_compression.range; }>(), .when_absent = 7.0},
    {.name = "coreButton", .kind = ParamKind::push_button, .labels = "Button", .parent = kCoreGroup},
    // The display variations a row can ask for.
    {.name = "coreFixed", .kind = ParamKind::number, .labels = "Fixed", .parent = kCoreGroup,
     .animates = Animation::not_animated, .evaluate_on_change = false,
     .number = fixed_value_of<[](auto& s) -> auto& { return s.film_compression.impact; }, 2.0, -5.0, 5.0, 0.5>()},
    {.name = "coreAround", .kind = ParamKind::number, .labels = "Around", .parent = kCoreGroup, .secret = true,
     .shown_bits = kCoreBit,
     .number = value_around<[](auto& s) -> auto& { return s.film_compression.color_density; }, 10.0, 20.0>()},
    {.name = "coreTurned", .kind = ParamKind::number, .labels = "Turned", .parent = kCoreGroup, .secret = true,
     .page_child = false, .number = inverted_range_of<[](auto& s) -> auto& { return s.vignette_options.ratio; }>()},
    {.name = "coreFlipped", .kind = ParamKind::boolean, .labels = "Flipped", .parent = kCoreGroup,
     .read = ReadAt::current, .animates = Animation::host_default,
     .flag = flag_of<[](auto& s) -> auto& { return s.blur.legacy; }>(), .inverted = true},
    {.name = "coreHidden", .kind = ParamKind::boolean, .labels = "Hidden", .parent = kCoreGroup, .secret = true,
     .shown_bits = kCoreAbsentBit},
    {.name = "coreExactMask", .kind = ParamKind::boolean, .labels = "Exact", .parent = kCoreGroup,
     .present = [](std::uint32_t mask) { return mask == kCoreBit; }},
    {.name = "coreNeverThere", .kind = ParamKind::boolean, .labels = "Never", .parent = kCoreGroup,
     .present = [](std::uint32_t) { return false; }},
    // Described for every mask, read only with a bit the core lacks.
    {.name = "coreDormant", .kind = ParamKind::number, .labels = "Dormant", .parent = kCoreGroup,
     .live_bits = kCoreAbsentBit, .number = value_of<[](auto& s) -> auto& { return s.output.opacity; }>()},
    {.name = "coreFromState", .kind = ParamKind::number, .labels = "From State", .parent = kCoreGroup,
     .feature_bits = kCoreAbsentBit,
     .number = value_of<[](auto& s) -> auto& { return s.vignette_options.exposure; }>(),
     .absent_from = [](const State& s) -> double { return s.vignette_options.exposure.max; }},
};

// Both masks hold only kCoreBit. coreSwitch therefore defaults on through default_on_bits,
// coreAround is shown, and coreExactMask's test mask == kCoreBit passes.
constexpr std::uint32_t kCoreFeatureMask = kCoreBit;
constexpr std::uint32_t kCoreDefaultEnabledMask = kCoreBit;

// Its description and CoreEffect's constructor build a ToolGroupContext from the same masks and
// table, so the parameters described are the ones later read.
class CoreFactory : public OFX::PluginFactoryHelper<CoreFactory> {
 public:
  CoreFactory() : PluginFactoryHelper(kCoreId, 1, 0) {}

  void describe(OFX::ImageEffectDescriptor& desc) override {
    desc.setLabels("Core", "Core", "Core");
    // Only the filter context on float images is offered; the effect's render does nothing, so it
    // exists for its parameters.
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
  }

  void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override {
    for (const char* name : {kOfxImageEffectSimpleSourceClipName, kOfxImageEffectOutputClipName}) {
      desc.defineClip(name)->addSupportedComponent(OFX::ePixelComponentRGBA);
    }
    // The fourth GroupArgs field is null here, where CoreEffect's constructor passes the effect
    // itself; the rows go onto the page main_page, which is why it is the first name in
    // param_names.
    ToolGroupContext({kCoreFeatureMask, kCoreDefaultEnabledMask, nullptr, nullptr}, kCoreParams)
        .describe(desc.definePageParam("main_page"), desc, context);
  }

  std::unique_ptr<OFX::ImageEffect> createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) override {
    return std::make_unique<CoreEffect>(handle);
  }
};

}  // namespace

// A function-local static, built on first use and shared by every test in the process; nothing
// here clears it.
std::vector<std::string>& prepared_program_cache_folders() {
  static std::vector<std::string> folders;
  return folders;
}

// Passing this as the last GroupArgs field ties the group to this instance, so update_state and
// disable work on its live parameter values.
CoreEffect::CoreEffect(OfxImageEffectHandle handle)
    : OFX::ImageEffect(handle),
      group_(std::make_unique<ToolGroupContext>(GroupArgs{kCoreFeatureMask, kCoreDefaultEnabledMask, nullptr, this},
                                                kCoreParams)) {}

// Scans every plug-in the binary exports; if more than one carries the identifier, the last one
// wins. setHost runs on each lookup, so a plug-in found again is rebound to the newer host.
OfxPlugin& offered_plugin(const std::string& identifier, ofxhost::Host& host) {
  OfxPlugin* found = nullptr;
  for (int i = 0; i < OfxGetNumberOfPlugins(); ++i) {
    if (OfxPlugin* plugin = OfxGetPlugin(i); plugin != nullptr && identifier == plugin->pluginIdentifier) {
      found = plugin;
    }
  }
  if (found == nullptr) throw ofxhost::HostError("this binary offers no plug-in " + identifier);
  found->setHost(host.ofx_host());
  return *found;
}

InProcessPlugin::InProcessPlugin(const std::string& identifier, ofxhost::HostOptions options) {
  options.echo_messages = false;
  // host_ is created before plugin_, which takes it by reference; being declared first, it is also
  // destroyed after plugin_.
  host_ = std::make_unique<ofxhost::Host>(options);
  plugin_ = std::make_unique<ofxhost::Plugin>(*host_, offered_plugin(identifier, *host_), "in-process");
  // From here on the context descriptor holds the described parameters that param_names and
  // described read.
  plugin_->load_and_describe();
}

std::unique_ptr<ofxhost::Instance> InProcessPlugin::instance(const ofxhost::Frame& project,
                                                            const ofxhost::SavedValues& saved) {
  return plugin_->create_instance(project, saved);
}

std::vector<std::string> InProcessPlugin::param_names() {
  std::vector<std::string> names;
  for (const auto& param : plugin_->context_descriptor().params().params) names.push_back(param->name);
  return names;
}

ofxhost::HostParam& InProcessPlugin::described(const std::string& name) {
  ofxhost::HostParam* param = plugin_->context_descriptor().params().find(name);
  // Throws rather than returning null, so a misspelt name fails the test at once.
  if (param == nullptr) throw ofxhost::HostError("no described parameter " + name);
  return *param;
}

std::vector<ofxhost::HostMessage> InProcessPlugin::messages_of_type(const char* type) const {
  std::vector<ofxhost::HostMessage> found;
  for (const ofxhost::HostMessage& m : host_->messages()) {
    if (m.type == type) found.push_back(m);
  }
  return found;
}

ofxhost::Frame make_frame(int width, int height, float value) {
  ofxhost::Frame frame;
  frame.width = width;
  frame.height = height;
  frame.has_alpha = true;
  // Four floats per pixel (RGBA); the default 8 by 4 project frame has 128 values.
  frame.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, value);
  return frame;
}

ofxhost::Frame ramp_frame(int width, int height, bool odd_values) {
  ofxhost::Frame f;
  f.width = width;
  f.height = height;
  f.has_alpha = true;
  f.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  const float odd[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN(), -2.0f, 7.0f};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Row-major with four channels: pixel (x, y) starts at (y*width + x)*4.
      float* p = &f.pixels[static_cast<std::size_t>((y * width + x) * 4)];
      // For width 8, x = 4 gives 0.05 + 0.9*0.5 = 0.5; since x stays below width, red runs from
      // 0.05 to just under 0.95.
      p[0] = 0.05f + 0.9f * static_cast<float>(x) / width;
      p[1] = 0.05f + 0.9f * static_cast<float>(y) / height;
      p[2] = 0.5f;
      p[3] = 1.0f;
      // Every seventh diagonal gets one odd value in red, green or blue, never alpha. For example,
      // (0,0) puts infinity in red, and (3,4) puts odd[(9+4)%5] = -2 in green.
      if (odd_values && (x + y) % 7 == 0) p[(x + y) % 3] = odd[(x * 3 + y) % 5];
    }
  return f;
}

std::filesystem::path private_folder(const std::string& name) {
  // The process id in the name keeps parallel test processes apart; this only builds the path and
  // creates nothing.
  return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
}

OFX::RenderArguments render_at(double time) {
  OFX::RenderArguments args{};
  args.time = time;
  return args;
}

}  // namespace velmarin::ofx::testing

// The first call passes no options, so register_plugin's defaults apply. Each later call overrides
// the identifier and both masks for one variant.
void OFX::Plugin::getPluginIDs(PluginFactoryArray& factories) {
  using namespace velmarin::ofx;
  register_plugin(factories, testing::kTestDeliverable);
  register_plugin(factories, testing::kTestDeliverable,
                  {.identifier = testing::kDefringeId,
                   .feature_mask = testing::kDefringeFeatureMask,
                   .default_enabled_mask = testing::kDefringeDefaultEnabledMask});
  register_plugin(factories, testing::kTestDeliverable,
                  {.identifier = testing::kMonitorOnlyId,
                   .feature_mask = testing::kMonitorOnlyMask,
                   .default_enabled_mask = testing::kMonitorOnlyMask});
  register_plugin(factories, testing::kTestDeliverable,
                  {.identifier = testing::kAllFeaturesId,
                   .feature_mask = testing::kAllFeaturesMask,
                   .default_enabled_mask = kProductDefaultEnabledMask});
  register_plugin(factories, testing::kTestDeliverable,
                  {.identifier = testing::kAllEnabledId,
                   .feature_mask = testing::kAllFeaturesMask,
                   .default_enabled_mask = testing::kAllFeaturesMask});
  // These four variants get a default-enabled mask of 0, so no switch defaults on through its bit.
  for (const auto& [identifier, mask] : {std::pair{testing::kFilmBreathOnlyId, testing::kFilmBreathOnlyMask},
                                         {testing::kPrintShownId, testing::kPrintShownMask},
                                         {testing::kFilmOnlyId, testing::kFilmOnlyMask},
                                         {testing::kHalationOnlyId, testing::kHalationOnlyMask}}) {
    register_plugin(factories, testing::kTestDeliverable,
                    {.identifier = identifier, .feature_mask = mask, .default_enabled_mask = 0});
  }
  factories.push_back(std::make_unique<testing::CoreFactory>());
}
