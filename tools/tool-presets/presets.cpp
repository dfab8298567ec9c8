/*
 * Builds the built-in presets of each film tool as a named list with a group and a default id.
 * Each function sets a few fields of one profile and appends it under an id and display name, then
 * changes some fields and appends again. So each preset starts from the values of the one before
 * it, and fields never set keep the default-constructed values.
 */
#include "presets.h"

#include <string>
#include <utility>

namespace velmarin::tool_presets {
namespace {

// Every caller below passes a default_id equal to one of the ids it then adds.
template <class T>
states::ProfileList<T> list(const char* name, const char* group, const char* default_id) {
  states::ProfileList<T> l;
  l.name = name;
  l.group_name = group;
  l.default_id = default_id;
  return l;
}

// Appends in call order, so the list order is the order of the add calls.
template <class T>
void add(states::ProfileList<T>& l, const char* id, const char* name, const T& profile) {
  l.profiles.push_back(states::ProfileItem<T>{name, id, profile});
}

}  // namespace

// Values are on the params' own scales (the `value` of each ScaledParam), so
// a preset loaded into the controls shows what the user could have set.

states::ProfileList<states::Bloom> bloom_presets() {
  auto l = list<states::Bloom>("bloom", "film", "soft");
  states::Bloom p;
  p.enabled = true;
  p.bloom.thresholds.upper_value = 85.0f;
  p.falloff.value = 20.0f;
  p.impact.value = 40.0f;
  p.edges_mask.details_radius.value = 30.0f;
  p.bloom.diffusion_amount.value = 50.0f;
  p.lights_mask_level.value = 100.0f;
  p.saturation.value = 90.0f;
  add(l, "subtle", "Subtle", p);
  p.bloom.thresholds.upper_value = 75.0f;
  p.falloff.value = 35.0f;
  p.impact.value = 60.0f;
  p.bloom.diffusion_amount.value = 70.0f;
  // Soft keeps Subtle's details_radius of 30, its lights_mask_level and its saturation.
  add(l, "soft", "Soft", p);
  p.bloom.thresholds.upper_value = 60.0f;
  p.falloff.value = 60.0f;
  p.impact.value = 85.0f;
  p.edges_mask.details_radius.value = 70.0f;
  p.bloom.diffusion_amount.value = 90.0f;
  p.saturation.value = 100.0f;
  // Dreamy still keeps lights_mask_level 100 from Subtle, which no later line changes.
  add(l, "dreamy", "Dreamy", p);
  return l;
}

states::ProfileList<states::Grain> grain_presets() {
  auto l = list<states::Grain>("grain", "film", "fine");
  states::Grain p;
  p.scale.value = 1.5f;
  p.amount.value = 12.0f;
  p.resolution_factor.value = 85.0f;
  add(l, "fine", "Fine 50D", p);
  p.scale.value = 3.0f;
  p.amount.value = 25.0f;
  p.resolution_factor.value = 70.0f;
  add(l, "medium", "Medium 250D", p);
  p.scale.value = 6.0f;
  p.amount.value = 40.0f;
  // color is set only here, so Fine and Medium keep the default-constructed value for it.
  p.color.value = 65.0f;
  p.resolution_factor.value = 50.0f;
  add(l, "coarse", "Coarse 500T", p);
  return l;
}

states::ProfileList<states::Halation> halation_presets() {
  auto l = list<states::Halation>("halation", "film", "classic");
  states::Halation p;
  p.local_diffusion.value = 10.0f;
  p.global_diffusion.value = 10.0f;
  p.opacity.value = 60.0f;
  add(l, "gentle", "Gentle", p);
  p.local_diffusion.value = 15.0f;
  p.global_diffusion.value = 20.0f;
  p.opacity.value = 80.0f;
  p.smoothness.value = 20.0f;
  add(l, "classic", "Classic", p);
  p.local_diffusion.value = 30.0f;
  p.global_diffusion.value = 40.0f;
  p.hue.value = 40.0f;
  p.power.value = 60.0f;
  p.opacity.value = 95.0f;
  // Strong keeps smoothness 20 from Classic, while hue and power are first set here.
  add(l, "strong", "Strong", p);
  return l;
}

states::ProfileList<states::FilmBreath> film_breath_presets() {
  auto l = list<states::FilmBreath>("film_breath", "film", "light");
  states::FilmBreath p;
  p.period = 4;
  p.length = 48;
  p.exposure.impact.value = 5.0f;
  p.contrast.impact.value = 5.0f;
  p.color.impact.value = 5.0f;
  add(l, "light", "Light", p);
  p.period = 2;
  p.length = 96;
  p.exposure.impact.value = 20.0f;
  p.contrast.impact.value = 15.0f;
  p.color.impact.value = 20.0f;
  add(l, "unstable", "Unstable", p);
  return l;
}

states::ProfileList<states::GateWeave> gate_weave_presets() {
  auto l = list<states::GateWeave>("gate_weave", "film", "projector");
  states::GateWeave p;
  p.period = 3;
  p.length = 48;
  p.translate_curve_x.impact.value = 5.0f;
  p.translate_curve_y.impact.value = 8.0f;
  p.rotate.impact.value = 2.0f;
  add(l, "camera", "Camera", p);
  p.period = 2;
  p.translate_curve_x.impact.value = 15.0f;
  p.translate_curve_y.impact.value = 25.0f;
  p.rotate.impact.value = 8.0f;
  add(l, "projector", "Projector", p);
  p.period = 1;
  p.translate_curve_x.impact.value = 40.0f;
  p.translate_curve_y.impact.value = 50.0f;
  p.rotate.impact.value = 20.0f;
  // Worn keeps the length of 48 set for Camera; only period and the impacts change.
  add(l, "worn", "Worn Print", p);
  return l;
}

states::ProfileList<states::FilmDamage> film_damage_presets() {
  // This list's group is dirt, not film as for the other tools.
  auto l = list<states::FilmDamage>("damage", "dirt", "clean");
  states::FilmDamage p;  // every catalogue type, with the catalogue's values
  p.period = 2;
  p.length = 120;
  p.opacity.value = 60.0f;
  add(l, "clean", "Clean Print", p);
  p.period = 1;
  p.opacity.value = 90.0f;
  p.total_amount.value = 30.0f;
  // Worn keeps the length of 120 from Clean Print.
  add(l, "worn", "Worn Print", p);
  return l;
}

}  // namespace velmarin::tool_presets
