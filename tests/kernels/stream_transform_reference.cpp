/*
 * Models the stream transform kernel on one colour and derives the arguments it is bound with from
 * a colour-space record. stream_kernel_arguments picks the forward or inverse LUT, or a one-entry
 * placeholder whose table address marks the LUT as off, and copies the gamma and log curves.
 * stream_kernel applies the curves (log then gamma forward, gamma then log inverse), maps forward
 * input from the forward domain to [0, 1], samples the LUT trilinearly and mixes the result with
 * the clamped input by impact. stream_transform chains the two calls.
 */
#include "stream_transform_reference.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "velmarin/processor/stream_tables.h"

namespace velmarin::processor::reference {
namespace {

// The placeholder table the LUT cache binds when a record has no table for
// the direction: one zero entry.
constexpr float kPlaceholderTable[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr LutDescriptor kPlaceholder{{0, 1, 4}, kPlaceholderTable};

double gamma_forward(const VLMR_GammaParameters& p, double x) {
  // Linear scaling below the break, an offset power curve above it; gamma_inverse undoes it,
  // splitting at the gamma-side break.
  return x < p.lin_side_break ? x * p.lin_side_coeff : p.lin_side_slope * std::pow(x, double{p.base}) - p.lin_side_offset;
}

double gamma_inverse(const VLMR_GammaParameters& p, double x) {
  return x < p.gamma_side_break ? x / p.lin_side_coeff
                                : std::pow((x + p.lin_side_offset) / p.lin_side_slope, 1.0 / p.base);
}

double log_forward(const VLMR_LogParameters& p, double x) {
  return x < p.log_side_break
             ? (x - p.linear_offset) / p.linear_slope
             : (std::exp2((x - p.log_side_offset) * p.log2_base / p.log_side_slope) - p.lin_side_offset) / p.lin_side_slope;
}

double log_inverse(const VLMR_LogParameters& p, double x) {
  return x < p.lin_side_break
             ? p.linear_slope * x + p.linear_offset
             : std::log2(std::max(double{FLT_MIN}, x * p.lin_side_slope + p.lin_side_offset)) * p.log_side_slope / p.log2_base +
                   p.log_side_offset;
}

template <typename Curve>
void apply(Color& c, Curve curve) {
  for (double& v : c) v = curve(v);
}

}  // namespace

StreamKernelArguments stream_kernel_arguments(const StreamSpace& space, int direction, double impact) {
  StreamKernelArguments a;
  const TransformLut& lut = space.transform_lut;
  // The forward table is taken for any nonzero enabled flag, the inverse only for a flag of
  // exactly 1.
  if (direction == kForward && lut.forward.params.enabled != 0) {
    a.lut = lut.forward;
  } else if (direction == kInverse && lut.inverse.params.enabled == 1) {
    a.lut = lut.inverse;
  } else {
    a.lut = kPlaceholder;
  }
  // The LUT counts as enabled exactly when a table other than the placeholder's was chosen.
  a.lut_enabled = a.lut.table != kPlaceholder.table;
  a.gamma = space.transform_func.cs_params.gamma;
  a.log = space.transform_func.cs_params.log;
  a.direction = direction;
  a.function_enabled = !space.transform_func.is_identity;
  a.impact = impact;
  return a;
}

Color lut_node(const LutDescriptor& lut, unsigned r, unsigned g, unsigned b) {
  const std::size_t n = lut.params.size;
  // Red varies fastest, then green, then blue, each entry channels floats wide; e.g. size 2, 4
  // channels: node (1, 0, 1) starts at ((1 * 2 + 0) * 2 + 1) * 4 = 20.
  const float* entry = lut.table + ((b * n + g) * n + r) * lut.params.channels;
  return {entry[0], entry[1], entry[2], entry[3]};
}

Color sample_lut(const LutDescriptor& lut, double red, double green, double blue) {
  const unsigned n = lut.params.size;
  // A table of fewer than 2 points per axis has no cell to interpolate in, so its first entry is
  // returned.
  if (n < 2) return lut_node(lut, 0, 0, 0);
  unsigned base[3];
  double weight[3];
  const double coordinates[3] = {red, green, blue};
  for (int axis = 0; axis < 3; ++axis) {
    const double position = std::clamp(coordinates[axis], 0.0, 1.0) * (n - 1);
    // The cast truncates the non-negative position; capping at n - 2 keeps 1.0 in the last cell
    // with weight 1.
    base[axis] = std::min(static_cast<unsigned>(position), n - 2);
    weight[axis] = position - base[axis];
  }
  Color result{};
  for (unsigned corner = 0; corner < 8; ++corner) {
    double w = 1.0;
    unsigned node[3];
    for (int axis = 0; axis < 3; ++axis) {
      const bool upper = (corner >> axis) & 1u;
      node[axis] = base[axis] + (upper ? 1u : 0u);
      w *= upper ? weight[axis] : 1.0 - weight[axis];
    }
    const Color value = lut_node(lut, node[0], node[1], node[2]);
    for (int c = 0; c < 4; ++c) result[c] += w * value[c];
  }
  return result;
}

Color stream_kernel(const StreamKernelArguments& a, const Color& in) {
  Color c = in;
  if (a.function_enabled) {
    if (a.direction == kForward) {
      if (a.log.enabled) apply(c, [&](double x) { return log_forward(a.log, x); });
      if (a.gamma.enabled) apply(c, [&](double x) { return gamma_forward(a.gamma, x); });
    } else {
      if (a.gamma.enabled) apply(c, [&](double x) { return gamma_inverse(a.gamma, x); });
      if (a.log.enabled) apply(c, [&](double x) { return log_inverse(a.log, x); });
    }
  }
  if (a.lut_enabled) {
    if (a.direction == kForward)
      apply(c, [](double x) { return (x - kForwardDomainMin) / (kForwardDomainMax - kForwardDomainMin); });
    c = sample_lut(a.lut, c[0], c[1], c[2]);
  }
  Color out;
  for (int i = 0; i < 4; ++i) {
    const double clamped = std::clamp(in[i], 0.0, 1.0);
    // Impact 0 gives the clamped input, 1 the transformed colour; e.g. impact 0.5, input 1.4,
    // transformed 0.8 gives 0.9.
    out[i] = clamped + a.impact * (c[i] - clamped);
  }
  // Alpha is replaced by the unclamped input alpha after the mix.
  out[3] = in[3];
  return out;
}

Color stream_transform(const StreamSpace& space, int direction, double impact, const Color& in) {
  return stream_kernel(stream_kernel_arguments(space, direction, impact), in);
}

}  // namespace velmarin::processor::reference
