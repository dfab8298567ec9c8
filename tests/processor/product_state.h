#pragma once
// States for the chain tests: the product's, made by the plug-in layer's own
// feature-mask table, and one with every stage left out.

#include <cstdint>

#include "velmarin/states/state.h"

namespace velmarin::testing {

// A default State with the include flags the plug-in sets for `feature_mask`,
// given which tool groups that mask makes.
State masked_state(std::uint32_t feature_mask);
// The product's (kProductFeatureMask).
State product_state();
// Every sub-state's include flag cleared.
State nothing_included();

// The stream of the product's list with this id.
const StreamSpace& product_stream(const char* id);

}  // namespace velmarin::testing
