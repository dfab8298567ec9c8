// The colour-checker reference charts: shapes, the given cells, and the
// properties the project's own values keep (ring, distances, bounds, decimals).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "velmarin/states/constants.h"

namespace velmarin {
namespace {

using Chart = std::vector<std::vector<math::float3>>;

// The plain Euclidean distance over L*, a* and b* (the CIE76 delta E), computed in double.
double delta_e(const math::float3& p, const math::float3& q) {
  const double dl = p(0) - q(0);
  const double da = p(1) - q(1);
  const double db = p(2) - q(2);
  return std::sqrt(dl * dl + da * da + db * db);
}

// The cell must equal the given floats exactly, and at() makes an out-of-range row or column throw
// and fail the test instead of reading past the end.
void expect_cell(const Chart& chart, std::size_t row, std::size_t col, float l, float a, float b) {
  SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << col);
  EXPECT_EQ(chart.at(row).at(col), (math::float3{l, a, b}));
}

// The cases follow the order of color_chart_labels, so the trace label names the right chart, and
// the static_assert fails the build if a label is added without a case.
TEST(ColorCheckerCharts, ShapesFollowTheLabelList) {
  struct Case {
    const Chart* chart;
    std::size_t rows;
    std::size_t cols;
  };
  const Case cases[] = {{&color_checker_sg140, 10, 14}, {&color_checker_sg96, 8, 12}, {&color_checker_cc24, 4, 6}};
  static_assert(std::size(cases) == color_chart_labels.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(color_chart_labels[i]);
    // ASSERT_EQ returns from the whole test, so a wrong row count stops the check before the rows
    // are walked.
    ASSERT_EQ(cases[i].chart->size(), cases[i].rows);
    for (const auto& row : *cases[i].chart) EXPECT_EQ(row.size(), cases[i].cols);
  }
}

// SG140 and SG96 are checked at a few corner and interior cells only; CC24 is checked in full
// below.
TEST(ColorCheckerCharts, GivenCellsAreExact) {
  expect_cell(color_checker_sg140, 0, 0, 96.71f, -0.62f, 2.06f);
  expect_cell(color_checker_sg140, 0, 13, 96.79f, -0.67f, 1.97f);
  expect_cell(color_checker_sg140, 4, 0, 8.17f, 0.15f, -0.65f);
  expect_cell(color_checker_sg140, 4, 12, 53.13f, 68.44f, 49.57f);
  expect_cell(color_checker_sg96, 0, 0, 33.15f, 51.09f, -9.76f);
  expect_cell(color_checker_sg96, 0, 11, 42.38f, 64.33f, 12.64f);
  expect_cell(color_checker_sg96, 3, 3, 96.84f, -1.25f, 1.15f);
  expect_cell(color_checker_sg96, 3, 11, 54.36f, 67.66f, 51.10f);
  // CC24 is given whole, row by row (L*, a*, b*).
  const float cc24[4][6][3] = {
      {{32.32f, 18.28f, 22.41f},
       {63.18f, 21.31f, 19.65f},
       {46.05f, -3.91f, -25.29f},
       {38.60f, -16.40f, 28.80f},
       {51.81f, 9.02f, -26.20f},
       {69.05f, -33.93f, -0.92f}},
      {{61.09f, 37.72f, 71.71f},
       {35.17f, 13.07f, -50.51f},
       {47.73f, 52.83f, 21.86f},
       {22.83f, 27.79f, -25.43f},
       {70.74f, -24.11f, 64.14f},
       {69.80f, 19.62f, 78.38f}},
      {{20.32f, 20.72f, -57.78f},
       {52.19f, -43.43f, 37.01f},
       {37.71f, 63.42f, 40.47f},
       {80.93f, 4.10f, 88.03f},
       {48.51f, 57.15f, -13.84f},
       {47.90f, -31.56f, -30.85f}},
      {{96.67f, -1.22f, 1.01f},
       {79.71f, 0.05f, 0.09f},
       {65.50f, -0.18f, -0.35f},
       {49.67f, -0.03f, 0.19f},
       {35.84f, -0.15f, -0.59f},
       {18.29f, -0.40f, -1.39f}},
  };
  // The row count is asserted first so that the loop below never reaches a row that is missing.
  ASSERT_EQ(color_checker_cc24.size(), 4u);
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 6; ++c) {
      const float* lab = cc24[r][c];
      expect_cell(color_checker_cc24, r, c, lab[0], lab[1], lab[2]);
    }
  }
}

// Both bounds are inclusive, and a NaN value fails holds.
struct Range {
  float min;
  float max;
  bool holds(float v) const { return v >= min && v <= max; }
};

