/*
 * Builds the probe image, turns a model's pixels into per-channel expectations and checks GPU
 * output against them. probe_image crosses every grid level in red, green and blue, cycles alpha
 * through kAlphas and appends the extreme rows, all rounded to float. expect_matches_model scores
 * each channel with channel_error, counts the pixels with any channel over the tolerance, and
 * reports the one worst channel in a single failure.
 */
#include "stage_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace velmarin::testing {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Out-of-range alphas too: no stage may read more into alpha than its model does.
constexpr double kAlphas[] = {1.0, 0.25, 0.0, 0.8, 2.0, -0.5};

std::vector<double> grid_levels(const ProbeOptions& options) {
  std::vector<double> levels = options.levels;
  // With the defaults, seven steps over [-0.1, 1.1] give -0.1, 0.1, 0.3 and so on up to 1.1; one
  // step gives just low, and zero or fewer add nothing beyond levels.
  for (int i = 0; i < options.steps; ++i)
    levels.push_back(options.steps == 1 ? options.low
                                        : options.low + (options.high - options.low) * i / (options.steps - 1));
  // Sorting then unique drops an extra level that equals a grid level, so it is probed once.
  std::ranges::sort(levels);
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return levels;
}

std::string describe(const Pixel& pixel) {
  std::ostringstream text;
  text.precision(9);
  text << "(" << pixel[0] << ", " << pixel[1] << ", " << pixel[2] << ", " << pixel[3] << ")";
  return text.str();
}

std::string describe(const Expected& expected) {
  std::ostringstream text;
  text.precision(9);
  text << "(";
  for (int c = 0; c < 4; ++c) {
    if (c != 0) text << ", ";
    if (expected[c]) {
      text << *expected[c];
    } else {
      text << "any";
    }
  }
  text << ")";
  return text.str();
}

}  // namespace

std::vector<Pixel> probe_image(const ProbeOptions& options) {
  std::vector<Pixel> pixels;
  const std::vector<double> levels = grid_levels(options);
  std::size_t n = 0;
  for (const double r : levels)
    for (const double g : levels)
      for (const double b : levels) pixels.push_back({r, g, b, kAlphas[n++ % std::size(kAlphas)]});
  if (options.extremes) {
    // Seven values with five rows each add 35 pixels.
    for (const double v : {kNaN, kInf, -kInf, 1e30, -1e30, -0.5, -3.0}) {
      pixels.push_back({v, 0.18, 0.5, 1.0});
      pixels.push_back({0.5, v, 0.18, 0.25});
      pixels.push_back({0.18, 0.5, v, 1.0});
      pixels.push_back({v, v, v, 0.8});
      pixels.push_back({0.3, 0.6, 0.9, v});
    }
  }
  return as_float(std::move(pixels));
}

Expected undefined_where_nan(const Pixel& model) {
  Expected expected;
  for (int c = 0; c < 4; ++c)
    if (!std::isnan(model[c])) expected[c] = model[c];
  return expected;
}

Expected undefined_beyond_float(const Pixel& input, const Pixel& model, bool alpha_weighs) {
  constexpr double kFloatUnitLimit = 16777216.0;  // 2^24
  Expected expected = undefined_where_nan(model);
  for (int c = 0; c < (alpha_weighs ? 4 : 3); ++c)
    if (!(std::abs(input[c]) < kFloatUnitLimit)) expected[0] = expected[1] = expected[2] = std::nullopt;
  return expected;
}

double channel_error(double gpu, const std::optional<double>& model) {
  if (!model) return 0.0;
  const double expected = static_cast<float>(*model);
  if (std::isnan(expected) || std::isnan(gpu)) return std::isnan(expected) && std::isnan(gpu) ? 0.0 : kInf;
  if (std::isinf(expected) || std::isinf(gpu)) return expected == gpu ? 0.0 : kInf;
  // A model of 0.5 and GPU 0.50001 give 1e-5 absolutely; a model of 1e30 divides by 1e30, so the
  // error is relative.
  return std::abs(gpu - expected) / std::max(1.0, std::abs(expected));
}

void expect_matches_model(const std::vector<Pixel>& probe, const std::vector<Pixel>& gpu,
                          const std::vector<Expected>& expected, const Tolerance& tolerance) {
  ASSERT_EQ(gpu.size(), probe.size());
  ASSERT_EQ(expected.size(), probe.size());
  // Starting below zero makes the first channel, even at error 0, the worst so far.
  double worst = -1.0;
  std::size_t worst_pixel = 0;
  int worst_channel = 0;
  std::size_t failing = 0;
  for (std::size_t i = 0; i < probe.size(); ++i) {
    bool fails = false;
    for (int c = 0; c < 4; ++c) {
      const double error = channel_error(gpu[i][c], expected[i][c]);
      // A pixel counts once however many of its channels fail.
      fails = fails || error > tolerance.error;
      if (error > worst) {
        worst = error;
        worst_pixel = i;
        worst_channel = c;
      }
    }
    failing += fails ? 1 : 0;
  }
  if (failing == 0) return;
  std::ostringstream text;
  text.precision(9);
  text << failing << " of " << probe.size() << " pixels differ from the model by more than " << tolerance.error
       << " (" << tolerance.reason << "); the worst, pixel " << worst_pixel << " channel " << worst_channel << " by "
       << worst << ":\n  input " << describe(probe[worst_pixel]) << "\n  gpu   " << describe(gpu[worst_pixel])
       << "\n  model " << describe(expected[worst_pixel]);
  ADD_FAILURE() << text.str();
}

}  // namespace velmarin::testing
