#pragma once
// The host's own OpenCL context and in-order queue on the first device, and
// the buffers it hands plug-ins as image data. OpenCL objects cross this
// interface as void* so the OpenCL headers stay in one source.

#include "host.h"

namespace velmarin::ofxhost {

class OpenClContext {
 public:
  // Whether any OpenCL platform has a device.
  static bool available();

  // Throws HostError when no device can be used.
  OpenClContext();
  ~OpenClContext();
  OpenClContext(const OpenClContext&) = delete;
  OpenClContext& operator=(const OpenClContext&) = delete;

  void* queue() const { return queue_; }
  std::string device_name() const;

  // A buffer holding the frame's pixels; released with release().
  void* upload(const Frame& frame);
  // A zero-filled buffer of the frame's size.
  void* create_like(const Frame& frame);
  // Waits for the queue, then reads the buffer into the frame.
  void download(void* buffer, Frame& frame);
  void release(void* buffer);

 private:
  void* device_ = nullptr;
  void* context_ = nullptr;
  void* queue_ = nullptr;
};

}  // namespace velmarin::ofxhost
