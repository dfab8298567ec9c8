// The demo's exposure chart tool, run as a user runs it, and the chart it
// writes read back through OpenCV's EXR decoder.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Exit status of the tool run with `args`, -1 when it did not run or exit.
int run_tool(const std::vector<std::string>& args) {
  std::vector<std::string> words{VELMARIN_EXPOSURE_CHART_TOOL};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class ExposureChart : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("velmarin-exposure-chart-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// The false-colour stage's zone of an RGB pixel, in its float arithmetic.
int zone(float red, float green, float blue) {
  const float luminance = 0.2125f * red + 0.7154f * green + 0.0721f * blue;
  return std::clamp(static_cast<int>(luminance * 15.0f), 0, 15);
}

TEST_F(ExposureChart, WritesAFloatRgbaChartOfStepsRampsAndOutOfRangeValues) {
  const fs::path path = folder_ / "chart.exr";
  ASSERT_EQ(run_tool({path.string()}), 0);
  const cv::Mat chart = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
  ASSERT_EQ(chart.type(), CV_32FC4);
  ASSERT_EQ(chart.cols, 1920);
  ASSERT_EQ(chart.rows, 1080);
  const auto rgb = [&](int x, int y) {
    const cv::Vec4f p = chart.at<cv::Vec4f>(y, x);
    return cv::Vec3f{p[2], p[1], p[0]};
  };

  cv::Mat alpha;
  cv::extractChannel(chart, alpha, 3);
  EXPECT_EQ(cv::countNonZero(alpha != 1.0f), 0);

  // Grey steps: step k sits in the middle of zone k.
  for (int k = 0; k < 16; ++k) {
    const cv::Vec3f p = rgb(120 * k + 60, 135);
    EXPECT_FLOAT_EQ(p[0], (2 * k + 1) / 30.0f) << "step " << k;
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(zone(p[0], p[1], p[2]), k) << "step " << k;
  }

  // Hue sweep: primaries and a secondary where the sectors meet.
  struct Hue {
    int x;
    cv::Vec3f rgb;
  };
  for (const Hue& h : {Hue{0, {1, 0, 0}}, Hue{320, {1, 1, 0}}, Hue{640, {0, 1, 0}}, Hue{1280, {0, 0, 1}}})
    EXPECT_EQ(rgb(h.x, 400), h.rgb) << "x " << h.x;

  // Smooth grey ramp from 0 to 1, rising across the width.
  EXPECT_EQ(rgb(0, 700), (cv::Vec3f{0, 0, 0}));
  EXPECT_EQ(rgb(1919, 700), (cv::Vec3f{1, 1, 1}));
  for (int x = 1; x < 1920; ++x) ASSERT_GT(rgb(x, 700)[0], rgb(x - 1, 700)[0]) << "x " << x;

  // Values outside the display range survive the file.
  EXPECT_EQ(rgb(100, 1000), (cv::Vec3f{-0.05f, -0.05f, -0.05f}));
  EXPECT_EQ(rgb(1800, 1000), (cv::Vec3f{1.25f, 1.25f, 1.25f}));
}

TEST_F(ExposureChart, RefusesAMissingPathAndAnUnwritableOne) {
  EXPECT_EQ(run_tool({}), 2);
  const fs::path path = folder_ / "no-such-folder" / "chart.exr";
  EXPECT_EQ(run_tool({path.string()}), 1);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
