#pragma once
// Film damage and overscan sub-states.

#include "velmarin/states/params.h"

namespace velmarin::states {

struct FilmDamage {
  bool include = true;
  bool enabled = false;
};

struct Overscan {
  bool include = true;
  bool enabled = false;
};

}  // namespace velmarin::states
