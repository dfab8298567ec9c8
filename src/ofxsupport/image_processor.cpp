/*
 * Runs one image-processing pass over the render window: process calls preProcess, then one GPU
 * path chosen by the flags copied from the render arguments, OpenCL first, then CUDA, then Metal,
 * or else a CPU path that splits the window's rows across threads, then postProcess.
 * multiThreadFunction gives each thread its band of rows and passes it to
 * multiThreadProcessImages, whose default here does nothing.
 */
#include "ofx/support/image_processor.h"

#include <algorithm>

#include "ofx/support/image_effect.h"

namespace OFX {

ImageProcessor::ImageProcessor(ImageEffect& effect) : effect_(effect) {}

ImageProcessor::~ImageProcessor() = default;

void ImageProcessor::setGPURenderArgs(const RenderArguments& args) {
  is_enabled_opencl_render_ = args.isEnabledOpenCLRender;
  is_enabled_cuda_render_ = args.isEnabledCudaRender;
  is_enabled_metal_render_ = args.isEnabledMetalRender;
  opencl_command_queue_ = args.pOpenCLCmdQ;
  cuda_stream_ = args.pCudaStream;
  metal_command_queue_ = args.pMetalCmdQ;
}

void ImageProcessor::multiThreadProcessImages(const OfxRectI&) {}

void ImageProcessor::process() {
  preProcess();
  if (is_enabled_opencl_render_) {
    processImagesOpenCL();
  } else if (is_enabled_cuda_render_) {
    processImagesCUDA();
  } else if (is_enabled_metal_render_) {
    processImagesMetal();
  } else {
    const int rows = render_window_.y2 - render_window_.y1;
    if (rows > 0 && render_window_.x2 > render_window_.x1) {
      // Never more threads than rows, so each band holds at least one row: 8 CPUs and 3 rows give
      // 3 threads.
      multiThread(std::min(MultiThread::getNumCPUs(), static_cast<unsigned int>(rows)));
    }
  }
  postProcess();
}

void ImageProcessor::multiThreadFunction(unsigned int threadId, unsigned int nThreads) {
  // Band i covers rows [y1 + rows*i/n, y1 + rows*(i+1)/n): disjoint and complete.
  const long long rows = render_window_.y2 - render_window_.y1;
  OfxRectI band = render_window_;
  band.y1 = render_window_.y1 + static_cast<int>(rows * threadId / nThreads);
  band.y2 = render_window_.y1 + static_cast<int>(rows * (threadId + 1) / nThreads);
  if (band.y2 > band.y1) {
    multiThreadProcessImages(band);
  }
}

}  // namespace OFX