TEST(ColorCheckerCharts, OwnValuesKeepTheRingDistancesBoundsAndDecimals) {
  // SG140's ring: which neutral each place holds, and the ranges of each.
  struct Neutral {
    Range l, a, b;
  };
  const Neutral white{{96.51f, 96.79f}, {-0.67f, -0.62f}, {1.95f, 2.11f}};
  const Neutral grey{{49.67f, 49.80f}, {0.11f, 0.15f}, {0.62f, 0.78f}};
  const Neutral black{{7.97f, 8.23f}, {0.13f, 0.21f}, {-0.93f, -0.65f}};
  // Any character other than 'W' or 'G' maps to black, which is how 'B' is handled.
  const auto neutral_of = [&](char c) -> const Neutral& { return c == 'W' ? white : c == 'G' ? grey : black; };
  // Rows 0 and 9 take their kind from edge_rows by column; columns 0 and 13 of rows 1-8 use
  // first_column or last_column by row, so those strings' first and last characters are never
  // read.
  const std::string edge_rows = "WGBWGBWGBWGBGW";
  const std::string first_column = "WBGWBGWBGW";
  const std::string last_column = "WGBWGBWGBW";
  const Chart& sg140 = color_checker_sg140;
  // The ring has 14 + 14 + 8 + 8 = 44 cells, split 14 white, 16 grey and 14 black.
  int counts[3] = {0, 0, 0};
  for (std::size_t r = 0; r < 10; ++r) {
    for (std::size_t c = 0; c < 14; ++c) {
      char kind = 0;
      if (r == 0 || r == 9) kind = edge_rows[c];
      else if (c == 0) kind = first_column[r];
      else if (c == 13) kind = last_column[r];
      // Interior cells keep kind 0 and are skipped.
      if (kind == 0) continue;
      SCOPED_TRACE(::testing::Message() << "ring row " << r << ", column " << c << " " << kind);
      const Neutral& n = neutral_of(kind);
      const math::float3& p = sg140[r][c];
      EXPECT_TRUE(n.l.holds(p(0)) && n.a.holds(p(1)) && n.b.holds(p(2))) << p(0) << ", " << p(1) << ", " << p(2);
      ++counts[kind == 'W' ? 0 : kind == 'G' ? 1 : 2];
    }
  }
  EXPECT_EQ(counts[0], 14);
  EXPECT_EQ(counts[1], 16);
  EXPECT_EQ(counts[2], 14);

  // SG140's interior against SG96, cell by cell.
  double sum = 0.0;
  double largest = 0.0;
  // SG140's interior cell (r+1, c+1) is compared with SG96's (r, c) over 8 x 12 = 96 cells, so sum
  // / 96 below is the mean delta E.
  for (std::size_t r = 0; r < 8; ++r) {
    for (std::size_t c = 0; c < 12; ++c) {
      const double d = delta_e(sg140[r + 1][c + 1], color_checker_sg96[r][c]);
      sum += d;
      largest = std::max(largest, d);
    }
  }
  EXPECT_LE(largest, 6.0);
  EXPECT_NEAR(sum / 96.0, 1.5, 0.3);

  // SG96 holds CC24 in rows 0-3, columns 3-8; row 3 there is a ramp from white to black.
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t c = 0; c < 6; ++c) {
      SCOPED_TRACE(::testing::Message() << "CC24 row " << r << ", column " << c);
      EXPECT_LE(delta_e(color_checker_sg96[r][c + 3], color_checker_cc24[r][c]), 1.2);
      if (r == 3 && c > 0) {
        EXPECT_LT(color_checker_sg96[3][c + 3](0), color_checker_sg96[3][c + 2](0));
      }
    }
  }

  // Each table reaches its stated bounds exactly, and every value has two decimals.
  struct Bounds {
    const char* name;
    const Chart* chart;
    Range l, a, b;
  };
  const Bounds bounds[] = {
      {"SG140", &color_checker_sg140, {7.97f, 96.79f}, {-54.33f, 68.44f}, {-61.05f, 96.68f}},
      {"SG96", &color_checker_sg96, {7.33f, 96.84f}, {-52.44f, 67.66f}, {-58.16f, 96.41f}},
      {"CC24", &color_checker_cc24, {18.29f, 96.67f}, {-43.43f, 63.42f}, {-57.78f, 88.03f}},
  };
  for (const Bounds& t : bounds) {
    SCOPED_TRACE(t.name);
    const Range* channels[] = {&t.l, &t.a, &t.b};
    for (std::size_t k = 0; k < 3; ++k) {
      // The starting values lie outside any L*a*b* channel, so the first cell always replaces
      // them.
      float low = 1e9f;
      float high = -1e9f;
      for (const auto& row : *t.chart) {
        for (const math::float3& p : row) {
          low = std::min(low, p(k));
          high = std::max(high, p(k));
          // Each value times 100 must lie within 1e-3 of an integer; 96.79f times 100 is not exact
          // in binary, hence the tolerance.
          const double hundredths = static_cast<double>(p(k)) * 100.0;
          EXPECT_NEAR(hundredths, std::round(hundredths), 1e-3) << p(k);
        }
      }
      // Exact equality means each stated bound is a value that occurs in the table, not just a
      // limit on it.
      EXPECT_EQ(low, channels[k]->min) << "channel " << k;
      EXPECT_EQ(high, channels[k]->max) << "channel " << k;
    }
  }
}

}  // namespace
}  // namespace velmarin
