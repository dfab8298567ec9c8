#pragma once
// Double-precision models of the input and output stage kernels, step by step
// as the kernels compute, for comparing the GPU results. Colours are RGBA;
// arguments are what the host classes bind.

#include <array>
#include <functional>

namespace velmarin::reference {

using Rgba = std::array<double, 4>;
using Rgb = std::array<double, 3>;

struct SourceBoostArguments {
  double exposure = 0.0;
  double gain = 0.0;
  double base_line_in = 0.0;
  double gain_color = 1.0;
  double color_boost = 0.0;
  bool developer_enabled = false;
};

Rgba source_boost(const SourceBoostArguments& arguments, const Rgba& in);

// Before the clamp to [0, 1]: the adaptation alone.
Rgb white_balance_unclamped(double temperature, double tint, const Rgb& rgb);
Rgba white_balance(double temperature, double tint, const Rgba& in);

// The blend of the kernels in VLMR_Luminosity mode at full opacity, opaque
// colours: `base` at the luma of `overlay`.
Rgb blend_luminosity(const Rgb& base, const Rgb& overlay);

// The blend of the kernels in VLMR_Normal mode with a uniform opacity.
Rgba blend_normal(const Rgba& base, const Rgba& overlay, double opacity);

Rgba output_blend(const Rgba& processed, const Rgba& source, double opacity);

// The film compression kernel: arguments as bound (tone, threshold, white
// point / 100, preserve saturation); the input is made finite first; alpha 1.
struct FilmCompressionArguments {
  double tone = 0.6;
  double threshold = 0.27;
  double white_point = 1.0;
  double preserve_saturation = 0.5;
};
Rgba film_compression(const FilmCompressionArguments& arguments, const Rgba& in);
// The expand kernel; the input is made finite first.
Rgba film_expand(double black_point, double white_point, double impact, const Rgba& in);
Rgba film_normalize(bool direction, const Rgba& in);

// CIELAB (D65) of an sRGB-encoded colour, and back; the way back clamps to
// [0, 1], as the kernels' conversions do.
Rgb rgb_to_lab(const Rgb& rgb);
Rgb lab_to_rgb(const Rgb& lab);

// A cube of `size` points per axis holding lattice(r, g, b) at its points,
// read trilinearly at the colour clamped to [0, 1] (the kernels' cube read).
Rgb cube_read(const std::function<Rgb(const Rgb&)>& lattice, int size, const Rgb& colour);

// The print correction, arguments as bound.
struct PrintArguments {
  double exposure;  // within [-3, 3]
  bool emulation;
  int model;  // 100 contrast, 200 normal
  double contrast, density, color_density;
};
// The solvers and the colour density at a colour in [0, 1].
Rgb print_correction(const PrintArguments& arguments, const Rgb& c);
// The correction as the 65-point cube gives it (the clamped colour read
// trilinearly between the solvers at the lattice points).
Rgb print_cube(const PrintArguments& arguments, const Rgb& c);

// The colour head kernel, arguments as bound (compensation 1); the input is
// made finite first; `mode` is the blend mode (0 normal, 2 colour).
struct ColorHeadArguments {
  double yellow, magenta, cyan, preserve, shadows, midtones, highlights, opacity;
  int mode;
};
Rgba color_head(const ColorHeadArguments& arguments, const Rgba& in);

// The print saturation kernel at `saturation` (level 0); alpha 1.
Rgba film_saturation(double saturation, const Rgba& in);

// The film profile kernel, arguments as the host derives them from the film
// record; each cube given per channel as a function of the clamped value.
struct FilmProfileArguments {
  double opacity;  // scaled
  float iso_index;
  bool compression_enabled;
  double compression_impact;  // scaled
  bool compensate_paper;
};
using ChannelCube = std::function<double(int channel, double value)>;
Rgba film_profile(const FilmProfileArguments& arguments, const Rgba& in, const ChannelCube& under,
                  const ChannelCube& normal, const ChannelCube& over);

}  // namespace velmarin::reference
