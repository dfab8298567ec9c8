#pragma once
// Film, print, output and export sub-states.

#include "velmarin/states/params.h"

namespace velmarin::states {

struct FilmProfile {
  bool include = true;
  bool enabled = true;
};

struct FilmCompression {
  bool include = true;
  bool enabled = false;
};

struct Expand {
  bool include = true;
  bool enabled = true;
};

struct ColorHead {
  bool include = true;
  bool enabled = false;
};

struct Print {
  bool include = true;
  bool enabled = true;
  FilmProfile print_media;
  ColorHead color_head;
};

struct FalseColors {
  bool include = true;
  bool enabled = false;
};

struct ClippingColors {
  bool include = true;
  bool enabled = false;
};

struct Output {
  bool include = true;
  bool space_active = false;
  FalseColors false_colors;
  ClippingColors clipping_colors;
};

struct Export {};

}  // namespace velmarin::states
