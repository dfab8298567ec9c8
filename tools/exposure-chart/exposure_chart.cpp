// Writes a sample exposure chart for the exposure monitors: an OpenEXR image,
// RGBA 32-bit float, 1920 x 1080, alpha 1, in four strips of 270 rows, top
// down:
//
//   1. sixteen grey steps, 120 pixels wide, step k (k = 0 on the left) of
//      value (2k + 1) / 30: the middle of exposure zone k, half a zone from
//      either boundary, so the float rounding of the value cannot move it out;
//   2. a hue sweep at full saturation and value: red at the left edge, green at
//      a third of the width, blue at two thirds;
//   3. a smooth grey ramp, 0 at the left column to 1 at the right column;
//   4. out-of-range values: -0.05 on the left half, 1.25 on the right half.
//
// The values are what the monitors see with the default Rec.709 input stream.
//
// Usage: velmarin-exposure-chart <output file>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kStripHeight = kHeight / 4;
constexpr int kSteps = 16;
constexpr int kStepWidth = kWidth / kSteps;
constexpr float kBelowRange = -0.05f;
constexpr float kAboveRange = 1.25f;

struct Rgb {
  double red, green, blue;
};

Rgb grey(double value) { return {value, value, value}; }

Rgb grey_step(int x) { return grey((2.0 * (x / kStepWidth) + 1.0) / 30.0); }

// Fully saturated hue at x: six linear sectors red, yellow, green, cyan, blue,
// magenta, each a sixth of the width.
Rgb hue(int x) {
  const double h = 6.0 * x / kWidth;
  const int sector = static_cast<int>(h);
  const double f = h - sector;
  switch (sector) {
    case 0: return {1, f, 0};
    case 1: return {1 - f, 1, 0};
    case 2: return {0, 1, f};
    case 3: return {0, 1 - f, 1};
    case 4: return {f, 0, 1};
    default: return {1, 0, 1 - f};
  }
}

Rgb grey_ramp(int x) { return grey(static_cast<double>(x) / (kWidth - 1)); }

Rgb out_of_range(int x) { return grey(x < kWidth / 2 ? kBelowRange : kAboveRange); }

using Strip = Rgb (*)(int x);
constexpr std::array<Strip, 4> kStrips = {grey_step, hue, grey_ramp, out_of_range};

cv::Mat draw_chart() {
  cv::Mat chart(kHeight, kWidth, CV_32FC4);
  for (int y = 0; y < kHeight; ++y) {
    const Strip strip = kStrips[static_cast<std::size_t>(y / kStripHeight)];
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = strip(x);
      // OpenCV keeps four-channel pixels as blue, green, red, alpha.
      chart.at<cv::Vec4f>(y, x) = {static_cast<float>(c.blue), static_cast<float>(c.green), static_cast<float>(c.red), 1.0f};
    }
  }
  return chart;
}

void write_chart(const std::string& path) {
  // OpenCV's EXR codec stays off unless this is set before its first use; this
  // is the tool's own process, so setting it here touches nobody else.
  setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 1);
  std::vector<unsigned char> bytes;
  if (!cv::imencode(".exr", draw_chart(), bytes, {cv::IMWRITE_EXR_TYPE, cv::IMWRITE_EXR_TYPE_FLOAT}))
    throw std::runtime_error("cannot encode the chart as OpenEXR");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  try {
    write_chart(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exposure chart: %s\n", e.what());
    return 1;
  }
  return 0;
}
