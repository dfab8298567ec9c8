/*
 * Builds States for the chain tests from the plug-in layer's own feature-mask table. masked_state
 * hands a default State to apply_feature_mask, together with whether the mask would make the input
 * and film-print tool groups. product_state is that call with the product's mask. nothing_included
 * clears each include flag in its list. product_stream looks a stream up by id in one static
 * product list and throws when the id is not there.
 */
#include "product_state.h"

#include <stdexcept>
#include <string>

#include "velmarin/ofx/tool_groups.h"
#include "velmarin/processor/stream_input.h"

namespace velmarin::testing {

namespace {

// What the instance knows when it applies the mask: whether the group's row
// makes a group for this mask.
bool group_made(ofx::ToolGroupId id, std::uint32_t feature_mask) {
  // The row is found by the id's numeric value. A group counts as made only when its row has a
  // make function and the mask shares at least one bit with the row's test_bits; e.g. test_bits
  // 0b0100 with mask 0b0110 makes it, with mask 0b0011 it does not.
  const ofx::ToolGroupRow& row = ofx::kToolGroupTable[static_cast<std::size_t>(id)];
  return row.make != nullptr && (feature_mask & row.test_bits) != 0;
}

}  // namespace

State masked_state(std::uint32_t feature_mask) {
  State state;
  ofx::apply_feature_mask(state, feature_mask, group_made(ofx::ToolGroupId::input, feature_mask),
                          group_made(ofx::ToolGroupId::film_print, feature_mask));
  return state;
}

State product_state() { return masked_state(ofx::kProductFeatureMask); }

State nothing_included() {
  State state;
  for (bool* include :
       {&state.input.include, &state.input.camera.include, &state.input.ca_reduction.include,
        &state.input.developer.include, &state.film.include, &state.film_compression.include, &state.expand.include,
        &state.print_options.include, &state.print_options.print_media.include,
        &state.print_options.color_head.include, &state.grain_options.include, &state.halation_options.include,
        &state.bloom_options.include, &state.vignette_options.include, &state.film_damage.include,
        &state.film_breath.include, &state.overscan.include, &state.gate_weave.include, &state.blur.include,
        &state.color_checker.include, &state.output.include, &state.output.false_colors.include,
        &state.output.clipping_colors.include})
    *include = false;
  return state;
}

const StreamSpace& product_stream(const char* id) {
  // Built once, with the product's settings; the returned reference points into this list, so it
  // stays valid after the call.
  static const processor::video::StreamInputPlugin list(
      {.host_type = 0, .extra_streams_enabled = true, .camera_stream_enabled = true});
  const std::size_t index = list.find_by_id(id);
  // The list's get gives its default record for npos, so without this throw a mistyped id would
  // quietly render with that stream.
  if (index == processor::StreamInput::npos) throw std::runtime_error(std::string("no stream ") + id);
  return list.get(index);
}

}  // namespace velmarin::testing
