#include "image_file.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <type_traits>

#include <unistd.h>

#include "image_decoding.h"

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
  try {
    ImageSource file(path);
    Frame frame;
    const Raster raster = decode_image(file, frame);
    to_rgba(raster, frame);
    if (bits != nullptr) *bits = static_cast<int>(raster.sample_bytes() * 8);
    return frame;
  } catch (const std::bad_alloc&) {
    throw HostError(path.string() + ": there is not enough memory to read it.");
  }
}

void quiet_image_libraries() { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT); }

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
