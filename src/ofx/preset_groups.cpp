/*
 * Builds the five preset-driven effect groups (bloom, film breath, gate weave, grain and
 * halation), each a PresetGroupContext made from a ParamRow table, a PresetNames pair and one
 * process-wide PresetList. Each table opens with a group row and a string-choice profile selector,
 * then lists rows marked preset_controlled (hidden while a preset is chosen and cleared of keys
 * when one loads), preset_fed (the amount read on top of a preset) or custom_only, and closes with
 * an enabled flag and the hidden base-string row. The base class fills the selector, hides rows
 * and loads presets; bloom and halation also tie their mask-mode checkbox to the enabled flag, and
 * halation keeps its two exposure limits ordered, each before handing the change to the base
 * changed_param.
 */
#include "velmarin/ofx/preset_groups.h"

#include "velmarin/ofx/feature_bits.h"
#include "velmarin/ofx/param_helpers.h"

namespace velmarin::ofx {

namespace {

constexpr const char* kBloomGroup = "bloomGroup";
// Must equal the first member of kBloomNames: describe_options skips rows of this name so
// fill_selector alone supplies the options, and the selector's value drives visibility and preset
// loading.
constexpr const char* kBloomSelector = "bloomProfileSelector";
// Looked up by name in the constructor and changed_param, which enable this checkbox only while
// kBloomEnabled is on.
constexpr const char* kBloomMaskMode = "bloomMaskMode";
// Its changes drive the mask-mode checkbox and are copied into state.bloom_options.enabled in
// changed_param.
constexpr const char* kBloomEnabled = "bloomCorrectionEnabled";

// The highlights threshold is a bare record, not a Param: its upper value
// within its own min and max.
constexpr NumberBinding kBloomThreshold{
    [](const State& s) {
      // Bounds come from the record itself, so the range is rebuilt from whichever State is
      // passed, including a preset state inside give.
      const auto& t = s.bloom_options.bloom.thresholds;
      return NumberRange{t.upper_value, t.min, t.max, 1.0};
    },
    [](State& s, double v) { s.bloom_options.bloom.thresholds.upper_value = static_cast<float>(v); }};

// Only rows marked preset_controlled or preset_fed receive values in load_preset; mask mode and
// enabled have neither mark, so picking a preset never changes them, and update_visibility never
// hides them.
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

// The second name must match the hidden_string row exactly: load_preset writes the chosen preset
// id there and update_state reads it back under "Custom"; with no match the lookup yields null and
// apply gets position presets_->size().
constexpr PresetNames kBloomNames{kBloomSelector, "bloomPresetBase"};

constexpr const char* kFilmBreathGroup = "filmBreath";
// Paired with the base row name in kFilmBreathNames; the selector is not animated, so its value is
// one choice for the whole clip.
constexpr const char* kFilmBreathSelector = "filmBreathProfileSelector";

// Period, exposure, contrast and color are preset_controlled; only the total impact stays visible
// and is laid on a chosen preset.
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

// Selector and base-string names for film breath; both must match rows in kFilmBreathParams for
// fill_selector and load_preset to find them.
constexpr PresetNames kFilmBreathNames{kFilmBreathSelector, "filmBreathPresetBase"};

constexpr const char* kGateWeaveGroup = "gateWeave";
constexpr const char* kGateWeaveSelector = "gateWeaveProfileSelector";

// The keep-size flag is preset_controlled with no inversion, so give copies the preset's auto_zoom
// into the checkbox unchanged, and update_visibility hides it with the other curves when a preset
// is chosen.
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

// Selector and base-string names for gate weave, matching the rows of kGateWeaveParams.
constexpr PresetNames kGateWeaveNames{kGateWeaveSelector, "gateWeavePresetBase"};

constexpr const char* kGrainGroup = "grainGroup";
// Its option list is filled at run time from the grain PresetList, after a leading "Custom" entry.
constexpr const char* kGrainSelector = "grainProfileSelector";

// Uniformity is a bare float with a range of its own.
constexpr NumberBinding kGrainClusterSize{
    [](const State& s) { return NumberRange{s.grain_options.cluster_size, 0.4, 3.0, 0.001}; },
    [](State& s, double v) { s.grain_options.cluster_size = static_cast<float>(v); }};

// The order of these entries fixes the option positions that choice_position maps record values
// onto; reordering changes which option a given value shows.
constexpr ChoiceOption kGrainFilmTypes[] = {{nullptr, "Negative", "Negative"}, {nullptr, "Positive", "Positive"}};
// Same rule as the film types: the position of each entry is what the choice param stores.
constexpr ChoiceOption kGrainModes[] = {{nullptr, "Analogue", "Analogue Grain"}, {nullptr, "Noise", "Noise Grain"}};

// The two custom_only rows count as given by a preset, but load_preset and fill_selector only
// touch preset_fed or preset_controlled rows, so choosing a preset leaves these controls as they
// were, and update_visibility never unhides them.
constexpr ParamRow kGrainParams[] = {
    {.name = kGrainGroup, .kind = ParamKind::group,
     .labels = {"Film Grain", "Film Grain Emulation", "Film Grain Emulation"}, .hint = "Film Grain",
     .page_child = false},
    {.name = kGrainSelector, .kind = ParamKind::string_choice, .labels = "Profile",
     .hint = "Choose Film Grain Profile", .parent = kGrainGroup, .animates = Animation::not_animated},
    {.name = "grainSizeScale", .kind = ParamKind::number, .labels = "Size", .hint = "Apply Grain Size",
     .parent = kGrainGroup, .number = value_of<[](auto& s) -> auto& { return s.grain_options.scale; }, 0.01>(),
     .preset_controlled = true},
    {.name = "grainAmount", .kind = ParamKind::number, .labels = "Amount", .hint = "Apply Total Grain Amount",
     .parent = kGrainGroup, .number = value_of<[](auto& s) -> auto& { return s.grain_options.amount; }>(),
     .preset_fed = true},
    // The record runs from 100 down to 0; the control shows 0..100.
    {.name = "grainResolutionFactor", .kind = ParamKind::number, .labels = "Film Resolution",
     .hint = "Apply Total Film Resolution", .parent = kGrainGroup,
     .number = inverted_range_of<[](auto& s) -> auto& { return s.grain_options.resolution_factor; }, 0.1>(),
     .preset_controlled = true},
    {.name = "grainShadows", .kind = ParamKind::number, .labels = "Shadows", .hint = "Apply Grain Shadows Amount",
     .parent = kGrainGroup, .number = value_of<[](auto& s) -> auto& { return s.grain_options.shadows; }>(),
     .preset_controlled = true},
    {.name = "grainMidtones", .kind = ParamKind::number, .labels = "Midtones", .hint = "Apply Grain Midtones Amount",
     .parent = kGrainGroup, .number = value_of<[](auto& s) -> auto& { return s.grain_options.midtones; }>(),
     .preset_controlled = true},
    {.name = "grainHighlights", .kind = ParamKind::number, .labels = "Highlights",
     .hint = "Apply Grain Highlights Amount", .parent = kGrainGroup,
     .number = value_of<[](auto& s) -> auto& { return s.grain_options.highlights; }>(), .preset_controlled = true},
    {.name = "grainColorAmount", .kind = ParamKind::number, .labels = "Chroma", .hint = "Apply Grain Chroma Amount",
     .parent = kGrainGroup, .number = value_of<[](auto& s) -> auto& { return s.grain_options.color; }>(),
     .preset_controlled = true},
    {.name = "grainResolutionType", .kind = ParamKind::choice, .labels = "Film Type", .hint = "Film Type",
     .parent = kGrainGroup, .read = ReadAt::current, .animates = Animation::not_animated,
     .integer = int_of<[](auto& s) -> auto& { return s.grain_options.resolution_type; }>(),
     .options = kGrainFilmTypes, .preset_controlled = true},
    {.name = "grainTypeGenerator", .kind = ParamKind::choice, .labels = "Mode", .hint = "Generator Mode",
     .parent = kGrainGroup, .read = ReadAt::current, .animates = Animation::not_animated,
     .integer = int_of<[](auto& s) -> auto& { return s.grain_options.type; }>(), .options = kGrainModes,
     .preset_controlled = true},
    // Two secret rows: shown to no one, written in "custom" only (a preset gives both).
    {.name = "grainClusterSize", .kind = ParamKind::number, .labels = "Uniformity",
     .hint = "Apply Grain Uniformity Amount", .parent = kGrainGroup, .secret = true, .number = kGrainClusterSize,
     .custom_only = true},
    {.name = "grainIsClustered", .kind = ParamKind::boolean, .labels = "Clustered", .parent = kGrainGroup,
     .secret = true, .animates = Animation::host_default,
     .flag = flag_of<[](auto& s) -> auto& { return s.grain_options.is_clustered; }>(), .custom_only = true},
    {.name = "grainEnabled", .kind = ParamKind::boolean, .labels = "Enabled", .parent = kGrainGroup,
     .flag = flag_of<[](auto& s) -> auto& { return s.grain_options.enabled; }>(), .default_on_bits = feature::kGrain,
     .when_absent = 0.0, .off_on_disable = true},
    {.name = "grainPresetBase", .kind = ParamKind::hidden_string, .parent = kGrainGroup},
};

// Selector and base-string names for grain, matching the rows of kGrainParams.
constexpr PresetNames kGrainNames{kGrainSelector, "grainPresetBase"};

constexpr const char* kHalationGroup = "halationGroup";
constexpr const char* kHalationSelector = "halationProfileSelector";
// Lower of the two limits keep_limits_ordered keeps at or below kHalationHigh.
constexpr const char* kHalationLow = "halationExposureThresholdLow";
// Upper limit; when moved below kHalationLow by the user, the low limit follows it down.
constexpr const char* kHalationHigh = "halationExposureThresholdHigh";
// Enabled only while kHalationEnabled is on; set in the constructor and in changed_param.
constexpr const char* kHalationMaskMode = "halationMaskMode";
// Its value is copied into state.halation_options.enabled whenever changed_param sees this name.
constexpr const char* kHalationEnabled = "halationEnabled";

// Same pattern as bloom: every row except mask mode, enabled, the selector and the base string is
// marked preset_fed or preset_controlled, with power as the one preset_fed amount.
constexpr ParamRow kHalationParams[] = {
    {.name = kHalationGroup, .kind = ParamKind::group,
     .labels = {"Halation", "Halation", "Processing Halation From Red Wave Components"}, .hint = "Halation",
     .page_child = false},
    {.name = kHalationSelector, .kind = ParamKind::string_choice, .labels = "Profile",
     .hint = "Choose Halation Profile", .parent = kHalationGroup, .animates = Animation::not_animated},
    {.name = kHalationLow, .kind = ParamKind::number, .labels = "Source Limiter",
     .hint = "Set Source Brightness Limiter", .parent = kHalationGroup,
     .number = value_of<[](auto& s) -> auto& { return s.halation_options.exposure.low; }>(),
     .preset_controlled = true},
    {.name = kHalationHigh, .kind = ParamKind::number, .labels = "Background Gain",
     .hint = "Set Background Gain Level", .parent = kHalationGroup,
     .number = value_of<[](auto& s) -> auto& { return s.halation_options.exposure.high; }>(),
     .preset_controlled = true},
    {.name = "halationEdgeBlending", .kind = ParamKind::number, .labels = "Smoothness",
     .hint = "Set Halation Smoothness", .parent = kHalationGroup,
     .number = value_of<[](auto& s) -> auto& { return s.halation_options.smoothness; }>(),
     .preset_controlled = true},
    {.name = "halationDiffusion", .kind = ParamKind::number, .labels = "Local Diffusion",
     .hint = "Apply Local Halation Diffusion", .parent = kHalationGroup,
     .number = value_of<[](auto& s) -> auto& { return s.halation_options.local_diffusion; }>(),
     .preset_controlled = true},
    {.name = "halationSaveLights", .kind = ParamKind::number, .labels = "Global Diffusion",
     .hint = "Apply Global Halation and Scattering", .parent = kHalationGroup,
     .number = value_of<[](auto& s) -> auto& { return s.halation_options.global_diffusion; }>(),
     .preset_controlled = true},
    // The amount: visible with a preset and applied on top of it.
    {.name = "halationPower", .kind = ParamKind::number, .labels = "Amplify", .hint = "Apply Halation Amplify",
     .parent = kHalationGroup, .number = value_of<[](auto& s) -> auto& { return s.halation_options.power; }>(),
     .preset_fed = true},
    {.name = "halationHue", .kind = ParamKind::number, .labels = "Hue", .hint = "Apply Halation Hue",
     .parent = kHalationGroup, .number = value_of<[](auto& s) -> auto& { return s.halation_options.hue; }>(),
     .preset_controlled = true},
    // Described for every mask, but secret and never read without its bit:
    // the field then keeps what the preset or base gives.
    {.name = "halationDefringe", .kind = ParamKind::number, .labels = "Blue Comp.",
     .hint = "Set Blue Compensation under Halation", .parent = kHalationGroup,
     .live_bits = feature::kHalationBlueCompensation, .secret = true,
     .shown_bits = feature::kHalationBlueCompensation,
     .number = value_of<[](auto& s) -> auto& { return s.halation_options.blue_compensation; }>(),
     .preset_controlled = true},
    {.name = "halationOpacity", .kind = ParamKind::number, .labels = "Impact", .hint = "Apply Halation Impact",
     .parent = kHalationGroup, .number = value_of<[](auto& s) -> auto& { return s.halation_options.opacity; }>(),
     .preset_controlled = true},
    {.name = kHalationMaskMode, .kind = ParamKind::boolean, .labels = "Mask Mode", .parent = kHalationGroup,
     .flag = flag_of<[](auto& s) -> auto& { return s.halation_options.mask_view.mode; }>(), .when_absent = 0.0},
    {.name = kHalationEnabled, .kind = ParamKind::boolean, .labels = "Enabled", .parent = kHalationGroup,
     .flag = flag_of<[](auto& s) -> auto& { return s.halation_options.enabled; }>(),
     .default_on_bits = feature::kHalation, .when_absent = 0.0, .off_on_disable = true},
    {.name = "halationPresetBase", .kind = ParamKind::hidden_string, .parent = kHalationGroup},
};

// Selector and base-string names for halation, matching the rows of kHalationParams.
constexpr PresetNames kHalationNames{kHalationSelector, "halationPresetBase"};

// A still param takes `value`; an animated one, a key at the edit's time.
void set_at(OFX::DoubleParam& param, double time, double value) {
  // A key count above zero marks the param as animated.
  if (key_count(param) > 0) {
    // Writes a key at the edit's time, so the rest of the curve keeps its values.
    param.setValueAtTime(time, value);
  } else {
    // A plain value keeps a still param still instead of giving it a first key.
    param.setValue(value);
  }
}

}  // namespace

// One list per process, built on the first call; C++ makes the static's initialisation happen once
// even with concurrent callers, and every instance gets a copy of the same pointer.
std::shared_ptr<const PresetList> BloomContext::process_presets() {
  static const std::shared_ptr<const PresetList> presets =
      std::make_shared<RepositoryPresetList<BloomPresetTool, &State::bloom_options>>(BloomPresets::process_wide());
  return presets;
}

// Delegates with the process-wide list; the second constructor takes any list, so another list can
// be passed in its place.
BloomContext::BloomContext(const GroupArgs& args) : BloomContext(args, process_presets()) {}

// The base constructor has already filled the selector and set visibility by the time the
// mask-mode link is made below.
BloomContext::BloomContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets)
    : PresetGroupContext(args, kBloomParams, kBloomNames, std::move(presets)) {
  auto* mask_mode = param<OFX::BooleanParam>(kBloomMaskMode);
  auto* enabled = param<OFX::BooleanParam>(kBloomEnabled);
  // A mask view has nothing to show with the effect off, so mask mode starts disabled when enabled
  // is false; if either param is missing nothing changes.
  if (mask_mode != nullptr && enabled != nullptr) mask_mode->setEnabled(get_bool_value(*enabled));
}

