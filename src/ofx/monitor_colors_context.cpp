#include "velmarin/ofx/monitor_colors_context.h"

#include "velmarin/ofx/feature_bits.h"

namespace velmarin::ofx {

namespace {

constexpr const char* kGroup = "falseColorGroup";
constexpr const char* kFalseColors = "falseColorEnabled";
constexpr const char* kClipping = "clippingColorsEnabled";

constexpr ParamRow kParams[] = {
    {.name = kGroup, .kind = ParamKind::group, .labels = "Monitor", .hint = "Monitor Group",
     // Shown open for the monitoring product's own mask only.
     .open = GroupOpen::open_for_default_mask, .open_mask = kProductDefaultEnabledMask},
    {.name = kFalseColors, .kind = ParamKind::boolean,
     .labels = {"False Color IRE, 16 zones", "Check False Colors", "Check False Colors"}, .parent = kGroup,
     .read = ReadAt::current, .flag = flag_of<[](auto& s) -> auto& { return s.output.false_colors.enabled; }>()},
    {.name = kClipping, .kind = ParamKind::boolean, .labels = "Clipping Indication", .parent = kGroup,
     .read = ReadAt::current, .flag = flag_of<[](auto& s) -> auto& { return s.output.clipping_colors.enabled; }>()},
};

}  // namespace

MonitorColorsContext::MonitorColorsContext(const GroupArgs& args) : ToolGroupContext(args, kParams) {}

State MonitorColorsContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) {
  // The value set here comes back as a plug-in edit and is ignored, so edits do not cascade.
  if (args.reason != OFX::eChangeUserEdit) return state;
  auto* false_colors = param<OFX::BooleanParam>(kFalseColors);
  auto* clipping = param<OFX::BooleanParam>(kClipping);
  if (false_colors == nullptr || clipping == nullptr) return state;
  // Only the other switch is looked at: any user edit of one turns the other off.
  if (name == kFalseColors && clipping->getValue()) {
    clipping->setValue(false);
  } else if (name == kClipping && false_colors->getValue()) {
    false_colors->setValue(false);
  }
  return state;
}

State MonitorColorsContext::disable(State state, const OFX::InstanceChangedArgs&, const std::string&) {
  for (const char* name : {kClipping, kFalseColors}) {
    if (auto* flag = param<OFX::BooleanParam>(name)) flag->setValue(false);
  }
  state.output.clipping_colors.enabled = false;
  state.output.false_colors.enabled = false;
  return state;
}

}  // namespace velmarin::ofx
