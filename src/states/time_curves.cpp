/*
 * Drives the per-frame random drift of film breath, gate weave and film damage. TimeCurves keeps
 * one RandomTimeCurve per drifting quantity plus a list of damage curves, all guarded by one
 * mutex. Each update() first reshapes every curve from the State's current settings. It then draws
 * the next value from each curve and writes it into the same State: breath into print exposure,
 * contrast and colour head, weave into translation, angle and zoom, and damage into each damage
 * type's base factor.
 */
#include "velmarin/states/time_curves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmarin {

namespace {

// Half the float range: the widest amplitude whose range, 2|v| wide, a
// uniform draw can still span without an infinity.
constexpr float kMaxAmplitude = std::numeric_limits<float>::max() / 2.0f;

// The breath and weave curves wander in ±|v| and start every cycle at 0. A
// State made by code may hold any amplitude: a non-finite one moves nothing.
void place_curve(std::unique_ptr<RandomTimeCurveProtocol>& curve, float v, int step, int knots) {
  // A negative amplitude spans the same range as its absolute value, so v = -3 gives [-3, 3]. NaN
  // or an infinity gives [0, 0], and anything beyond kMaxAmplitude is cut down to it.
  const float bound = std::isfinite(v) ? std::min(std::fabs(v), kMaxAmplitude) : 0.0f;
  // An existing curve is updated in place; only the first call builds one, with start value 0.
  if (curve)
    curve->update(-bound, bound, step, knots);
  else
    curve = std::make_unique<RandomTimeCurve>(-bound, bound, 0.0f, step, knots, false);
}

// The damage curves wander in [-0.5, 1.3] and start every cycle at 1.
constexpr float kDamageLow = -0.5f;
constexpr float kDamageHigh = 1.3f;
constexpr float kDamageStart = 1.0f;
// Bounds of a damage type's per-frame amount factor.
constexpr float kDamageFactorMin = 0.01f;
constexpr float kDamageFactorMax = 1.0f;

}  // namespace

TimeCurves::TimeCurves() = default;