// Runs for every change reason, not only user edits, so host or plug-in writes to the enabled flag
// also update mask mode and the state.
State BloomContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  if (auto* mask_mode = param<OFX::BooleanParam>(kBloomMaskMode); mask_mode != nullptr && name == kBloomEnabled) {
    auto* enabled = param<OFX::BooleanParam>(kBloomEnabled);
    // A missing enabled param counts as off; the value is read at the change's time, so an
    // animated flag is judged at that frame.
    const bool on = enabled != nullptr && get_bool_value_at(*enabled, args.time);
    // The returned state carries the new flag at once, not waiting for the next render's
    // update_state.
    state.bloom_options.enabled = on;
    mask_mode->setEnabled(on);
  }
  // The base then reacts only to user edits: it refreshes visibility and, for the selector, loads
  // the chosen preset.
  return PresetGroupContext::changed_param(std::move(state), args, name);
}

std::shared_ptr<const PresetList> FilmBreathContext::process_presets() {
  // Same once-per-process list as bloom, for film breath presets.
  static const std::shared_ptr<const PresetList> presets =
      std::make_shared<RepositoryPresetList<FilmBreathPresetTool, &State::film_breath>>(
          FilmBreathPresets::process_wide());
  return presets;
}

// Delegates with the process-wide film breath list.
FilmBreathContext::FilmBreathContext(const GroupArgs& args) : FilmBreathContext(args, process_presets()) {}

