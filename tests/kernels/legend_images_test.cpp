// The embedded legend images of the false-colour monitor, decoded as the stage
// decodes them, against their stated geometry and the stage's zone formula.

#include "velmarin/kernels/legend_images.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace velmarin::overlay {
namespace {

struct Area {
  int left, top, right, bottom;  // inclusive
  bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

constexpr Area kBar{163, 151, 222, 2008};
constexpr Area kPanel{0, 105, 162, 2054};
constexpr int kBarRows = kBar.bottom - kBar.top + 1;
constexpr int kZones = 16;

using Pixel = cv::Vec4b;  // B, G, R, A
const Pixel kTransparent{0, 0, 0, 0};
const Pixel kPanelGrey{127, 127, 127, 129};
const Pixel kWhite{255, 255, 255, 255};

cv::Mat decode(const ImageTableEntry& entry) {
  const cv::Mat bytes(1, static_cast<int>(entry.size), CV_8U, const_cast<std::uint8_t*>(entry.data));
  return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

const cv::Mat& ramp() {
  static const cv::Mat image = decode(false_color_gradient_images()[0]);
  return image;
}

const cv::Mat& labels() {
  static const cv::Mat image = decode(false_color_scale_images()[0]);
  return image;
}

// The stage's zone of an 8-bit pixel read as code / 255: luminance
// 0.2125 R + 0.7154 G + 0.0721 B, zone min(15, floor(15 luminance)), in exact
// integer arithmetic.
int zone(const Pixel& p) {
  const long weighted = 2125L * p[2] + 7154L * p[1] + 721L * p[0];  // luminance * 255 * 10000
  return static_cast<int>(std::min<long>(kZones - 1, 15 * weighted / (255L * 10000)));
}

// Zones of the bar rows, top down (the bar's rows are uniform, checked below).
std::vector<int> bar_zones() {
  std::vector<int> zones;
  for (int y = kBar.top; y <= kBar.bottom; ++y) zones.push_back(zone(ramp().at<Pixel>(y, kBar.left)));
  return zones;
}

struct Band {
  int zone, top, bottom;  // image rows, inclusive
};

std::vector<Band> bar_bands() {
  std::vector<Band> bands;
  const std::vector<int> zones = bar_zones();
  for (int i = 0; i < kBarRows; ++i) {
    if (bands.empty() || bands.back().zone != zones[static_cast<std::size_t>(i)])
      bands.push_back({zones[static_cast<std::size_t>(i)], kBar.top + i, kBar.top + i});
    else
      bands.back().bottom = kBar.top + i;
  }
  return bands;
}

TEST(LegendImages, TablesGiveEveryResolutionTheSameImage) {
  struct Case {
    std::span<const ImageTableEntry> table;
    std::string stem;
  };
  for (const Case& c : {Case{false_color_gradient_images(), "falsecolor_gradient"},
                        Case{false_color_scale_images(), "falsecolor_scale"}}) {
    ASSERT_EQ(c.table.size(), 3u);
    const char* suffixes[] = {"_1k", "_4k", "_8k"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(c.table[i].resolution_index, static_cast<int>(i));
      EXPECT_EQ(c.table[i].name, c.stem + suffixes[i]);
      EXPECT_EQ(c.table[i].data, c.table[0].data);
      EXPECT_EQ(c.table[i].size, c.table[0].size);
    }
  }
  EXPECT_NE(false_color_gradient_images()[0].data, false_color_scale_images()[0].data);
}

TEST(LegendImages, DecodeAsEightBitRgbaAtLegendSize) {
  for (const cv::Mat* image : {&ramp(), &labels()}) {
    ASSERT_FALSE(image->empty());
    EXPECT_EQ(image->cols, kLegendImageWidth);
    EXPECT_EQ(image->rows, kLegendImageHeight);
    EXPECT_EQ(image->type(), CV_8UC4);
  }
}

TEST(LegendImages, RampIsAnOpaqueGreyBarOnTransparency) {
  const cv::Mat& image = ramp();
  ASSERT_EQ(image.type(), CV_8UC4);
  int faults = 0;
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) {
      const Pixel p = image.at<Pixel>(y, x);
      const bool sound = kBar.contains(x, y)
                             ? p[3] == 255 && p[0] == p[1] && p[1] == p[2] && p == image.at<Pixel>(y, kBar.left)
                             : p == kTransparent;
      if (!sound && ++faults <= 5) ADD_FAILURE() << "ramp pixel (" << x << ", " << y << ") = " << p;
    }
  EXPECT_EQ(faults, 0);
}

TEST(LegendImages, RampRunsFromWhiteAtTheTopToBlackAtTheBottom) {
  const cv::Mat& image = ramp();
  EXPECT_EQ(image.at<Pixel>(kBar.top, kBar.left), kWhite);
  EXPECT_EQ(image.at<Pixel>(kBar.bottom, kBar.left), (Pixel{0, 0, 0, 255}));
  for (int y = kBar.top + 1; y <= kBar.bottom; ++y)
    ASSERT_LE(image.at<Pixel>(y, kBar.left)[0], image.at<Pixel>(y - 1, kBar.left)[0]) << "row " << y;
}

// Coloured by the stage, the bar shows the sixteen zones in order, brightest at
// the top, each band as high as the others to within a row.
TEST(LegendImages, RampShowsEveryZoneOnceInEqualBands) {
  const std::vector<Band> bands = bar_bands();
  ASSERT_EQ(bands.size(), static_cast<std::size_t>(kZones));
  for (int i = 0; i < kZones; ++i) {
    const Band& band = bands[static_cast<std::size_t>(i)];
    EXPECT_EQ(band.zone, kZones - 1 - i);
    const double height = band.bottom - band.top + 1;
    EXPECT_LT(std::abs(height - static_cast<double>(kBarRows) / kZones), 1.0) << "zone " << band.zone;
  }
}

TEST(LegendImages, LabelPanelIsHalfTransparentGreyWithWhiteMarks) {
  const cv::Mat& image = labels();
  ASSERT_EQ(image.type(), CV_8UC4);
  int faults = 0;
  long background = 0, marks = 0;
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) {
      const Pixel p = image.at<Pixel>(y, x);
      background += p == kPanelGrey;
      marks += p == kWhite;
      const bool sound = kPanel.contains(x, y) ? p == kPanelGrey || p == kWhite : p == kTransparent;
      if (!sound && ++faults <= 5) ADD_FAILURE() << "label pixel (" << x << ", " << y << ") = " << p;
    }
  EXPECT_EQ(faults, 0);
  EXPECT_GT(marks, 0);
  EXPECT_GT(background, 2 * marks);
  // The panel's corners are background: the marks keep inside it.
  for (const auto& [x, y] : {std::pair{kPanel.left, kPanel.top}, std::pair{kPanel.right, kPanel.top},
                             std::pair{kPanel.left, kPanel.bottom}, std::pair{kPanel.right, kPanel.bottom}})
    EXPECT_EQ(image.at<Pixel>(y, x), kPanelGrey);
}

// A tick where the ramp's bands meet, on the panel's edge next to the bar, and
// none in the middle of a band.
TEST(LegendImages, LabelTicksMeetTheRampsZoneBoundaries) {
  const cv::Mat& image = labels();
  const std::vector<Band> bands = bar_bands();
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const Band& band = bands[i];
    const int middle = (band.top + band.bottom) / 2;
    EXPECT_EQ(image.at<Pixel>(middle, kPanel.right), kPanelGrey) << "zone " << band.zone;
    if (i + 1 < bands.size()) {
      EXPECT_EQ(image.at<Pixel>(band.bottom, kPanel.right), kWhite) << "zone " << band.zone;
      EXPECT_EQ(image.at<Pixel>(band.bottom + 1, kPanel.right), kWhite) << "zone " << band.zone;
    }
  }
}

// Each band carries one number with as many digits as its zone has: white
// column groups within the band's rows, left of the ticks.
TEST(LegendImages, EveryBandIsLabelledWithItsZoneNumber) {
  const cv::Mat& image = labels();
  const int tick_clearance = 30;  // the ticks sit on the panel's right edge
  for (const Band& band : bar_bands()) {
    int groups = 0;
    bool in_group = false;
    for (int x = kPanel.left; x <= kPanel.right - tick_clearance; ++x) {
      bool white = false;
      for (int y = band.top + 1; y < band.bottom && !white; ++y) white = image.at<Pixel>(y, x) == kWhite;
      groups += white && !in_group;
      in_group = white;
    }
    EXPECT_EQ(groups, static_cast<int>(std::to_string(band.zone).size())) << "zone " << band.zone;
  }
}

}  // namespace
}  // namespace velmarin::overlay