// Writes the drifted values into the given State in place; the lock serialises concurrent calls on
// the same TimeCurves.
void TimeCurves::update(State& state) {
  std::scoped_lock guard(lock_);
  const states::FilmBreath& breath = state.film_breath;
  states::GateWeave& weave = state.gate_weave;
  states::FilmDamage& damage = state.film_damage;
  states::Print& print = state.print_options;
  states::ColorHead& color_head = print.color_head;
  // Held by value, so set_damage_type below can write into damage while this copy is walked.
  const std::vector<states::PatchState> damage_types = damage.get_damage_types();

  const float breath_exposure_range = breath.exposure.impact.scaled();
  const float breath_contrast_range = breath.contrast.impact.scaled();
  const float breath_color_range = breath.color.impact.scaled();
  const float weave_x_range = weave.translate_curve_x.impact.scaled();
  const float weave_y_range = weave.translate_curve_y.impact.scaled();
  const float weave_rotation_range = weave.rotate.impact.scaled();

  // Curves are made and updated whether or not their tools are enabled.
  place_curve(breath_exposure_, breath_exposure_range, breath.period, breath.length);
  if (damage_curves_.empty()) {
    // Damage curves are built only once, one per damage type present at that first call and never
    // fewer than one, so the modulo below never divides by zero. Later calls only update them:
    // with three curves and five types, the types use curves 0, 1, 2, 0, 1.
    const std::size_t count = std::max<std::size_t>(damage_types.size(), 1);
    for (std::size_t i = 0; i < count; ++i)
      damage_curves_.push_back(std::make_unique<RandomTimeCurve>(kDamageLow, kDamageHigh, kDamageStart, damage.period,
                                                                 damage.length, damage.period_jitter));
  } else {
    for (Curve& curve : damage_curves_)
      curve->update(kDamageLow, kDamageHigh, damage.period, damage.length, damage.period_jitter);
  }
  place_curve(breath_contrast_, breath_contrast_range, breath.period, breath.length);
  place_curve(breath_yellow_, breath_color_range, breath.period, breath.length);
  place_curve(breath_magenta_, breath_color_range, breath.period, breath.length);
  place_curve(breath_cyan_, breath_color_range, breath.period, breath.length);
  place_curve(weave_x_, weave_x_range, weave.period, weave.length);
  place_curve(weave_y_, weave_y_range, weave.period, weave.length);
  place_curve(weave_rotation_, weave_rotation_range, weave.period, weave.length);

  const float output_opacity = state.output.opacity.scaled();
  const float breath_strength = breath.enabled ? breath.impact.scaled() : 0.0f;
  // Weave and damage fade with the output opacity; breath does not.
  const float weave_strength = weave.enabled ? weave.impact.scaled() * output_opacity : 0.0f;
  const float damage_strength = damage.enabled ? output_opacity : 0.0f;

  // With the print tool on, breath adds to the user's values; with only breath on, the offset
  // alone replaces them; with neither, the reference state's values are written back.
  if (print.enabled) {
    print.exposure += breath_exposure_->next() * breath_strength;
    print.tonal_contrast.value += breath_contrast_->next() * breath_strength;
  } else if (breath.enabled) {
    print.exposure = breath_exposure_->next() * breath_strength;
    print.tonal_contrast.value = breath_contrast_->next() * breath_strength;
  } else {
    print.exposure = reference_state_.print_options.exposure;
    print.tonal_contrast.value = reference_state_.print_options.tonal_contrast.value;
  }

  if (color_head.enabled) {
    color_head.yellow.value += breath_yellow_->next() * breath_strength;
    color_head.magenta.value += breath_magenta_->next() * breath_strength;
    color_head.cyan.value += breath_cyan_->next() * breath_strength;
  } else if (breath.enabled) {
    color_head.yellow.value = breath_yellow_->next() * breath_strength;
    color_head.magenta.value = breath_magenta_->next() * breath_strength;
    color_head.cyan.value = breath_cyan_->next() * breath_strength;
  } else {
    // The whole colour head is copied, its enabled flag included.
    color_head = reference_state_.print_options.color_head;
  }

  weave.translate_x = weave_x_->next() * weave_strength;
  weave.translate_y = weave_y_->next() * weave_strength;
  weave.angle = weave_rotation_->next() * weave_strength;
  // Zoom in just enough that the strongest weave never shows the frame's edge.
  const float shift = std::sqrt(std::max(std::fabs(weave_x_->max()), std::fabs(weave_y_->max())));
  const float turn = std::fabs(std::tan(std::fabs(weave_rotation_->max())));
  weave.scale = weave.auto_zoom && weave.enabled ? 1.0f / (weave_strength * std::max(shift, turn) + 1.0f) : 1.0f;
  // The curves were still advanced above, so a disabled weave keeps them moving and only its
  // output is zeroed.
  if (!weave.enabled) {
    weave.translate_x = 0.0f;
    weave.translate_y = 0.0f;
    weave.angle = 0.0f;
  }

  if (damage.enabled && !damage.freeze) {
    const std::size_t curve_count = damage_curves_.size();
    std::size_t i = 0;
    for (states::PatchState patch : damage_types) {
      float factor = 1.0f;
      if (damage.amount_jitter) {
        // With a period below 2 no curve is drawn. Otherwise a draw of 1.3 at opacity 0.5 gives
        // 0.65, and a draw of -0.5 gives -0.25, which is clamped up to 0.01.
        factor = damage.period < 2 ? 1.0f : damage_curves_[i]->next() * damage_strength;
        factor = std::clamp(factor, kDamageFactorMin, kDamageFactorMax);
      }
      patch.base_factor = factor;
      damage.set_damage_type(patch);
      i = (i + 1) % curve_count;
    }
  }
}

}  // namespace velmarin
