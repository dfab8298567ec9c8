/*
 * Returns one shared default State, built once on the first call.
 */
#include "velmarin/states/state.h"

namespace velmarin {

const State& default_state() {
  static const State state;
  return state;
}

}  // namespace velmarin
