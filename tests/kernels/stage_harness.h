#pragma once
// The harness every GPU stage test goes through: the stage (or a short chain)
// runs on the shared OpenCL queue over a probe image and is compared, pixel by
// pixel, with a double-precision model under a stated tolerance. A mismatch
// names the worst pixel, its input and both values.
//
//   const std::vector<Pixel> probe = probe_image();
//   WBKernel stage(shared_queue(), state);
//   expect_stage_matches(stage, probe, [&](const Pixel& in) { return reference::white_balance(t, n, in); },
//                        {1e-5, "single precision through two 3x3 matrices"});
//
// Values compare absolutely within [-1, 1] and relatively beyond (the error
// is divided by the model's magnitude), so one tolerance serves a clamped
// stage and one that passes 1e30 on. The model's value is rounded to float
// first, as the GPU's is. NaN matches NaN, an infinity matches the infinity
// of its sign, and a channel the model leaves empty matches anything.

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <vector>

#include "pixel_rows.h"

namespace velmarin::testing {

struct ProbeOptions {
  // The colour grid: `steps` levels evenly over [low, high] in every channel,
  // plus `levels` (edges a stage cares about), with varied alphas.
  double low = -0.1;
  double high = 1.1;
  int steps = 7;
  std::vector<double> levels = {};
  // Rows where one channel, then all three colour channels, then alpha are
  // NaN, +inf, -inf, 1e30, -1e30 or well below zero.
  bool extremes = true;
};

// The probe, as floats (what the GPU sees).
std::vector<Pixel> probe_image(const ProbeOptions& options = {});

// What a model expects of each channel of one output pixel: a value, or
// nothing where the kernel's output is not defined and any value will do.
using Expected = std::array<std::optional<double>, 4>;

// The model's pixel with its NaN channels left open: for a stage that clamps
// its result or reads a table at the colour, where a NaN (from a NaN input,
// or inf - inf, 0 * inf on the way) has no defined result in OpenCL.
Expected undefined_where_nan(const Pixel& model);

// For a stage that mixes channels (matrices, luma, a blend) and clamps: past
// 2^24 a float no longer holds the clamp range's unit, so sums of such values
// cancel to rounding noise that the clamp turns to either end, and sums of
// infinities are NaN. Where an input channel (alpha too, when it weighs in
// the colour) lies there, the colour may be anything; alpha and every NaN
// elsewhere are as above.
Expected undefined_beyond_float(const Pixel& input, const Pixel& model, bool alpha_weighs = false);

struct Tolerance {
  double error;        // absolute within [-1, 1], relative beyond
  const char* reason;  // printed with a mismatch
};

// The error of one channel under the rules above: 0 for a match by kind
// (NaN, same infinity, any), infinite for a mismatch of kind.
double channel_error(double gpu, const std::optional<double>& model);

// Compares GPU output with the model's expectations for the probe.
void expect_matches_model(const std::vector<Pixel>& probe, const std::vector<Pixel>& gpu,
                          const std::vector<Expected>& expected, const Tolerance& tolerance);

// The model over the probe. A model takes the input pixel, or the input and
// its index (for a stage that reads a second picture), and returns a Pixel or
// an Expected.
template <class Model>
std::vector<Expected> model_over(const std::vector<Pixel>& probe, const Model& model) {
  std::vector<Expected> expected;
  expected.reserve(probe.size());
  for (std::size_t i = 0; i < probe.size(); ++i) {
    const auto value = [&] {
      if constexpr (std::is_invocable_v<const Model&, const Pixel&, std::size_t>) {
        return model(probe[i], i);
      } else {
        return model(probe[i]);
      }
    }();
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, Expected>) {
      expected.push_back(value);
    } else {
      const Pixel pixel = value;
      expected.push_back({pixel[0], pixel[1], pixel[2], pixel[3]});
    }
  }
  return expected;
}

// The whole round: `stage.process` over the probe, then the comparison.
template <class Model>
void expect_stage_matches(Kernel& stage, const std::vector<Pixel>& probe, const Model& model,
                          const Tolerance& tolerance) {
  expect_matches_model(probe, run_stage(stage, probe), model_over(probe, model), tolerance);
}

}  // namespace velmarin::testing
