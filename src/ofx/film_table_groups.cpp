/*
 * Declares each tool group's parameters as a constant table of ParamRow entries and binds each
 * table to a context class. Each table begins with a group row, and every later row names that
 * group as its parent. A lambda in each row ties the parameter to one field of State, and the
 * row's other fields set when it is read, whether it animates, which feature bits it belongs to
 * and what value stands in when the parameter is missing. Each constructor hands its table to the
 * ToolGroupContext base. Three contexts add behaviour of their own: the expand and vignette
 * overrides first call the base update_state and then adjust the State it returns, and the blur
 * context keeps ganged radii equal after a user edit.
 */
#include "velmarin/ofx/film_table_groups.h"

#include <cmath>

#include "velmarin/ofx/feature_bits.h"
#include "velmarin/states/constants.h"

namespace velmarin::ofx {

namespace {

// ------------------------------------------------------------ film compression

constexpr const char* kCompressionGroup = "filmCompressionGroup";

// Every row after the group row carries the kFilmCompression bit. The enabled switch has no
// default_on_bits, unlike the expand, blur and vignette switches, and a missing switch reads as
// 0.0.
constexpr ParamRow kCompressionParams[] = {
    {.name = kCompressionGroup, .kind = ParamKind::group,
     .labels = {"Film Compression", "Film Compression", "Processing Film Compression"}, .hint = "Film Compression",
     .open = GroupOpen::closed},
    {.name = "compressionLevel", .kind = ParamKind::number, .labels = "Impact", .hint = "Impact",
     .parent = kCompressionGroup, .feature_bits = feature::kFilmCompression,
     .number = value_of<[](auto& s) -> auto& { return s.film_compression.impact; }, 0.1>()},
    {.name = "compressionWhitePoint", .kind = ParamKind::number, .labels = "White Point", .hint = "White Point",
     .parent = kCompressionGroup, .feature_bits = feature::kFilmCompression,
     .number = value_of<[](auto& s) -> auto& { return s.film_compression.white_point; }, 0.1>()},
    {.name = "compressionToneRange", .kind = ParamKind::number, .labels = "Tonal Range", .hint = "Tonal Range",
     .parent = kCompressionGroup, .feature_bits = feature::kFilmCompression,
     .number = value_of<[](auto& s) -> auto& { return s.film_compression.range; }, 0.1>()},
    {.name = "compressionPreserveSaturation", .kind = ParamKind::number, .labels = "Color Density",
     .hint = "Color Density", .parent = kCompressionGroup, .feature_bits = feature::kFilmCompression,
     .number = value_of<[](auto& s) -> auto& { return s.film_compression.color_density; }, 0.1>()},
    // The State alone gives the default: no default-enabled bit switches it on.
    {.name = "filmCompressionGroupEnabled", .kind = ParamKind::boolean, .labels = "Enabled",
     .parent = kCompressionGroup, .feature_bits = feature::kFilmCompression,
     .flag = flag_of<[](auto& s) -> auto& { return s.film_compression.enabled; }>(), .when_absent = 0.0,
     .off_on_disable = true},
};

// ------------------------------------------------------------------ film expand

constexpr const char* kExpandGroup = "expandGroup";

// Each option has a null first field and uses its label for both remaining fields. The order must
// follow expand_color_mode_ids, because colorMode maps option positions through that list.
constexpr ChoiceOption kColorModes[] = {
    {nullptr, expand_color_mode_labels[0], expand_color_mode_labels[0]},
    {nullptr, expand_color_mode_labels[1], expand_color_mode_labels[1]},
};
// Adding or removing an id without a matching option stops the build, so a position can never
// point past either list.
static_assert(std::size(kColorModes) == expand_color_mode_ids.size());

// No row here carries feature bits except through the enabled switch's default_on_bits. A missing
// colorMode falls back to the first mode id.
constexpr ParamRow kExpandParams[] = {
    {.name = kExpandGroup, .kind = ParamKind::group, .labels = "Expand", .hint = "Expand", .open = GroupOpen::open},
    {.name = "blackPoint", .kind = ParamKind::number, .labels = "Black Point", .hint = "Apply black point correction",
     .parent = kExpandGroup, .number = value_of<[](auto& s) -> auto& { return s.expand.blacks; }>()},
    {.name = "whitePoint", .kind = ParamKind::number, .labels = "White Point", .hint = "Apply white point correction",
     .parent = kExpandGroup, .number = value_of<[](auto& s) -> auto& { return s.expand.whites; }>()},
    {.name = "colorMode", .kind = ParamKind::choice, .labels = "Color Mode", .hint = "Choose Expanding Color Mode",
     .parent = kExpandGroup, .read = ReadAt::current, .animates = Animation::not_animated,
     .integer = int_of<[](auto& s) -> auto& { return s.expand.value.mode; }>(), .options = kColorModes,
     .option_ids = expand_color_mode_ids, .when_absent = expand_color_mode_ids[0]},
    // The default State has the tool on, so it starts on whatever the mask.
    {.name = "expandEnabled", .kind = ParamKind::boolean, .labels = "Enabled", .parent = kExpandGroup,
     .flag = flag_of<[](auto& s) -> auto& { return s.expand.enabled; }>(), .default_on_bits = feature::kFilmExpand,
     .off_on_disable = true},
};

// ---------------------------------------------------------------------- output

constexpr const char* kOutputGroup = "outputGroup";

// The absent_from callback reads the max of the opacity field from the State it is given, rather
// than a fixed number.
constexpr ParamRow kOutputParams[] = {
    {.name = kOutputGroup, .kind = ParamKind::group, .labels = "Output", .hint = "Output Group",
     .open = GroupOpen::closed},
    // Without the parameter the film look applies at full strength.
    {.name = "outputImpact", .kind = ParamKind::number, .labels = "Total Impact",
     .hint = "Apply global film impact correction", .parent = kOutputGroup,
     .number = value_of<[](auto& s) -> auto& { return s.output.opacity; }>(),
     .absent_from = [](const State& s) -> double { return s.output.opacity.max; }},
};

// ------------------------------------------------------------------------ blur

constexpr const char* kBlurGroup = "blurGroup";
// These names are shared between the table and BlurContext::changed_param, which looks the
// parameters up and matches the edited name against them. A name changed in only one place
// silently ends ganging.
constexpr const char* kBlurRed = "blurRRadius";
constexpr const char* kBlurGreen = "blurGRadius";
constexpr const char* kBlurBlue = "blurBRadius";
constexpr const char* kBlurGang = "blurGang";

// Gang, enabled and legacy are read at the current value, while the three radii are left to the
// row's default read time.
constexpr ParamRow kBlurParams[] = {
    {.name = kBlurGroup, .kind = ParamKind::group, .labels = "Blur", .hint = "Blur", .open = GroupOpen::open},
    {.name = kBlurRed, .kind = ParamKind::number, .labels = "Red Radius", .hint = "Apply Blur Red Channel",
     .parent = kBlurGroup, .number = value_of<[](auto& s) -> auto& { return s.blur.red_radius; }>()},
    {.name = kBlurGreen, .kind = ParamKind::number, .labels = "Green Radius", .hint = "Apply Blur Green Channel",
     .parent = kBlurGroup, .number = value_of<[](auto& s) -> auto& { return s.blur.green_radius; }>()},
    {.name = kBlurBlue, .kind = ParamKind::number, .labels = "Blue Radius", .hint = "Apply Blur Blue Channel",
     .parent = kBlurGroup, .number = value_of<[](auto& s) -> auto& { return s.blur.blue_radius; }>()},
    {.name = kBlurGang, .kind = ParamKind::boolean, .labels = "Gang", .parent = kBlurGroup, .read = ReadAt::current,
     .flag = flag_of<[](auto& s) -> auto& { return s.blur.gang; }>()},
    // On by default with the group's bit in the default-enabled mask, like every group.
    {.name = "blurEnabled", .kind = ParamKind::boolean, .labels = "Enabled", .parent = kBlurGroup,
     .read = ReadAt::current, .flag = flag_of<[](auto& s) -> auto& { return s.blur.enabled; }>(),
     .default_on_bits = feature::kBlur},
    {.name = "blurLegacy", .kind = ParamKind::boolean, .labels = "Legacy", .parent = kBlurGroup,
     .read = ReadAt::current, .flag = flag_of<[](auto& s) -> auto& { return s.blur.legacy; }>()},
};

// --------------------------------------------------------------- colour checker

constexpr const char* kCheckerGroup = "cc_Group";

// Stored by option id: the chart list may grow.
constexpr ChoiceOption kCharts[] = {
    {color_chart_option_ids[0], color_chart_labels[0]},
    {color_chart_option_ids[1], color_chart_labels[1]},
    {color_chart_option_ids[2], color_chart_labels[2]},
};
// All three chart lists must stay the same length; otherwise kCharts above would pair an id with
// the wrong label, or index past the end of a list.
static_assert(std::size(kCharts) == color_chart_labels.size() &&
              color_chart_labels.size() == color_chart_option_ids.size());

// When the selector is missing, the chart index is written as 0.0.
constexpr ParamRow kCheckerParams[] = {
    {.name = kCheckerGroup, .kind = ParamKind::group, .labels = "Color Checker Generator",
     .hint = "Color Checker Group", .open = GroupOpen::open},
    {.name = "cc_Selector", .kind = ParamKind::string_choice, .labels = "CC Type", .hint = "CC Type",
     .parent = kCheckerGroup, .integer = int_of<[](auto& s) -> auto& { return s.color_checker.chart; }>(),
     .options = kCharts, .when_absent = 0.0},
    // The State alone gives the default.
    {.name = "cc_Enabled", .kind = ParamKind::boolean, .labels = "Enabled", .parent = kCheckerGroup,
     .read = ReadAt::current, .flag = flag_of<[](auto& s) -> auto& { return s.color_checker.enabled; }>()},
};

// ---------------------------------------------------------------------- export

constexpr const char* kExportGroup = "exportGroup";

// Built like kColorModes: a null first field and the label repeated, in the order of lut_size_ids.
constexpr ChoiceOption kLutSizes[] = {
    {nullptr, lut_size_labels[0], lut_size_labels[0]},
    {nullptr, lut_size_labels[1], lut_size_labels[1]},
};
static_assert(std::size(kLutSizes) == lut_size_ids.size());

// Neither the input-transform switch nor the size selector sets evaluate_on_change. The push
// button binds no State field, so it contributes nothing to the State.
constexpr ParamRow kExportParams[] = {
    {.name = kExportGroup, .kind = ParamKind::group, .labels = "LUT Generator", .hint = "LUT Generator Group",
     .open = GroupOpen::closed},
    // Shown as "leave the input transform out": the State's switch inverted.
    {.name = "exportDisableInputTransform", .kind = ParamKind::boolean, .labels = "Disable Input Transform",
     .parent = kExportGroup, .read = ReadAt::current, .evaluate_on_change = false,
     .flag = flag_of<[](auto& s) -> auto& { return s.export_options.enabled.camera_profile; }>(), .inverted = true},
    // Starts at the default State's size; a missing parameter leaves that size too.
    {.name = "sizeSelector", .kind = ParamKind::choice, .labels = "LUT Size", .hint = "LUT Size",
     .parent = kExportGroup, .animates = Animation::not_animated, .evaluate_on_change = false,
     .integer = int_of<[](auto& s) -> auto& { return s.export_options.options.resolution; }>(),
     .options = kLutSizes, .option_ids = lut_size_ids,
     .absent_from = [](const State&) -> double { return default_state().export_options.options.resolution; }},
    {.name = "exportButton", .kind = ParamKind::push_button, .labels = "Export LUT",
     .hint = "LUT includes all currently enabled plugin settings (except Grain, Bloom, Halation and Vignette "
             "effects).",
     .parent = kExportGroup},
};

// -------------------------------------------------------------------- vignette

constexpr const char* kVignetteGroup = "vignetteGroup";
// Named once because VignetteContext::update_state looks the point parameter up by this name
// before rotating it.
constexpr const char* kVignettePosition = "vignettePosition";

// The group row sets no open state, unlike the other groups. The secret interaction flag and mask
// mode both fall back to 0.0 when missing.
constexpr ParamRow kVignetteParams[] = {
    {.name = kVignetteGroup, .kind = ParamKind::group, .labels = "Vignette", .hint = "Vignette"},
    {.name = "vignetteExposure", .kind = ParamKind::number, .labels = "Exposure", .hint = "Apply Vignette Exposure",
     .parent = kVignetteGroup, .number = value_of<[](auto& s) -> auto& { return s.vignette_options.exposure; }>()},
    {.name = "vignetteGradientSize", .kind = ParamKind::number, .labels = "Size", .hint = "Apply Vignette Size",
     .parent = kVignetteGroup, .number = value_of<[](auto& s) -> auto& { return s.vignette_options.gradient; }>()},
    {.name = "vignetteGradientFeather", .kind = ParamKind::number, .labels = "Feather",
     .hint = "Apply Vignette Feather", .parent = kVignetteGroup,
     .number = value_of<[](auto& s) -> auto& { return s.vignette_options.gradient_range; }>()},
    // Raised by the on-screen handle while the user drags the centre.
    {.name = "vignettePositionInteraction", .kind = ParamKind::boolean, .labels = "Interaction",
     .parent = kVignetteGroup, .secret = true, .animates = Animation::host_default,
     .flag = flag_of<[](auto& s) -> auto& { return s.vignette_options.position.in_progress; }>(), .when_absent = 0.0},
    {.name = "vignetteRatio", .kind = ParamKind::number, .labels = "Aspect Ratio",
     .hint = "Apply Vignette Aspect Ratio", .parent = kVignetteGroup,
     .number = value_of<[](auto& s) -> auto& { return s.vignette_options.ratio; }>()},
    // In the -1..1 units of the plug-in's own handle; the host is not asked
    // for its handle, whose values would be in other units.
    {.name = kVignettePosition, .kind = ParamKind::point, .labels = {"Center", nullptr, nullptr},
     .hint = "Position of Vignette Center", .parent = kVignetteGroup,
     .point = point_of<[](auto& s) -> auto& { return s.vignette_options.position.coord; }>()},
    // Read as it stands, so it must not animate: a keyframe would never be seen.
    {.name = "vignetteMaskMode", .kind = ParamKind::boolean, .labels = "Mask Mode", .parent = kVignetteGroup,
     .read = ReadAt::current, .animates = Animation::not_animated,
     .flag = flag_of<[](auto& s) -> auto& { return s.vignette_options.mask_view.mode; }>(), .when_absent = 0.0},
    {.name = "vignetteEnabled", .kind = ParamKind::boolean, .labels = "Enabled", .parent = kVignetteGroup,
     .read = ReadAt::current, .flag = flag_of<[](auto& s) -> auto& { return s.vignette_options.enabled; }>(),
     .default_on_bits = feature::kVignette, .when_absent = 0.0, .off_on_disable = true},
};

}  // namespace

// Each constructor does nothing beyond passing its own table to the base.
FilmCompressionContext::FilmCompressionContext(const GroupArgs& args) : ToolGroupContext(args, kCompressionParams) {}

FilmExpandContext::FilmExpandContext(const GroupArgs& args) : ToolGroupContext(args, kExpandParams) {}

State FilmExpandContext::update_state(State state, const OFX::RenderArguments& args) {
  // The base runs first, so the line below overrides whatever impact the base may have left in the
  // State.
  State s = ToolGroupContext::update_state(std::move(state), args);
  // The group has no strength control: the expansion always applies fully.
  s.expand.value.impact = 1.0f;
  return s;
}

OutputContext::OutputContext(const GroupArgs& args) : ToolGroupContext(args, kOutputParams) {}

BlurContext::BlurContext(const GroupArgs& args) : ToolGroupContext(args, kBlurParams) {}

// Reacts only to user edits of a radius while gang is on, copying the edited radius to the other
// two host parameters. The State passes through unchanged on every path. Example: gang on, red
// edited to 5, green and blue at 3, so green and blue are set to 5.
State BlurContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The values set here come back as plug-in edits and are ignored, so edits do not cascade.
  if (args.reason != OFX::eChangeUserEdit) return state;
  // A lookup returns null for a parameter the instance lacks. The check below then turns the call
  // into a no-op rather than a null dereference.
  auto* gang = param<OFX::BooleanParam>(kBlurGang);
  OFX::DoubleParam* radii[] = {param<OFX::DoubleParam>(kBlurRed), param<OFX::DoubleParam>(kBlurGreen),
                               param<OFX::DoubleParam>(kBlurBlue)};
  if (gang == nullptr || radii[0] == nullptr || radii[1] == nullptr || radii[2] == nullptr) return state;
  // Gang is read without a time, matching its ReadAt::current row.
  if (!gang->getValue()) return state;
  // The radii are read at the change's time, so the edited channel's new value is the one copied.
  const double values[] = {radii[0]->getValueAtTime(args.time), radii[1]->getValueAtTime(args.time),
                           radii[2]->getValueAtTime(args.time)};
  // A NaN compares unequal, so it does not count as ganged already.
  if (values[0] == values[1] && values[1] == values[2]) return state;
  // Kept in the same order as radii, so the same index names and holds the same channel.
  const char* names[] = {kBlurRed, kBlurGreen, kBlurBlue};
  for (std::size_t edited = 0; edited < 3; ++edited) {
    // Compares text, since name is a std::string. Toggling gang itself matches no radius, so
    // unequal radii stay unequal until one of them is edited.
    if (name != names[edited]) continue;
    for (std::size_t other = 0; other < 3; ++other) {
      // Setting a value this way produces a change that is not a user edit, which the first check
      // ignores.
      if (other != edited) radii[other]->setValue(values[edited]);
    }
  }
  return state;
}

