#include "velmarin/ofx/tool_groups.h"

#include <algorithm>

#include "velmarin/ofx/input_context.h"
#include "velmarin/ofx/monitor_colors_context.h"

namespace velmarin::ofx {

namespace {

template <class Group>
std::shared_ptr<EffectContext> make(const GroupArgs& args) {
  return std::make_shared<Group>(args);
}

bool any_bit(std::uint32_t mask, std::uint32_t bits) { return (mask & bits) != 0; }

}  // namespace

// The film groups come with their own code; until then their rows make nothing.
const std::array<ToolGroupRow, kToolGroupCount> kToolGroupTable = {{
    // id                            test bits    described made chain  maker
    {ToolGroupId::input, 0x1, 1, 1, 1, &make<InputContext>},
    {ToolGroupId::film_profile, 0x8, 2, 2, 2, nullptr},
    {ToolGroupId::film_print, 0x40a0, 5, 5, 5, nullptr},
    {ToolGroupId::film_compression, 0x40000, 3, 3, 3, nullptr},
    {ToolGroupId::film_expand, 0x10, 4, 4, 4, nullptr},
    {ToolGroupId::monitor_colors, 0x2000, 14, 6, 16, &make<MonitorColorsContext>},
    {ToolGroupId::grain, 0x100, 6, 7, 8, nullptr},
    {ToolGroupId::halation, 0x200, 7, 8, 6, nullptr},
    {ToolGroupId::bloom, 0x800, 8, 9, 7, nullptr},
    {ToolGroupId::vignette, 0x1000, 13, 10, 13, nullptr},
    {ToolGroupId::film_breath, 0x4000, 10, 11, 9, nullptr},
    {ToolGroupId::gate_weave, 0x8000, 11, 12, 11, nullptr},
    {ToolGroupId::film_damage, 0x100000, 9, 13, 10, nullptr},
    {ToolGroupId::overscan, 0x200000, 12, 14, 12, nullptr},
    {ToolGroupId::output, 0x10000, 15, 15, 17, nullptr},
    {ToolGroupId::export_options, 0x20000, 16, 16, 18, nullptr},
    {ToolGroupId::blur, 0x40000000, 17, 17, 14, nullptr},
    {ToolGroupId::color_checker, 0x80000000, 18, 18, 15, nullptr},
}};

ToolGroupSlots make_tool_groups(const GroupArgs& args, GroupOrder order) {
  std::array<const ToolGroupRow*, kToolGroupCount> rows{};
  std::ranges::transform(kToolGroupTable, rows.begin(), [](const ToolGroupRow& row) { return &row; });
  if (order == GroupOrder::instance) {
    std::ranges::sort(rows, {}, [](const ToolGroupRow* row) { return row->instance_made; });
  }
  ToolGroupSlots slots;
  for (const ToolGroupRow* row : rows) {
    if (row->make != nullptr && any_bit(args.feature_mask, row->test_bits)) {
      slots[static_cast<std::size_t>(row->id)] = row->make(args);
    }
  }
  return slots;
}

std::vector<std::shared_ptr<EffectContext>> ordered_groups(const ToolGroupSlots& slots, int ToolGroupRow::*position) {
  std::vector<std::shared_ptr<EffectContext>> groups(kToolGroupCount);
  for (const ToolGroupRow& row : kToolGroupTable) {
    groups[static_cast<std::size_t>(row.*position - 1)] = slots[static_cast<std::size_t>(row.id)];
  }
  return groups;
}

void apply_feature_mask(State& state, std::uint32_t mask, bool input_made, bool print_made) {
  if (input_made) {
    state.input.enabled = true;
    state.input.camera.include = any_bit(mask, 0x2);
    state.input.ca_reduction.include = any_bit(mask, 0x4);
  } else {
    state.input.include = false;
  }
  state.input.developer.include = any_bit(mask, 0x80000);
  state.film.include = any_bit(mask, 0x8);
  state.film_compression.include = any_bit(mask, 0x40000);
  state.expand.include = any_bit(mask, 0x10);
  state.print_options.include = print_made && any_bit(mask, 0x4020);
  state.print_options.color_head.include = print_made && any_bit(mask, 0x4080);
  state.print_options.print_media.include = print_made && any_bit(mask, 0x40);

  struct StageBit {
    bool& include;
    std::uint32_t bit;
  };
  const StageBit stages[] = {
      {state.output.false_colors.include, 0x2000}, {state.grain_options.include, 0x100},
      {state.halation_options.include, 0x200},     {state.bloom_options.include, 0x800},
      {state.vignette_options.include, 0x1000},    {state.film_breath.include, 0x4000},
      {state.gate_weave.include, 0x8000},          {state.film_damage.include, 0x100000},
      {state.overscan.include, 0x200000},          {state.output.include, 0x10000},
      {state.blur.include, 0x40000000},            {state.color_checker.include, 0x80000000},
  };
  for (const StageBit& stage : stages) stage.include = any_bit(mask, stage.bit);
}

}  // namespace velmarin::ofx
