#pragma once
// The State: one plain value holding every tool's settings for one frame.
// A default-constructed State is the reference for every default.

#include "velmarin/states/damage.h"
#include "velmarin/states/film.h"
#include "velmarin/states/input.h"
#include "velmarin/states/optics.h"
#include "velmarin/states/params.h"

namespace velmarin {

struct State {
  // Master switch of the whole effect for the frame.
  bool enabled = true;
  states::Input input;
  states::FilmProfile film;
  states::FilmCompression film_compression;
  states::Expand expand;
  states::Print print_options;
  states::Grain grain_options;
  states::Halation halation_options;
  states::Bloom bloom_options;
  states::Vignette vignette_options;
  states::FilmDamage film_damage;
  states::FilmBreath film_breath;
  states::Overscan overscan;
  states::GateWeave gate_weave;
  states::BlurSettings blur;
  states::ColorCheckerSettings color_checker;
  states::Output output;
  states::Export export_options;
};

// The process-wide default State: built once on first call (thread-safe) and
// alive until the library is unloaded.
const State& default_state();

}  // namespace velmarin
