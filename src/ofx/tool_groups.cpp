/*
 * Keeps a fixed table of tool groups, each with feature test bits, three 1-based positions
 * (described, made on an instance, and chain) and a maker. make_tool_groups runs the makers whose
 * test bits meet the feature mask and stores each group in a slot indexed by its id.
 * ordered_groups lays those slots out by one of the positions. apply_feature_mask then sets the
 * State's include flags from the mask, and leave_out_stages_without_group clears three of them for
 * groups that were not made.
 */
#include "velmarin/ofx/tool_groups.h"

#include <algorithm>

#include "velmarin/ofx/film_damage_context.h"
#include "velmarin/ofx/film_profile_groups.h"
#include "velmarin/ofx/film_table_groups.h"
#include "velmarin/ofx/input_context.h"
#include "velmarin/ofx/monitor_colors_context.h"
#include "velmarin/ofx/overscan_context.h"
#include "velmarin/ofx/preset_groups.h"

namespace velmarin::ofx {

namespace {

template <class Group>
std::shared_ptr<EffectContext> make(const GroupArgs& args) {
  // Each instantiation is a maker that the table stores by pointer.
  return std::make_shared<Group>(args);
}

// True when the two masks share a bit; empty bits never match.
bool any_bit(std::uint32_t mask, std::uint32_t bits) { return (mask & bits) != 0; }

}  // namespace

// A film group whose code does not exist yet has no maker; its row makes nothing.
const std::array<ToolGroupRow, kToolGroupCount> kToolGroupTable = {{
    // id, test bits, then the described, made and chain positions, and the maker
    {ToolGroupId::input, feature::kInput, 1, 1, 1, &make<InputContext>},
    {ToolGroupId::film_profile, feature::kFilmProfile, 2, 2, 2, &make<FilmProfileContext>},
    {ToolGroupId::film_print, feature::kFilmPrintGroup, 5, 5, 5, &make<FilmPrintContext>},
    {ToolGroupId::film_compression, feature::kFilmCompression, 3, 3, 3, &make<FilmCompressionContext>},
    {ToolGroupId::film_expand, feature::kFilmExpand, 4, 4, 4, &make<FilmExpandContext>},
    {ToolGroupId::monitor_colors, feature::kMonitorColors, 14, 6, 16, &make<MonitorColorsContext>},
    {ToolGroupId::grain, feature::kGrain, 6, 7, 8, &make<GrainContext>},
    {ToolGroupId::halation, feature::kHalation, 7, 8, 6, &make<HalationContext>},
    {ToolGroupId::bloom, feature::kBloom, 8, 9, 7, &make<BloomContext>},
    {ToolGroupId::vignette, feature::kVignette, 13, 10, 13, &make<VignetteContext>},
    {ToolGroupId::film_breath, feature::kFilmBreath, 10, 11, 9, &make<FilmBreathContext>},
    {ToolGroupId::gate_weave, feature::kGateWeave, 11, 12, 11, &make<GateWeaveContext>},
    {ToolGroupId::film_damage, feature::kFilmDamage, 9, 13, 10, &make<FilmDamageContext>},
    {ToolGroupId::overscan, feature::kOverscan, 12, 14, 12, &make<OverscanContext>},
    {ToolGroupId::output, feature::kOutput, 15, 15, 17, &make<OutputContext>},
    {ToolGroupId::export_options, feature::kExport, 16, 16, 18, &make<ExportContext>},
    {ToolGroupId::blur, feature::kBlur, 17, 17, 14, &make<BlurContext>},
    {ToolGroupId::color_checker, feature::kColorChecker, 18, 18, 15, &make<ColorCheckerContext>},
}};

ToolGroupSlots make_tool_groups(const GroupArgs& args, GroupOrder order) {
  // Rows keep table order unless the instance order is asked for, and that order decides the order
  // in which the makers run; the shown instance_made values are all distinct, so the sort's lack
  // of stability does not matter.
  std::array<const ToolGroupRow*, kToolGroupCount> rows{};
  std::ranges::transform(kToolGroupTable, rows.begin(), [](const ToolGroupRow& row) { return &row; });
  if (order == GroupOrder::instance) {
    std::ranges::sort(rows, {}, [](const ToolGroupRow* row) { return row->instance_made; });
  }
  ToolGroupSlots slots;
  for (const ToolGroupRow* row : rows) {
    // A row with no maker, or whose test bits miss the mask, leaves its slot null.
    if (row->make != nullptr && any_bit(args.feature_mask, row->test_bits)) {
      slots[static_cast<std::size_t>(row->id)] = row->make(args);
    }
  }
  return slots;
}

// position points at one of ToolGroupRow's position members, for example
// &ToolGroupRow::instance_made.
std::vector<std::shared_ptr<EffectContext>> ordered_groups(const ToolGroupSlots& slots, int ToolGroupRow::*position) {
  std::vector<std::shared_ptr<EffectContext>> groups(kToolGroupCount);
  for (const ToolGroupRow& row : kToolGroupTable) {
    // Positions are 1-based: monitor_colors' chain position of 16 fills index 15. Groups that were
    // not made stay as null entries, which callers must skip.
    groups[static_cast<std::size_t>(row.*position - 1)] = slots[static_cast<std::size_t>(row.id)];
  }
  return groups;
}

void apply_feature_mask(State& state, std::uint32_t mask, bool input_made, bool print_made) {
  // Only a made input group is enabled and has its camera and defringe parts set from the mask;
  // otherwise the whole input stage is excluded.
  if (input_made) {
    state.input.enabled = true;
    state.input.camera.include = any_bit(mask, feature::kInputSource);
    state.input.ca_reduction.include = any_bit(mask, feature::kInputDefringe);
  } else {
    state.input.include = false;
  }
  // The developer flag follows the mask whether or not the input group was made.
  state.input.developer.include = any_bit(mask, feature::kDeveloper);
  state.film.include = any_bit(mask, feature::kFilmProfile);
  state.film_compression.include = any_bit(mask, feature::kFilmCompression);
  state.expand.include = any_bit(mask, feature::kFilmExpand);
  // The print parts also need the print group to exist; the film breath bit also turns on the
  // print options and the colour head.
  state.print_options.include = print_made && any_bit(mask, feature::kPrintOptions | feature::kFilmBreath);
  state.print_options.color_head.include = print_made && any_bit(mask, feature::kColorHead | feature::kFilmBreath);
  state.print_options.print_media.include = print_made && any_bit(mask, feature::kPrintMedia);

  // Holds a reference to each include flag so that one loop can write them all from their bits.
  struct StageBit {
    bool& include;
    std::uint32_t bit;
  };
  const StageBit stages[] = {
      {state.output.false_colors.include, feature::kMonitorColors},
      {state.grain_options.include, feature::kGrain},
      {state.halation_options.include, feature::kHalation},
      {state.bloom_options.include, feature::kBloom},
      {state.vignette_options.include, feature::kVignette},
      {state.film_breath.include, feature::kFilmBreath},
      {state.gate_weave.include, feature::kGateWeave},
      {state.film_damage.include, feature::kFilmDamage},
      {state.overscan.include, feature::kOverscan},
      {state.output.include, feature::kOutput},
      {state.blur.include, feature::kBlur},
      {state.color_checker.include, feature::kColorChecker},
  };
  for (const StageBit& stage : stages) stage.include = any_bit(mask, stage.bit);
}

void leave_out_stages_without_group(State& state, const ToolGroupSlots& slots) {
  const auto made = [&](ToolGroupId id) { return slots[static_cast<std::size_t>(id)] != nullptr; };
  // Only grain, halation and bloom are checked: each is excluded when its slot is empty, even if
  // the mask set it, while the other stages keep what the mask gave.
  if (!made(ToolGroupId::grain)) state.grain_options.include = false;
  if (!made(ToolGroupId::halation)) state.halation_options.include = false;
  if (!made(ToolGroupId::bloom)) state.bloom_options.include = false;
}

}  // namespace velmarin::ofx