ColorCheckerContext::ColorCheckerContext(const GroupArgs& args) : ToolGroupContext(args, kCheckerParams) {}

ExportContext::ExportContext(const GroupArgs& args) : ToolGroupContext(args, kExportParams) {}

VignetteContext::VignetteContext(const GroupArgs& args) : ToolGroupContext(args, kVignetteParams) {}

// Runs the base update, then turns the vignette centre with the picture when the overscan strip's
// orientation is the second orientation id.
State VignetteContext::update_state(State state, const OFX::RenderArguments& args) {
  State s = ToolGroupContext::update_state(std::move(state), args);
  // A strip running across the frame turns the picture a quarter turn, and the
  // centre with it. The overscan group comes earlier in the chain, so these
  // are this render's values.
  const states::Overscan& overscan = s.overscan;
  // All of the following must hold: the position parameter exists, and overscan is both included
  // and enabled. If any fails, the centre is left as read.
  if (param<OFX::Double2DParam>(kVignettePosition) != nullptr && overscan.include && overscan.enabled &&
      overscan.film_orientation == film_orientation_ids[1]) {
    math::float2& centre = s.vignette_options.position.coord;
    // x must be saved before the first coordinate is overwritten. Example: (0.5, 0.2) becomes
    // (0.2, -0.5), which stays within the handle's -1..1 range.
    const float x = centre(0);
    centre(0) = centre(1);
    centre(1) = -x;
  }
  // The adjusted State is returned by value; nothing in the context keeps the rotated centre.
  return s;
}

}  // namespace velmarin::ofx
