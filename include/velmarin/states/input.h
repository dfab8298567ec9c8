#pragma once
// Input sub-states: the colour stream of the source, the camera profile and
// exposure, white balance, colour-fringe reduction and the developer.

#include "velmarin/states/params.h"

namespace velmarin::states {

struct Camera {
  bool include = true;
  bool enabled = true;
};

struct WhiteBalance {};

struct CAReduction {
  bool include = true;
  bool enabled = false;
};

struct Developer {
  bool include = true;
  bool enabled = false;
};

struct Input {
  bool include = true;
  bool enabled = false;
  Camera camera;
  WhiteBalance wb;
  CAReduction ca_reduction;
  Developer developer;
};

}  // namespace velmarin::states
