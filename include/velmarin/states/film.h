#pragma once
// Film, print, output and export sub-states.

#include "velmarin/states/input.h"
#include "velmarin/states/params.h"

namespace velmarin::states {

// One film profile stage: the negative (`film`) or the print film (`print_media`).
struct FilmProfile {
  bool include = true;
  bool enabled = true;
  bool compensate_paper = false;
  // 0 uses the profile's normal LUT; negative values blend towards its
  // under-exposed LUT, positive ones towards its over-exposed LUT.
  float iso_index = 0.0f;
  ScaledParam opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  bool compression_enabled = true;
  ScaledParam compression_impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  CLutFile profile;
};

struct FilmCompression {
  bool include = true;
  bool enabled = false;
  ScaledParam impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Param white_point{100.0f, 50.0f, 120.0f};
  ScaledParam range{30.0f, 0.0f, 100.0f, 0.0f, 0.9f};
  ScaledParam color_density{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct Expand {
  // Blend of the expansion: a VLMR_BlendingMode code and its strength.
  struct Value {
    int mode = 0;
    float impact = 1.0f;
  };

  bool include = true;
  bool enabled = true;
  bool auto_enabled = false;
  Param blacks{0.0f, -20.0f, 30.0f};
  Param whites{100.0f, 30.0f, 120.0f};
  Value value;
  // Clipping margins at the black and white ends.
  Cut clipping{0.001f, 0.001f};
};

struct ColorHead {
  struct Blending {
    // Carried and saved; the stage takes its blend mode from `preserve_density`.
    int mode = 0;
    ScaledParam opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  };

  bool include = true;
  bool enabled = false;
  ScaledParam yellow{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  ScaledParam magenta{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  ScaledParam cyan{0.0f, -50.0f, 50.0f, -1.0f, 1.0f};
  ScaledParam preserve_exposure{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  Blending blending;
  bool preserve_density = false;
  // The three filters move together.
  bool colors_gang = false;
};

struct SplitToning {
  bool enabled = false;
  ScaledParam shadows{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
  ScaledParam midtones{0.0f, -100.0f, 100.0f, -0.65f, 0.65f};
  ScaledParam highlights{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
};

struct Print {
  // The print film profile never applies the profile's compression by default.
  Print() { print_media.compression_enabled = false; }

  // The print profile stage is built only when this and `print_media.include` are set.
  bool include = true;
  bool enabled = true;
  bool cineon_print_space = false;
  FilmProfile print_media;
  float print_density = 4.0f;
  float exposure = 0.0f;
  ScaledParam tonal_contrast{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
  ScaledParam color_density{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
  ScaledParam saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  bool print_film_emulation = false;
  // Print exposure model: 200 normal, 100 contrast.
  int print_model = 200;
  ColorHead color_head;
  SplitToning toning;
};

struct FalseColors {
  bool include = true;
  bool enabled = false;
  // Draw the zone scale with the overlay.
  bool scale_enabled = true;
};

struct ClippingColors {
  bool include = true;
  bool enabled = false;
  // Luminance at or below which a pixel is painted as crushed, and at or above
  // which it is painted as clipped.
  float low = 5.0f / 255.0f;
  float high = 250.0f / 255.0f;
};

struct Output {
  bool include = true;
  // The closing colour-space stage of the processor's chain is active.
  bool space_active = true;
  FalseColors false_colors;
  ClippingColors clipping_colors;
  // Blend of the processed frame over the source.
  ScaledParam opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

// The tools that the LUT generator bakes into an exported LUT.
struct Export {
  struct Options {
    // LUT size code: 0 small (17^3), 1 normal (33^3).
    int resolution = 1;
  };
  struct Enabled {
    bool grain = false;
    bool bloom = false;
    bool halation = false;
    bool vignette = false;
    bool film_damage = false;
    bool auto_expand = false;
    bool film_breath = false;
    bool gate_weave = false;
    bool overscan = false;
    bool camera_profile = true;
    bool film_compression = true;
    bool developer = true;
  };

  Options options;
  Enabled enabled;
};

}  // namespace velmarin::states
