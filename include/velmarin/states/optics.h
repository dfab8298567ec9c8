#pragma once
// Grain, optics and motion sub-states.

#include "velmarin/math/vectors.h"
#include "velmarin/states/params.h"

namespace velmarin::states {

struct Grain {
  struct CanvasSize {
    float width = 5200.0f;
    float height = 3100.0f;
  };

  bool include = true;
  bool enabled = true;
  // Size of the grain canvas in pixels.
  CanvasSize canvas_size;
  ScaledParam scale{1.0f, 1.0f, 48.0f, 1.0f, 2.5f};
  Param amount{20.0f, 0.0f, 100.0f};
  Param shadows{50.0f, 0.0f, 100.0f};
  Param midtones{75.0f, 0.0f, 100.0f};
  Param highlights{50.0f, 0.0f, 100.0f};
  Param color{50.0f, 0.0f, 100.0f};
  // The range runs downwards (min 100, max 0): a higher value maps to a finer result.
  ScaledParam resolution_factor{75.0f, 100.0f, 0.0f, 0.1f, 16.0f};
  float cluster_size = 1.6f;
  float rotation = 1.0f;
  bool is_colored = true;
  bool is_clustered = true;
  // Softening filter: 0 the optical-resolution filter, 1 or more the fast blur.
  int resolution_type = 0;
  // 0 film grain, 1 scanner noise; other values switch both grain stages off.
  int type = 0;
};

struct Halation {
  // Threshold arguments of the halation kernels.
  struct Exposure {
    ScaledParam threshold{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    ScaledParam low{0.0f, 0.0f, 100.0f, 0.0f, 0.95f};
    ScaledParam high{80.0f, 0.0f, 100.0f, 0.05f, 1.0f};
  };

  bool include = true;
  bool enabled = false;
  // Working height in lines; radii scale by the working height over it.
  float basic_size = 1080.0f;
  MaskView mask_view;
  Exposure exposure;
  ScaledParam local_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 16.0f};
  ScaledParam hue{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam power{40.0f, 0.0f, 100.0f, -0.5f, 2.0f};
  ScaledParam smoothness{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam blue_compensation{0.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam global_diffusion{15.0f, 0.0f, 100.0f, 0.0f, 1.5f};
  ScaledParam opacity{80.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct Bloom {
  struct EdgesMask {
    float edge_radius = 5.0f;
    float edge_width = 4.0f;
    float edge_strength = 2.0f;
    ScaledParam details_radius{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  };
  struct Thresholds {
    float upper_value = 80.0f;
    float min = 0.0f;
    float max = 100.0f;
  };
  struct InverseMask {
    float edge_radius = 32.0f;
  };
  // The `bloom` member: the glow itself.
  struct Glow {
    Thresholds thresholds;
    ScaledParam diffusion_amount{70.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    ScaledParam brightness_amplify{50.0f, 0.0f, 100.0f, 0.0f, 1.1f};
    InverseMask inverse_mask;
  };

  bool include = true;
  bool enabled = false;
  // Working height in lines, as in halation.
  float basic_size = 1080.0f;
  MaskView mask_view;
  ScaledParam lights_mask_level{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  EdgesMask edges_mask;
  Glow bloom;
  ScaledParam falloff{30.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam saturation{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam impact{60.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct Vignette {
  struct Position {
    // Centre in -1..1 per axis.
    math::float2 coord{0.0f, 0.0f};
    // The on-screen handle is being dragged.
    bool in_progress = false;
  };

  bool include = true;
  bool enabled = false;
  MaskView mask_view;
  // Middle of the fall-off.
  ScaledParam gradient{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  // Half-width of the fall-off around the scaled `gradient`.
  ScaledParam gradient_range{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  // Darkening in stops.
  ScaledParam exposure{-0.25f, -2.0f, 2.0f, 0.0f, 1.0f};
  Position position;
  ScaledParam ratio{0.0f, -100.0f, 100.0f, 0.0f, 1.0f};
  ScaledParam opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct FilmBreath {
  bool include = false;
  bool enabled = false;
  // Frames between the random curves' knots, and knots per curve.
  int period = 3;
  int length = 24;
  TimeCurve exposure{{10.0f, 0.0f, 100.0f, 0.0f, 0.2f}};
  TimeCurve contrast{{10.0f, 0.0f, 100.0f, 0.0f, 4.0f}};
  TimeCurve color{{10.0f, 0.0f, 100.0f, 0.0f, 5.0f}};
  ScaledParam impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

struct GateWeave {
  bool include = false;
  bool enabled = false;
  // Let the jitter derive `scale` from the weave strength.
  bool auto_zoom = true;
  int period = 3;
  int length = 24;
  // Written per frame by the jitter.
  float scale = 1.0f;
  float translate_x = 0.0f;
  float translate_y = 0.0f;
  float angle = 0.0f;
  TimeCurve translate_curve_x{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
  TimeCurve translate_curve_y{{10.0f, 0.0f, 100.0f, 0.0f, 0.0025f}};
  TimeCurve rotate{{5.0f, 0.0f, 100.0f, 0.0f, 0.01f}};
  ScaledParam impact{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
};

// Blur tool settings; not part of the saved form.
struct BlurSettings {
  bool include = false;
  bool enabled = false;
  bool legacy = false;
  bool gang = true;
  ScaledParam red_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
  ScaledParam green_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
  ScaledParam blue_radius{4.0f, 0.0f, 120.0f, 0.0f, 1.0f};
};

// Colour-checker tool settings; not part of the saved form.
struct ColorCheckerSettings {
  bool include = false;
  bool enabled = false;
  // Index of the selected chart in the chart list.
  int chart = 0;
};

}  // namespace velmarin::states
