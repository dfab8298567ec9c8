#pragma once
// Base of the objects that process one render call: it carries the
// destination image, the render window and the GPU render arguments, and
// chooses the processing path for the back end the host enabled.

#include "ofx/ofx_core.h"
#include "ofx/support/host.h"

namespace OFX {

class Image;
class ImageEffect;
struct RenderArguments;

class ImageProcessor : public MultiThread::Processor {
 public:
  explicit ImageProcessor(ImageEffect& effect);
  ~ImageProcessor() override;

  void setDstImg(Image* image) { dst_image_ = image; }
  void setRenderWindow(const OfxRectI& window) { render_window_ = window; }
  // Copies which back end is enabled and the host's stream or queue.
  void setGPURenderArgs(const RenderArguments& args);

  virtual void preProcess() {}
  virtual void processImagesOpenCL() {}
  virtual void processImagesCUDA() {}
  virtual void processImagesMetal() {}
  // CPU path: called on host threads with disjoint horizontal bands of the
  // render window.
  virtual void multiThreadProcessImages(const OfxRectI& window);
  virtual void postProcess() {}
  // preProcess, the enabled back end's processing (OpenCL, CUDA, Metal, else
  // the CPU bands), postProcess.
  virtual void process();

 protected:
  void multiThreadFunction(unsigned int threadId, unsigned int nThreads) override;

  ImageEffect& effect_;
  Image* dst_image_ = nullptr;
  OfxRectI render_window_{};
  bool is_enabled_opencl_render_ = false;
  bool is_enabled_cuda_render_ = false;
  bool is_enabled_metal_render_ = false;
  void* opencl_command_queue_ = nullptr;
  void* cuda_stream_ = nullptr;
  void* metal_command_queue_ = nullptr;
};

}  // namespace OFX
