#include "velmarin/states/random_time_curve.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "velmarin/common/random_source.h"

namespace velmarin {

namespace {

// Every curve of every instance draws from the time curves' engine.
template <typename Draws>
void with_random_time_engine(Draws&& draws) {
  random_source(RandomUse::time_curves).draw([&](RandomSource::Engine& engine) { draws(engine); });
}

// At least 1, which keeps `next` inside its knot list and away from a
// division by zero; at most `cap`, which bounds the knot list.
int held(int value, int cap) { return std::clamp(value, 1, cap); }

// A uniform distribution needs ordered bounds.
std::pair<float, float> ordered(float a, float b) { return b < a ? std::pair{b, a} : std::pair{a, b}; }

class RandomTimeCurveImpl final : public RandomTimeCurveProtocol {
 public:
  RandomTimeCurveImpl(float min, float max, float start_value, int step, int knots, bool random_steps)
      : distribution_(ordered(min, max).first, ordered(min, max).second),
        start_value_(start_value),
        step_(held(step, kMaxTimeCurveStep)),
        knots_(held(knots, kMaxTimeCurveKnots)),
        random_steps_(random_steps) {}

  float min() const override {
    std::scoped_lock guard(lock_);
    return distribution_.a();
  }

  float max() const override {
    std::scoped_lock guard(lock_);
    return distribution_.b();
  }

  using RandomTimeCurveProtocol::update;

  void update(float min, float max, int step, int knots, bool random_steps) override {
    std::scoped_lock guard(lock_);
    const auto [low, high] = ordered(min, max);
    // `!=` is true for a NaN, which so counts as a change.
    const bool replaced = low != distribution_.a() || high != distribution_.b() || random_steps != random_steps_;
    if (replaced) distribution_ = std::uniform_real_distribution<float>(low, high);
    random_steps_ = random_steps;
    const int previous_step = step_;
    step_ = held(step, kMaxTimeCurveStep);
    knots = held(knots, kMaxTimeCurveKnots);
    if (knots != knots_) {
      knots_ = knots;
      values_.clear();
    } else if (step_ != previous_step || replaced) {
      values_.clear();
    }
  }

  float next() override {
    std::scoped_lock guard(lock_);
    const int period = step_ * knots_;
    if (count_ >= period || count_ == 0 || values_.empty()) refill(period);

    float e1 = 1.0f;
    float e2 = 1.0f;
    if (random_steps_) {
      with_random_time_engine([&](std::mt19937& engine) {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        e1 = unit(engine);
        e2 = unit(engine);
      });
    }
    // Never longer than a step, so `segment_ + len` stays inside the knots.
    const int len = std::clamp(static_cast<int>(static_cast<float>(step_) * e1), 0, step_);
    if (count_ != 0 && count_ % step_ == 0) segment_ += len;
    const float a = values_[segment_];
    const float b = values_[segment_ + len];
    const float t = e2 * static_cast<float>(count_ - segment_) / static_cast<float>(len != 0 ? len : step_);
    ++count_;
    return a + (b - a) * t;
  }

 private:
  // New knots for a cycle: index 0 and the last index hold the start value,
  // the others (every index with random steps, every `step_`-th without) a
  // random draw.
  void refill(int period) {
    const int n = period + step_;
    values_.assign(static_cast<std::size_t>(n), 0.0f);
    const int stride = random_steps_ ? 1 : step_;
    with_random_time_engine([&](std::mt19937& engine) {
      for (int i = 0; i < n; i += stride) values_[i] = (i == 0 || i == n - 1) ? start_value_ : distribution_(engine);
    });
    count_ = 0;
    segment_ = 0;
  }

  mutable std::mutex lock_;  // guards every field below
  std::uniform_real_distribution<float> distribution_;
  float start_value_;
  int step_;
  int knots_;
  int count_ = 0;    // calls since the last refill
  int segment_ = 0;  // index in values_ where the current interval starts
  std::vector<float> values_;
  bool random_steps_;
};

}  // namespace

void RandomTimeCurveProtocol::update(float min, float max) { update(min, max, 1, 24); }

void RandomTimeCurveProtocol::update(float min, float max, int step, int knots) {
  update(min, max, step, knots, false);
}

RandomTimeCurve::RandomTimeCurve(float min, float max, float start_value, int step, int knots, bool random_steps)
    : impl_(std::make_shared<RandomTimeCurveImpl>(min, max, start_value, step, knots, random_steps)) {}

float RandomTimeCurve::min() const { return impl_->min(); }
float RandomTimeCurve::max() const { return impl_->max(); }
void RandomTimeCurve::update(float min, float max, int step, int knots) { impl_->update(min, max, step, knots); }
void RandomTimeCurve::update(float min, float max, int step, int knots, bool random_steps) {
  impl_->update(min, max, step, knots, random_steps);
}
float RandomTimeCurve::next() { return impl_->next(); }

}  // namespace velmarin
