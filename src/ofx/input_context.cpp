#include "velmarin/ofx/input_context.h"

#include "velmarin/ofx/feature_bits.h"
#include "velmarin/platform/profile_resolution.h"
#include "velmarin/platform/user.h"

namespace velmarin::ofx {

namespace {

constexpr const char* kGroup = "inputGroup";
constexpr const char* kSource = "inputSource";
constexpr const char* kExposureComp = "cameraExposureComp";
constexpr const char* kFormatId = "inputFormatId";
constexpr std::uint32_t kSourceControls = feature::kInputSource;
constexpr std::uint32_t kDefringe = feature::kInputDefringe;

// The slider moves in steps of 1/delim stops; the State keeps the slider's
// value divided by the incoming State's delim.
constexpr NumberBinding kExposure{
    [](const State& s) {
      const states::Camera::Exposure& e = s.input.camera.exposure;
      return NumberRange{e.compensation, e.min, e.max, 1.0 / e.delim};
    },
    [](State& s, double v) {
      s.input.camera.exposure.compensation = static_cast<float>(v) / s.input.camera.exposure.delim;
    }};

constexpr ParamRow kParams[] = {
    {.name = kGroup, .kind = ParamKind::group, .labels = {"Input", "Input", "Processing Input Timeline"},
     .hint = "Input"},
    {.name = kSource, .kind = ParamKind::string_choice, .labels = "Source", .hint = "Choose Source Stream",
     .parent = kGroup, .feature_bits = kSourceControls, .read = ReadAt::current},
    {.name = kExposureComp, .kind = ParamKind::number, .labels = "Exposure Comp.",
     .hint = "Camera Exposure Compensation", .parent = kGroup, .feature_bits = kSourceControls, .number = kExposure},
    {.name = "inputTemperature", .kind = ParamKind::number, .labels = "Temperature Comp.",
     .hint = "Source Temperature Compensation", .parent = kGroup, .feature_bits = kSourceControls,
     .number = value_of<[](auto& s) -> auto& { return s.input.wb.temperature; }>()},
    {.name = "inputTint", .kind = ParamKind::number, .labels = "Tint Comp.", .hint = "Source Tint Compensation",
     .parent = kGroup, .feature_bits = kSourceControls,
     .number = value_of<[](auto& s) -> auto& { return s.input.wb.tint; }>()},
    {.name = "cameraCAReductionAmount", .kind = ParamKind::number, .labels = "Defringe",
     .hint = "Apply Purple Defringe (Chromatic Aberrations Reduction)", .parent = kGroup, .feature_bits = kDefringe,
     .number = value_of<[](auto& s) -> auto& { return s.input.ca_reduction.amount; }>(), .when_absent = 0.0},
    {.name = "cameraCAReductionDetails", .kind = ParamKind::number, .labels = "Defringe Radius",
     .hint = "Apply Purple Defringe (Chromatic Aberrations Details)", .parent = kGroup, .feature_bits = kDefringe,
     .number = value_of<[](auto& s) -> auto& { return s.input.ca_reduction.details; }>()},
    {.name = "inputEnabled", .kind = ParamKind::boolean, .labels = "Defringe Enabled", .parent = kGroup,
     .feature_bits = kDefringe, .flag = flag_of<[](auto& s) -> auto& { return s.input.ca_reduction.enabled; }>(),
     .default_on_bits = kDefringe, .when_absent = 0.0, .off_on_disable = true},
    {.name = "inputVendorId", .kind = ParamKind::hidden_string, .parent = kGroup},
    {.name = "inputModelId", .kind = ParamKind::hidden_string, .parent = kGroup},
    {.name = kFormatId, .kind = ParamKind::hidden_string, .parent = kGroup},
};

}  // namespace

InputContext::InputContext(const GroupArgs& args)
    : ToolGroupContext(args, kParams), streams_(std::make_shared<processor::video::StreamInputPlugin>()) {
  // The slider may have been hidden by an earlier version of the effect.
  if (auto* exposure = param<OFX::DoubleParam>(kExposureComp)) exposure->setIsSecret(false);
}

void InputContext::describe_options(const ParamRow&, OFX::StrChoiceParamDescriptor& param) {
  // The describe-time group is made before the load action sets the settings
  // that choose the streams, so the options come from a list made now.
  const processor::video::StreamInputPlugin streams;
  const StreamSpace& fallback = streams.default_space();
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const StreamSpace& stream = streams.get(i);
    param.appendOption(stream.id, stream.name);
    if (stream.type == fallback.type && stream.id == fallback.id) param.setDefault(stream.id);
  }
}

const StreamSpace& InputContext::selected_stream() const {
  const auto* source = param<OFX::StrChoiceParam>(kSource);
  const std::string id = source != nullptr ? source->getValue() : std::string();
  return streams_->get(streams_->find_by_id(id));
}

State InputContext::update_state(State state, const OFX::RenderArguments& args) {
  State s = ToolGroupContext::update_state(std::move(state), args);
  update_warning_.clear();
  s.input.space = selected_stream();
  s.input.default_space = streams_->default_space();
  if (s.input.space.type != VLMR_Camera) {
    s.film.compression_enabled = true;
    return s;
  }
  if (!user_) return s;
  const auto* format = param<OFX::StringParam>(kFormatId);
  const std::string format_id = format != nullptr ? format->getValue() : std::string();
  if (format_id.empty()) {
    // No profile chosen: no file either, whatever an earlier id had found.
    states::CLutFile& profile = s.input.camera.profile;
    profile.id.clear();
    platform::forget_profile_file(profile);
    s.film.compression_enabled = true;
    // The camera stream without any profile installed does nothing it was
    // chosen for; with profiles installed, choosing none is the user's call.
    if (const Error installed = user_->get_camera_storage()->check_installed(); installed.is_error())
      update_warning_ = installed.message();
  } else {
    // A profile that cannot be had leaves no file reference; the camera
    // stage then does not run and the picture passes through.
    std::string unapplied;
    const Error found = platform::resolve_camera_profile(s, format_id, *user_, &unapplied);
    update_warning_ =
        platform::resolution_warning(platform::ProfileKind::camera, s.input.camera.profile, found, unapplied);
  }
  return s;
}

}  // namespace velmarin::ofx
