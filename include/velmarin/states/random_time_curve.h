#pragma once
// Random time curves: one float per call that wanders smoothly and randomly
// inside [min, max]. A curve draws a random knot every `step` calls and
// interpolates linearly between knots; after `step` x `knots` calls it starts a
// new cycle at its start value with new knots.
//
// All curves of the process draw from the time curves' engine of the random
// source (velmarin/common/random_source.h), under its lock. Each curve also
// has its own lock (taken first; the engine's lock is always the inner one),
// so one curve may be used from several threads.

#include <memory>

namespace velmarin {

// The longest knot spacing and the most knots a curve takes: larger values
// act as these. A cycle draws all its knots at once, step x (knots + 1) of
// them, in int arithmetic. No tool offers a period above 120 frames, and
// tool lengths stay at or below 1000.
inline constexpr int kMaxTimeCurveStep = 120;
inline constexpr int kMaxTimeCurveKnots = 1000;

class RandomTimeCurveProtocol {
 public:
  virtual ~RandomTimeCurveProtocol() = default;

  // Lower and upper end of the range.
  virtual float min() const = 0;
  virtual float max() const = 0;
  // update(min, max, 1, 24).
  virtual void update(float min, float max);
  // update(min, max, step, knots, false).
  virtual void update(float min, float max, int step, int knots);
  // Replaces the parameters of a living curve. New knots are drawn at the next
  // call when `knots` or `step` changed, or the range or `random_steps`
  // changed; otherwise the running cycle goes on.
  virtual void update(float min, float max, int step, int knots, bool random_steps) = 0;
  // One frame's value.
  virtual float next() = 0;
};

class RandomTimeCurve final : public RandomTimeCurveProtocol {
 public:
  // A `step` or `knots` below 1 acts as 1. With `random_steps` the knot
  // intervals and the interpolation weights are random on every call.
  RandomTimeCurve(float min, float max, float start_value, int step, int knots, bool random_steps);

  using RandomTimeCurveProtocol::update;
  float min() const override;
  float max() const override;
  void update(float min, float max, int step, int knots) override;
  void update(float min, float max, int step, int knots, bool random_steps) override;
  float next() override;

 private:
  std::shared_ptr<RandomTimeCurveProtocol> impl_;
};

}  // namespace velmarin
