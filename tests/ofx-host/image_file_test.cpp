#include "image_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <fstream>

namespace velmarin::ofxhost {
namespace {

using testing::scratch;


// Sample values every depth holds exactly (multiples of 1/255 are also exact
// at 16 bits only through rounding, so each depth gets its own grid).
Frame grid(int width, int height, double levels) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.has_alpha = true;
  for (int i = 0; i < width * height * 4; ++i) {
    frame.pixels.push_back(static_cast<float>((i * 37 % static_cast<int>(levels + 1)) / levels));
  }
  return frame;
}

TEST(ImageFile, RoundTripsEachFormatAtItsDepthExactly) {
  struct Case {
    const char* name;
    int bits;
    double levels;
    bool keeps_alpha;
  };
  const Case cases[] = {{"a.png", 8, 255.0, true},   {"b.png", 16, 65535.0, true}, {"c.tif", 16, 65535.0, true},
                        {"d.tiff", 32, 1000.0, true}, {"e.exr", 32, 1000.0, true},  {"f.pfm", 32, 1000.0, false}};
  for (const Case& c : cases) {
    const Frame written = grid(7, 3, c.levels);
    write_image(scratch(c.name), written, c.bits);
    int bits = 0;
    const Frame read = read_image(scratch(c.name), &bits);
    ASSERT_EQ(read.width, 7) << c.name;
    ASSERT_EQ(read.height, 3) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
    EXPECT_EQ(read.has_alpha, c.keeps_alpha) << c.name;
    for (std::size_t i = 0; i < written.pixels.size(); ++i) {
      const float expected = (i % 4 == 3 && !c.keeps_alpha) ? 1.0f : written.pixels[i];
      ASSERT_EQ(read.pixels[i], expected) << c.name << " sample " << i;
    }
  }
}

TEST(ImageFile, FramesStartAtTheBottomRowOfThePicture) {
  cv::Mat picture(2, 1, CV_8UC3);
  picture.at<cv::Vec3b>(0, 0) = {0, 0, 255};  // top row red (BGR)
  picture.at<cv::Vec3b>(1, 0) = {255, 0, 0};  // bottom row blue
  ASSERT_TRUE(cv::imwrite(scratch("rows.png").string(), picture));
  const Frame frame = read_image(scratch("rows.png"));
  EXPECT_EQ(frame.pixels[2], 1.0f);  // row 0: blue, the bottom
  EXPECT_EQ(frame.pixels[4], 1.0f);  // row 1: red, the top
  EXPECT_EQ(frame.pixels[7], 1.0f);  // opaque without an alpha channel
  EXPECT_FALSE(frame.has_alpha);
}

TEST(ImageFile, BadFilesAreClearErrors) {
  EXPECT_THROW(read_image(scratch("missing.png")), HostError);
  std::ofstream(scratch("garbage.png")) << "not a picture";
  EXPECT_THROW(read_image(scratch("garbage.png")), HostError);
  EXPECT_THROW(write_image(scratch("out.jpg"), grid(1, 1, 255.0), 8), HostError);
  try {
    read_image(scratch("garbage.png"));
  } catch (const HostError& e) {
    EXPECT_NE(std::string(e.what()).find("garbage.png"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmarin::ofxhost
