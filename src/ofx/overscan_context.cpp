/*
 * Runs the film-gate overscan tool group: most controls are bound to State fields through the
 * parameter table, while the gate and shape string choices get their options from the gate
 * repository. describe_options fills both choices when the effect is described; the constructor
 * refills them for each instance, keeping saved values that the catalogue still holds.
 * changed_param reacts only to user edits, refilling the shape list when the gate changes, and
 * update_state derives both ids from the selectors at every render, falling back to the default
 * gate and its first shape.
 */
#include "velmarin/ofx/overscan_context.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "velmarin/assets/gate_cache.h"
#include "velmarin/assets/gate_catalogue.h"
#include "velmarin/ofx/feature_bits.h"
#include "velmarin/ofx/param_helpers.h"
#include "velmarin/states/constants.h"

namespace velmarin::ofx {

namespace {

constexpr const char* kGroup = "overscanName";
constexpr const char* kGateSelector = "overscanGateSelector";
constexpr const char* kShapeSelector = "overscanGateShapeShapeSelector";
constexpr const char* kEnabled = "overscanEnabled";

// These options carry no ids of their own; the row's option_ids supply them, and the static_assert
// keeps both lists the same length.
constexpr ChoiceOption kPerforationModes[] = {
    {nullptr, perforation_mode_labels[0]},
    {nullptr, perforation_mode_labels[1]},
    {nullptr, perforation_mode_labels[2]},
};
static_assert(std::size(kPerforationModes) == perforation_mode_ids.size());

constexpr ChoiceOption kOrientations[] = {
    {nullptr, film_orientation_labels[0]},
    {nullptr, film_orientation_labels[1]},
};
static_assert(std::size(kOrientations) == film_orientation_ids.size());

// The two selectors have no options at describe time: each instance fills
// them from the catalogue, and the State's ids are written by the group.
constexpr ParamRow kOverscanParams[] = {
    {.name = kGroup, .kind = ParamKind::group, .labels = "Overscan", .hint = "Overscan"},
    {.name = kGateSelector, .kind = ParamKind::string_choice, .labels = "Gate Type", .hint = "Choose Film Gate Type",
     .parent = kGroup, .animates = Animation::not_animated},
    {.name = kShapeSelector, .kind = ParamKind::string_choice, .labels = "Gate Shape",
     .hint = "Choose Film Gate Shape", .parent = kGroup, .animates = Animation::not_animated},
    {.name = "overscanPerforationType", .kind = ParamKind::choice, .labels = "Perforation Mode",
     .hint = "Perforation Mode", .parent = kGroup, .animates = Animation::not_animated,
     .integer = int_of<[](auto& s) -> auto& { return s.overscan.perforation_mode; }>(), .options = kPerforationModes,
     .option_ids = perforation_mode_ids},
    {.name = "overscanOrientation", .kind = ParamKind::choice, .labels = "Film Orientation",
     .hint = "Film Orientation", .parent = kGroup, .animates = Animation::not_animated,
     .integer = int_of<[](auto& s) -> auto& { return s.overscan.film_orientation; }>(), .options = kOrientations,
     .option_ids = film_orientation_ids},
    {.name = "overscanExposure", .kind = ParamKind::number, .labels = "Exposure", .hint = "Scanner Exposure",
     .parent = kGroup,
     .number = {[](const State& s) { return NumberRange{s.overscan.exposure, -2.0, 2.0, 0.01}; },
                [](State& s, double v) { s.overscan.exposure = static_cast<float>(v); }}},
    {.name = "overscanScale", .kind = ParamKind::number, .labels = "Scale", .hint = "Film Gate Scale Factor",
     .parent = kGroup, .number = value_of<[](auto& s) -> auto& { return s.overscan.scale; }, 0.1>()},
    {.name = "overscanLensZoom", .kind = ParamKind::number, .labels = "Lens Zoom", .hint = "Film Overscan Lens Zoom",
     .parent = kGroup, .number = value_of<[](auto& s) -> auto& { return s.overscan.lens_zoom; }, 0.1>()},
    {.name = "overscanLensOffsetX", .kind = ParamKind::number, .labels = "Offset X", .hint = "Film Overscan Offset X",
     .parent = kGroup, .number = value_of<[](auto& s) -> auto& { return s.overscan.offset_x; }, 0.1>()},
    {.name = "overscanLensOffsetY", .kind = ParamKind::number, .labels = "Offset Y", .hint = "Film Overscan Offset Y",
     .parent = kGroup, .number = value_of<[](auto& s) -> auto& { return s.overscan.offset_y; }, 0.1>()},
    {.name = "overscanGateDefocus", .kind = ParamKind::number, .labels = "Gate Defocus", .hint = "Film Gate Defocus",
     .parent = kGroup, .number = value_of<[](auto& s) -> auto& { return s.overscan.gate_defocus; }, 0.1>()},
    {.name = "overscanGateChangingOn", .kind = ParamKind::boolean, .labels = "Static Gate", .parent = kGroup,
     .animates = Animation::not_animated,
     .flag = flag_of<[](auto& s) -> auto& { return s.overscan.static_gate; }>()},
    {.name = "overscanFlip", .kind = ParamKind::boolean, .labels = "Flip", .parent = kGroup,
     .animates = Animation::not_animated, .flag = flag_of<[](auto& s) -> auto& { return s.overscan.flip; }>()},
    {.name = kEnabled, .kind = ParamKind::boolean, .labels = "Enabled", .parent = kGroup,
     .animates = Animation::not_animated, .flag = flag_of<[](auto& s) -> auto& { return s.overscan.enabled; }>(),
     .default_on_bits = feature::kOverscan, .off_on_disable = true},
};

// May return null when the repository has no default gate, so every caller checks it.
std::shared_ptr<const OverscanBundleDefinition> default_gate() {
  return get_gate_repository().get(GateRepository::default_key());
}

}  // namespace

OverscanContext::OverscanContext(const GroupArgs& args) : ToolGroupContext(args, kOverscanParams) {
  // Without the gate selector the group has nothing to fill.
  if (param<OFX::StrChoiceParam>(kGateSelector) == nullptr) return;
  // A saved project keeps its format and shape where the catalogue still has them.
  fill_shape_selector(fill_gate_selector(), true);
}

// One method serves both selectors, told apart by the row's name.
void OverscanContext::describe_options(const ParamRow& row, OFX::StrChoiceParamDescriptor& param) {
  const GateRepository& gates = get_gate_repository();
  const std::string_view name = row.name;
  std::vector<std::string> listed;
  // Every key in the repository is listed, and keys that yield no gate are skipped.
  for (const std::uint64_t key : gates.get_keys({})) {
    const auto gate = gates.get(key);
    if (!gate) continue;
    if (name == kGateSelector) {
      param.appendOption(gate->id, gate->caption);
      continue;
    }
    // The shape selector lists the shapes of all gates, each id once with its first name: gates
    // with shapes {x, y} and {y, z} give x, y, z.
    for (const OverscanLayerDefinition& shape : gate->shapes) {
      if (std::find(listed.begin(), listed.end(), shape.state.id) != listed.end()) continue;
      listed.push_back(shape.state.id);
      param.appendOption(shape.state.id, shape.state.name);
    }
  }
  // Defaults come from the default gate; without one, neither selector gets a default.
  const auto fallback = default_gate();
  if (!fallback) return;
  if (name == kGateSelector) {
    param.setDefault(fallback->id);
  } else if (!fallback->shapes.empty()) {
    param.setDefault(fallback->shapes.front().state.id);
  }
}

std::string OverscanContext::fill_gate_selector() {
  auto* selector = param<OFX::StrChoiceParam>(kGateSelector);
  if (selector == nullptr) return {};
  delete_all_keys(*selector);
  // Options are reset only when some are listed, then rebuilt from the whole repository.
  if (selector->getNOptions() > 0) selector->resetOptions();
  const GateRepository& gates = get_gate_repository();
  for (const std::uint64_t key : gates.get_keys({})) {
    if (const auto gate = gates.get(key)) selector->appendOption(gate->id, gate->caption);
  }
  const auto fallback = default_gate();
  if (fallback) selector->setDefault(fallback->id);
  const std::string value = selector->getValue();
  // A value the repository finds is kept; with no default gate, even an unknown value is returned
  // as it is.
  if (GateRepository::find(value) || !fallback) return value;
  // An unknown value is replaced by the default gate's id, on the selector and in the result.
  selector->setValue(fallback->id);
  return fallback->id;
}

std::string OverscanContext::fill_shape_selector(const std::string& gate_id, bool keep) {
  auto* selector = param<OFX::StrChoiceParam>(kShapeSelector);
  if (selector == nullptr) return {};
  delete_all_keys(*selector);
  if (selector->getNOptions() > 0) selector->resetOptions();
  const auto gate = GateRepository::find(gate_id);
  // An unknown gate, or one without shapes, leaves the selector empty and returns an empty id.
  if (!gate || gate->shapes.empty()) return {};
  for (const OverscanLayerDefinition& shape : gate->shapes) selector->appendOption(shape.state.id, shape.state.name);
  const std::string& first = gate->shapes.front().state.id;
  selector->setDefault(first);
  const std::string value = selector->getValue();
  // The constructor passes keep as true so a saved shape survives; a gate change passes false, so
  // the new gate always starts at its first shape.
  if (keep) {
    for (const OverscanLayerDefinition& shape : gate->shapes)
      if (shape.state.id == value) return value;
  }
  // The first shape is written when keep is false or the current value is not among the gate's
  // shapes.
  selector->setValue(first);
  return first;
}

State OverscanContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The values set here come back as plug-in edits and are ignored.
  if (args.reason != OFX::eChangeUserEdit) return state;
  if (name == kGateSelector) {
    if (param<OFX::StrChoiceParam>(kGateSelector) == nullptr) return state;
    // Refilling the gate selector also repairs an unknown gate id before it reaches the State.
    const std::string gate = fill_gate_selector();
    state.overscan.id = gate;
    // The new format's first shape, in the State as on the selector.
    const std::string shape = fill_shape_selector(gate, false);
    // An empty result leaves the State's previous shape id in place.
    if (!shape.empty()) state.overscan.gate_shape_id = shape;
  } else if (name == kShapeSelector) {
    if (auto* selector = param<OFX::StrChoiceParam>(kShapeSelector)) state.overscan.gate_shape_id = selector->getValue();
  } else if (name == kEnabled) {
    if (auto* enabled = param<OFX::BooleanParam>(kEnabled)) {
      // Only an edit that turns the overlay off clears the gates cache; turning it on leaves the
      // cache as it is.
      state.overscan.enabled = enabled->getValue();
      // Switched off by hand: the prepared gates are of no further use.
      if (!state.overscan.enabled) get_gates_cache().reset();
    }
  }
  return state;
}

// The base update reads the bound fields first, then the gate and shape ids are set from the
// selectors.
State OverscanContext::update_state(State state, const OFX::RenderArguments& args) {
  State s = ToolGroupContext::update_state(std::move(state), args);
  auto* gate_selector = param<OFX::StrChoiceParam>(kGateSelector);
  if (gate_selector == nullptr) return s;
  auto gate = GateRepository::find(gate_selector->getValue());
  // An unknown gate id falls back to the default gate; with neither, the State keeps its ids.
  if (!gate) gate = default_gate();
  if (!gate) return s;
  s.overscan.id = gate->id;
  // The chosen shape is used only if the gate has it: a gate with shapes {x, y} and a selector on
  // z gives x.
  std::string shape = gate->shapes.empty() ? std::string() : gate->shapes.front().state.id;
  if (auto* shape_selector = param<OFX::StrChoiceParam>(kShapeSelector)) {
    const std::string chosen = shape_selector->getValue();
    for (const OverscanLayerDefinition& layer : gate->shapes)
      if (layer.state.id == chosen) shape = chosen;
  }
  // A gate without shapes leaves the State's shape id unchanged.
  if (!shape.empty()) s.overscan.gate_shape_id = shape;
  return s;
}

}  // namespace velmarin::ofx
