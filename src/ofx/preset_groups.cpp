#include "velmarin/ofx/preset_groups.h"

#include "velmarin/ofx/feature_bits.h"
#include "velmarin/ofx/param_helpers.h"

namespace velmarin::ofx {

namespace {

constexpr const char* kBloomGroup = "bloomGroup";
constexpr const char* kBloomSelector = "bloomProfileSelector";
constexpr const char* kBloomMaskMode = "bloomMaskMode";
constexpr const char* kBloomEnabled = "bloomCorrectionEnabled";

// The highlights threshold is a bare record, not a Param: its upper value
// within its own min and max.
constexpr NumberBinding kBloomThreshold{
    [](const State& s) {
      const auto& t = s.bloom_options.bloom.thresholds;
      return NumberRange{t.upper_value, t.min, t.max, 1.0};
    },
    [](State& s, double v) { s.bloom_options.bloom.thresholds.upper_value = static_cast<float>(v); }};

constexpr ParamRow kBloomParams[] = {
    {.name = kBloomGroup, .kind = ParamKind::group, .labels = "Bloom", .hint = "Bloom", .page_child = false},
    {.name = kBloomSelector, .kind = ParamKind::string_choice, .labels = "Profile", .hint = "Choose Bloom Profile",
     .parent = kBloomGroup, .animates = Animation::not_animated},
    {.name = "bloomHighlightsThreshold", .kind = ParamKind::number, .labels = "Highlights",
     .hint = "Apply Highlights Threshold", .parent = kBloomGroup, .number = kBloomThreshold,
     .preset_controlled = true},
    {.name = "bloomFalloff", .kind = ParamKind::number, .labels = "Source Limiter",
     .hint = "Apply Source Limiter Level", .parent = kBloomGroup,
     .number = value_of<[](auto& s) -> auto& { return s.bloom_options.falloff; }>(), .preset_controlled = true},
    {.name = "bloomDetails", .kind = ParamKind::number, .labels = "Details", .hint = "Apply Details Filter",
     .parent = kBloomGroup,
     .number = value_of<[](auto& s) -> auto& { return s.bloom_options.edges_mask.details_radius; }>(),
     .preset_controlled = true},
    {.name = "bloomDiffusionDepth", .kind = ParamKind::number, .labels = "Diffusion", .hint = "Apply Diffusion Depth",
     .parent = kBloomGroup,
     .number = value_of<[](auto& s) -> auto& { return s.bloom_options.bloom.diffusion_amount; }>(),
     .preset_controlled = true},
    // The amount: visible with a preset and applied on top of it.
    {.name = "bloomAmplifyBrightness", .kind = ParamKind::number, .labels = "Amplify",
     .hint = "Apply Amplify Emitter Brightness", .parent = kBloomGroup,
     .number = value_of<[](auto& s) -> auto& { return s.bloom_options.bloom.brightness_amplify; }>(),
     .preset_fed = true},
    {.name = "bloomLightsMaskLevel", .kind = ParamKind::number, .labels = "Save Lights",
     .hint = "Apply Save Lights Level", .parent = kBloomGroup,
     .number = value_of<[](auto& s) -> auto& { return s.bloom_options.lights_mask_level; }>(),
     .preset_controlled = true},
    {.name = "bloomSaturation", .kind = ParamKind::number, .labels = "Saturation",
     .hint = "Apply Bloom Saturation Level", .parent = kBloomGroup,
     .number = value_of<[](auto& s) -> auto& { return s.bloom_options.saturation; }>(), .preset_controlled = true},
    {.name = "bloomImpact", .kind = ParamKind::number, .labels = "Impact", .hint = "Apply Bloom Impact",
     .parent = kBloomGroup, .number = value_of<[](auto& s) -> auto& { return s.bloom_options.impact; }>(),
     .preset_controlled = true},
    {.name = kBloomMaskMode, .kind = ParamKind::boolean, .labels = "Mask Mode", .parent = kBloomGroup,
     .flag = flag_of<[](auto& s) -> auto& { return s.bloom_options.mask_view.mode; }>()},
    {.name = kBloomEnabled, .kind = ParamKind::boolean, .labels = "Enabled", .parent = kBloomGroup,
     .flag = flag_of<[](auto& s) -> auto& { return s.bloom_options.enabled; }>(), .default_on_bits = feature::kBloom,
     .when_absent = 0.0, .off_on_disable = true},
    // The id of the preset whose values the controls last received.
    {.name = "bloomPresetBase", .kind = ParamKind::hidden_string, .parent = kBloomGroup},
};

constexpr PresetNames kBloomNames{kBloomSelector, "bloomPresetBase"};

constexpr const char* kFilmBreathGroup = "filmBreath";
constexpr const char* kFilmBreathSelector = "filmBreathProfileSelector";

constexpr ParamRow kFilmBreathParams[] = {
    {.name = kFilmBreathGroup, .kind = ParamKind::group, .labels = "Film Breath", .hint = "Film Breath",
     .page_child = false},
    {.name = kFilmBreathSelector, .kind = ParamKind::string_choice, .labels = "Profile",
     .hint = "Choose Film Breath profile", .parent = kFilmBreathGroup, .animates = Animation::not_animated},
    // Frames between knots; the curves need 1..120.
    {.name = "filmBreathPeriod", .kind = ParamKind::integer, .labels = "Period", .hint = "Breath Duration In Frames",
     .parent = kFilmBreathGroup,
     .integer = int_of<[](auto& s) -> auto& { return s.film_breath.period; }, 1, 120>(), .preset_controlled = true},
    {.name = "filmBreathExposure", .kind = ParamKind::number, .labels = "Exposure", .hint = "Exposure Breath",
     .parent = kFilmBreathGroup,
     .number = value_of<[](auto& s) -> auto& { return s.film_breath.exposure.impact; }>(), .preset_controlled = true},
    {.name = "filmBreathContrast", .kind = ParamKind::number, .labels = "Tonal Contrast",
     .hint = "Tonal Contrast Breath", .parent = kFilmBreathGroup,
     .number = value_of<[](auto& s) -> auto& { return s.film_breath.contrast.impact; }>(), .preset_controlled = true},
    {.name = "filmBreathColor", .kind = ParamKind::number, .labels = "Color", .hint = "Color Breath",
     .parent = kFilmBreathGroup,
     .number = value_of<[](auto& s) -> auto& { return s.film_breath.color.impact; }>(), .preset_controlled = true},
    {.name = "filmBreathImpact", .kind = ParamKind::number, .labels = "Impact", .hint = "Total Impact Breath",
     .parent = kFilmBreathGroup, .number = value_of<[](auto& s) -> auto& { return s.film_breath.impact; }>(),
     .preset_fed = true},
    {.name = "filmBreathEnabled", .kind = ParamKind::boolean, .labels = "Enabled", .parent = kFilmBreathGroup,
     .flag = flag_of<[](auto& s) -> auto& { return s.film_breath.enabled; }>(),
     .default_on_bits = feature::kFilmBreath, .when_absent = 0.0, .off_on_disable = true},
    {.name = "filmBreathPresetBase", .kind = ParamKind::hidden_string, .parent = kFilmBreathGroup},
};

constexpr PresetNames kFilmBreathNames{kFilmBreathSelector, "filmBreathPresetBase"};

constexpr const char* kGateWeaveGroup = "gateWeave";
constexpr const char* kGateWeaveSelector = "gateWeaveProfileSelector";

constexpr ParamRow kGateWeaveParams[] = {
    {.name = kGateWeaveGroup, .kind = ParamKind::group, .labels = "Gate Weave", .hint = "Gate Weave",
     .page_child = false},
    {.name = kGateWeaveSelector, .kind = ParamKind::string_choice, .labels = "Profile",
     .hint = "Choose Gate Weave profile", .parent = kGateWeaveGroup, .animates = Animation::not_animated},
    {.name = "gateWeavePeriod", .kind = ParamKind::integer, .labels = "Period",
     .hint = "Gate Weave Duration In Frames", .parent = kGateWeaveGroup,
     .integer = int_of<[](auto& s) -> auto& { return s.gate_weave.period; }, 1, 120>(), .preset_controlled = true},
    {.name = "gateWeaveOffset_x", .kind = ParamKind::number, .labels = "Translation X",
     .hint = "Horizontal translation Gate Weave Impact", .parent = kGateWeaveGroup,
     .number = value_of<[](auto& s) -> auto& { return s.gate_weave.translate_curve_x.impact; }>(),
     .preset_controlled = true},
    {.name = "gateWeaveOffset_y", .kind = ParamKind::number, .labels = "Translation Y",
     .hint = "Vertical translation Gate Weave Impact", .parent = kGateWeaveGroup,
     .number = value_of<[](auto& s) -> auto& { return s.gate_weave.translate_curve_y.impact; }>(),
     .preset_controlled = true},
    {.name = "gateWeaveRotate", .kind = ParamKind::number, .labels = "Rotation", .hint = "Rotation Gate Weave Impact",
     .parent = kGateWeaveGroup, .number = value_of<[](auto& s) -> auto& { return s.gate_weave.rotate.impact; }>(),
     .preset_controlled = true},
    {.name = "gateWeaveImpact", .kind = ParamKind::number, .labels = "Impact", .hint = "Total Impact Gate Weave",
     .parent = kGateWeaveGroup, .number = value_of<[](auto& s) -> auto& { return s.gate_weave.impact; }>(),
     .preset_fed = true},
    // Without the param the base preset's auto zoom stays.
    {.name = "gateWeaveKeepSize", .kind = ParamKind::boolean,
     .labels = {"Auto Zoom", "Zoom and Keep Source Size", "Zoom and Keep Source Size"}, .parent = kGateWeaveGroup,
     .flag = flag_of<[](auto& s) -> auto& { return s.gate_weave.auto_zoom; }>(), .preset_controlled = true},
    {.name = "gateWeaveEnabled", .kind = ParamKind::boolean, .labels = "Enabled", .parent = kGateWeaveGroup,
     .flag = flag_of<[](auto& s) -> auto& { return s.gate_weave.enabled; }>(), .default_on_bits = feature::kGateWeave,
     .when_absent = 0.0, .off_on_disable = true},
    {.name = "gateWeavePresetBase", .kind = ParamKind::hidden_string, .parent = kGateWeaveGroup},
};

constexpr PresetNames kGateWeaveNames{kGateWeaveSelector, "gateWeavePresetBase"};

}  // namespace

std::shared_ptr<const PresetList> BloomContext::process_presets() {
  static const std::shared_ptr<const PresetList> presets =
      std::make_shared<RepositoryPresetList<BloomPresetTool, &State::bloom_options>>(BloomPresets::process_wide());
  return presets;
}

BloomContext::BloomContext(const GroupArgs& args) : BloomContext(args, process_presets()) {}

BloomContext::BloomContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets)
    : PresetGroupContext(args, kBloomParams, kBloomNames, std::move(presets)) {
  auto* mask_mode = param<OFX::BooleanParam>(kBloomMaskMode);
  auto* enabled = param<OFX::BooleanParam>(kBloomEnabled);
  if (mask_mode != nullptr && enabled != nullptr) mask_mode->setEnabled(get_bool_value(*enabled));
}

State BloomContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (auto* mask_mode = param<OFX::BooleanParam>(kBloomMaskMode); mask_mode != nullptr && name == kBloomEnabled) {
    auto* enabled = param<OFX::BooleanParam>(kBloomEnabled);
    const bool on = enabled != nullptr && get_bool_value_at(*enabled, args.time);
    state.bloom_options.enabled = on;
    mask_mode->setEnabled(on);
  }
  return PresetGroupContext::changed_param(std::move(state), args, name);
}

std::shared_ptr<const PresetList> FilmBreathContext::process_presets() {
  static const std::shared_ptr<const PresetList> presets =
      std::make_shared<RepositoryPresetList<FilmBreathPresetTool, &State::film_breath>>(
          FilmBreathPresets::process_wide());
  return presets;
}

FilmBreathContext::FilmBreathContext(const GroupArgs& args) : FilmBreathContext(args, process_presets()) {}

FilmBreathContext::FilmBreathContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets)
    : PresetGroupContext(args, kFilmBreathParams, kFilmBreathNames, std::move(presets)) {}

std::shared_ptr<const PresetList> GateWeaveContext::process_presets() {
  static const std::shared_ptr<const PresetList> presets =
      std::make_shared<RepositoryPresetList<GateWeavePresetTool, &State::gate_weave>>(GateWeavePresets::process_wide());
  return presets;
}

GateWeaveContext::GateWeaveContext(const GroupArgs& args) : GateWeaveContext(args, process_presets()) {}

GateWeaveContext::GateWeaveContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets)
    : PresetGroupContext(args, kGateWeaveParams, kGateWeaveNames, std::move(presets)) {}

}  // namespace velmarin::ofx
