#pragma once
// Grain, optics and motion sub-states.

#include "velmarin/states/params.h"

namespace velmarin::states {

struct Grain {
  bool include = true;
  bool enabled = true;
};

struct Halation {
  bool include = true;
  bool enabled = false;
};

struct Bloom {
  bool include = true;
  bool enabled = false;
};

struct Vignette {
  bool include = true;
  bool enabled = false;
};

struct FilmBreath {
  bool include = false;
  bool enabled = false;
};

struct GateWeave {
  bool include = false;
  bool enabled = false;
};

// Blur tool settings; not part of the saved form.
struct BlurSettings {
  bool include = false;
  bool enabled = false;
};

// Colour-checker tool settings; not part of the saved form.
struct ColorCheckerSettings {
  bool include = false;
  bool enabled = false;
};

}  // namespace velmarin::states