// Film breath needs nothing beyond the base class's selector filling and visibility.
FilmBreathContext::FilmBreathContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets)
    : PresetGroupContext(args, kFilmBreathParams, kFilmBreathNames, std::move(presets)) {}

std::shared_ptr<const PresetList> GateWeaveContext::process_presets() {
  // Once-per-process list of gate weave presets shared by all instances.
  static const std::shared_ptr<const PresetList> presets =
      std::make_shared<RepositoryPresetList<GateWeavePresetTool, &State::gate_weave>>(GateWeavePresets::process_wide());
  return presets;
}

// Delegates with the process-wide gate weave list.
GateWeaveContext::GateWeaveContext(const GroupArgs& args) : GateWeaveContext(args, process_presets()) {}

// Gate weave adds no links of its own; the base class handles selector and visibility.
GateWeaveContext::GateWeaveContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets)
    : PresetGroupContext(args, kGateWeaveParams, kGateWeaveNames, std::move(presets)) {}

}  // namespace velmarin::ofx

namespace velmarin::ofx {

std::shared_ptr<const PresetList> GrainContext::process_presets() {
  // Once-per-process list of grain presets shared by all instances.
  static const std::shared_ptr<const PresetList> presets =
      std::make_shared<RepositoryPresetList<GrainPresetTool, &State::grain_options>>(GrainPresets::process_wide());
  return presets;
}

// Delegates with the process-wide grain list.
GrainContext::GrainContext(const GroupArgs& args) : GrainContext(args, process_presets()) {}

// Grain relies on the base class; its custom_only rows are read only under "Custom" through
// update_state.
GrainContext::GrainContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets)
    : PresetGroupContext(args, kGrainParams, kGrainNames, std::move(presets)) {}

