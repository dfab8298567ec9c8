#pragma once
// Which tool groups exist for a feature mask, in which order each list holds
// them, and which stages of the frame processor the mask includes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "velmarin/ofx/effect_context.h"
#include "velmarin/ofx/feature_bits.h"

namespace velmarin::ofx {

// The tool groups, in the order the factory makes them.
enum class ToolGroupId : std::size_t {
  input,
  film_profile,
  film_print,
  film_compression,
  film_expand,
  monitor_colors,
  grain,
  halation,
  bloom,
  vignette,
  film_breath,
  gate_weave,
  film_damage,
  overscan,
  output,
  export_options,
  blur,
  color_checker,
};

inline constexpr std::size_t kToolGroupCount = 18;

struct ToolGroupRow {
  ToolGroupId id;
  // The group is made when the feature mask has any of these bits.
  std::uint32_t test_bits;
  // Positions (from 1) among the groups that describeInContext describes, that
  // an instance makes, and in an instance's update chain.
  int described;
  int instance_made;
  int chain;
  // Makes the group; null for a group whose code does not exist yet.
  std::shared_ptr<EffectContext> (*make)(const GroupArgs& args);
};

// One row per group, in factory order.
extern const std::array<ToolGroupRow, kToolGroupCount> kToolGroupTable;

// One slot per group, indexed by ToolGroupId; empty when the group is not made.
using ToolGroupSlots = std::array<std::shared_ptr<EffectContext>, kToolGroupCount>;

enum class GroupOrder { factory, instance };
// Makes every group the feature mask selects, in the given creation order.
ToolGroupSlots make_tool_groups(const GroupArgs& args, GroupOrder order);

// The slots sorted by a position column (described or chain), empty slots
// included.
std::vector<std::shared_ptr<EffectContext>> ordered_groups(const ToolGroupSlots& slots, int ToolGroupRow::*position);

// The include flags of the frame processor's stages for a feature mask, given
// which of the Input and Film Print groups were made. Also sets input.enabled
// when the Input group exists.
void apply_feature_mask(State& state, std::uint32_t feature_mask, bool input_made, bool print_made);

// Leaves out the grain, halation and bloom stages whose group was not made:
// without it nothing could switch them, and they would run on the State's
// defaults.
void leave_out_stages_without_group(State& state, const ToolGroupSlots& slots);

}  // namespace velmarin::ofx
