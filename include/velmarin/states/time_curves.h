#pragma once
// The per-frame jitter: film breath lets the print exposure, contrast and
// colour head breathe, gate weave shifts and turns the frame, film damage
// varies the amount of each damage type. The tool groups write only the
// strengths and rhythms into the State; the frame's values come from random
// time curves and are written into the State here, once per render call.

#include <memory>
#include <mutex>
#include <vector>

#include "velmarin/states/random_time_curve.h"
#include "velmarin/states/state.h"

namespace velmarin {

class TimeCurves {
 public:
  TimeCurves();

  // Advances every curve by one step and writes the frame's values into
  // `state`. Called under the owning instance's lock, which guards `state`.
  void update(State& state);

 private:
  using Curve = std::unique_ptr<RandomTimeCurveProtocol>;

  std::mutex lock_;  // held for the whole of update(); guards every field below
  Curve breath_exposure_;
  Curve breath_contrast_;
  Curve breath_yellow_;
  Curve breath_magenta_;
  Curve breath_cyan_;
  Curve weave_x_;
  Curve weave_y_;
  Curve weave_rotation_;
  // One per damage type, made on the first update and never resized: damage
  // types added later share curves in turn.
  std::vector<Curve> damage_curves_;
  // Source of the values restored when film breath and the tool it would
  // animate are both off.
  const State reference_state_;
};

}  // namespace velmarin