std::shared_ptr<const PresetList> HalationContext::process_presets() {
  // Once-per-process list of halation presets shared by all instances.
  static const std::shared_ptr<const PresetList> presets =
      std::make_shared<RepositoryPresetList<HalationPresetTool, &State::halation_options>>(
          HalationPresets::process_wide());
  return presets;
}

// Delegates with the process-wide halation list.
HalationContext::HalationContext(const GroupArgs& args) : HalationContext(args, process_presets()) {}

HalationContext::HalationContext(const GroupArgs& args, std::shared_ptr<const PresetList> presets)
    : PresetGroupContext(args, kHalationParams, kHalationNames, std::move(presets)) {
  // Same mask-mode link as bloom, set once the base constructor has filled the selector.
  auto* mask_mode = param<OFX::BooleanParam>(kHalationMaskMode);
  auto* enabled = param<OFX::BooleanParam>(kHalationEnabled);
  // Mask mode starts disabled when the effect is off; both params must exist for the link to be
  // made.
  if (mask_mode != nullptr && enabled != nullptr) mask_mode->setEnabled(get_bool_value(*enabled));
}

// Keeps low at or below high at the given time, moving the limit the user did not touch.
void HalationContext::keep_limits_ordered(const std::string& name, double time) {
  auto* low = param<OFX::DoubleParam>(kHalationLow);
  auto* high = param<OFX::DoubleParam>(kHalationHigh);
  // Without both params there is nothing to compare.
  if (low == nullptr || high == nullptr) return;
  const double lo = get_double_value_at(*low, time);
  const double hi = get_double_value_at(*high, time);
  // Returns when already ordered, equal included; a NaN on either side also returns, since the
  // comparison is then false.
  if (!(lo > hi)) return;
  // The limit the user moved wins; the other follows it.
  if (name == kHalationLow) {
    // Example: high 0.5, user drags low to 0.8, so high becomes 0.8 at this time, keyed only if
    // high is animated.
    set_at(*high, time, lo);
  } else if (name == kHalationHigh) {
    // Example: low 0.6, user drags high to 0.3, so low becomes 0.3; a change to any other param
    // leaves an unordered pair as it is.
    set_at(*low, time, hi);
  }
}

State HalationContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // Only the user's own edits: a preset's values and the plug-in's own writes
  // stand as they are.
  if (args.reason == OFX::eChangeUserEdit) keep_limits_ordered(name, args.time);
  // Unlike the limits, this runs for every change reason, so the mask-mode link follows any write
  // to the enabled flag.
  if (auto* mask_mode = param<OFX::BooleanParam>(kHalationMaskMode); mask_mode != nullptr && name == kHalationEnabled) {
    auto* enabled = param<OFX::BooleanParam>(kHalationEnabled);
    // A missing enabled param counts as off; the flag is read at the change's time.
    const bool on = enabled != nullptr && get_bool_value_at(*enabled, args.time);
    // The returned state reflects the new flag without waiting for a render.
    state.halation_options.enabled = on;
    mask_mode->setEnabled(on);
  }
  // Delegated last, so the ordered limits and mask mode are set before the base may load a preset
  // or change visibility.
  return PresetGroupContext::changed_param(std::move(state), args, name);
}

}  // namespace velmarin::ofx
