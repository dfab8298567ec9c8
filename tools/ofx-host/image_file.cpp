#include "image_file.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include <unistd.h>

namespace velmarin::ofxhost {
namespace {

// OpenCV reads the variable once, at its first EXR use; a value set outside
// the tool wins.
void enable_openexr() {
  static std::once_flag once;
  std::call_once(once, [] { setenv("OPENCV_IO_ENABLE_OPENEXR", "1", 0); });
}

std::string lower_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

Frame read_image(const std::filesystem::path& path, int* bits) {
  enable_openexr();
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) {
    throw HostError("cannot read " + path.string() + ": it is a directory, not an image file");
  }
  if (!std::filesystem::exists(status)) {
    throw HostError("cannot read " + path.string() + ": no such file");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw HostError("cannot read " + path.string() + ": not a regular file");
  }
  cv::Mat image;
  try {
    image = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception& e) {
    throw HostError("cannot read " + path.string() + ": " + e.what());
  }
  if (image.empty()) {
    throw HostError("cannot read " + path.string() + ": not an image this host reads");
  }
  double full_scale = 1.0;
  int depth_bits = 32;
  switch (image.depth()) {
    case CV_8U: full_scale = 255.0; depth_bits = 8; break;
    case CV_16U: full_scale = 65535.0; depth_bits = 16; break;
    case CV_16F:
    case CV_32F: break;
    default: throw HostError("cannot read " + path.string() + ": unsupported sample type");
  }
  cv::Mat floats;
  image.convertTo(floats, CV_32F);
  if (full_scale != 1.0) {
    // A true division, so code k reads as the float nearest k / full scale
    // (a multiplication by the reciprocal can land one step off).
    for (int y = 0; y < floats.rows; ++y) {
      float* row = floats.ptr<float>(y);
      for (int i = 0; i < floats.cols * floats.channels(); ++i) {
        row[i] = static_cast<float>(static_cast<double>(row[i]) / full_scale);
      }
    }
  }
  cv::Mat rgba;
  switch (floats.channels()) {
    case 1: cv::cvtColor(floats, rgba, cv::COLOR_GRAY2RGBA); break;
    case 3: cv::cvtColor(floats, rgba, cv::COLOR_BGR2RGBA); break;
    case 4: cv::cvtColor(floats, rgba, cv::COLOR_BGRA2RGBA); break;
    default: throw HostError("cannot read " + path.string() + ": unsupported channel count");
  }
  // Files store the top row first; OFX images start at the bottom.
  cv::flip(rgba, rgba, 0);
  Frame frame;
  frame.width = rgba.cols;
  frame.height = rgba.rows;
  frame.has_alpha = image.channels() == 4;
  frame.pixels.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4);
  for (int y = 0; y < rgba.rows; ++y) {
    std::memcpy(frame.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) * 4,
                rgba.ptr<float>(y), frame.row_bytes());
  }
  if (bits != nullptr) *bits = depth_bits;
  return frame;
}

void write_image(const std::filesystem::path& path, const Frame& frame, int bits) {
  enable_openexr();
  const std::string extension = lower_extension(path);
  int type = CV_32F;
  double scale = 1.0;
  std::vector<int> options;
  bool keep_alpha = true;
  if (extension == ".png") {
    type = bits == 8 ? CV_8U : CV_16U;
  } else if (extension == ".tif" || extension == ".tiff") {
    type = bits == 8 ? CV_8U : bits == 16 ? CV_16U : CV_32F;
  } else if (extension == ".exr") {
    options = {cv::IMWRITE_EXR_TYPE, cv::IMWRITE_EXR_TYPE_FLOAT};
  } else if (extension == ".pfm") {
    keep_alpha = false;
  } else {
    throw HostError("cannot write " + path.string() + ": use .png, .tif, .tiff, .exr or .pfm");
  }
  if (type == CV_8U) scale = 255.0;
  if (type == CV_16U) scale = 65535.0;

  cv::Mat rgba(frame.height, frame.width, CV_32FC4, const_cast<float*>(frame.pixels.data()));
  cv::Mat top_down;
  cv::flip(rgba, top_down, 0);
  cv::Mat ordered;
  cv::cvtColor(top_down, ordered, keep_alpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGBA2BGR);
  cv::Mat samples;
  // Integer conversion rounds and saturates, which clamps to 0..1.
  ordered.convertTo(samples, CV_MAKETYPE(type, ordered.channels()), scale);
  // Written beside the target and renamed over it, so that a failure or a
  // crash part-way never leaves a partial file there. The temporary name
  // keeps the extension, by which the encoder is chosen.
  const std::filesystem::path temporary =
      path.parent_path() / ("." + path.stem().string() + ".ofx-host-" + std::to_string(getpid()) + extension);
  const auto fail = [&](const std::string& why) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw HostError("cannot write " + path.string() + why);
  };
  bool written = false;
  try {
    written = cv::imwrite(temporary.string(), samples, options);
  } catch (const cv::Exception& e) {
    fail(std::string(": ") + e.what());
  }
  if (!written) fail("");
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) fail(": " + error.message());
}

}  // namespace velmarin::ofxhost
