#pragma once
// The host's own OpenCL context and in-order queue on the first device, and
// the buffers it hands plug-ins as image data. OpenCL objects cross this
// interface as void* so the OpenCL headers stay in one source.

#include <vector>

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
  // A further in-order queue of the same context and device, released with
  // the context. Queues of one context do not order each other's work.
  void* add_queue();
  std::string device_name() const;

  // A buffer holding the frame's pixels; released with release().
  void* upload(const Frame& frame);
  // A zero-filled buffer of the frame's size, filled before this returns so
  // that any queue of the context may use it.
  void* create_like(const Frame& frame);
  // Waits for `queue` (the first queue when null), which last wrote the
  // buffer, then reads the buffer into the frame.
  void download(void* buffer, Frame& frame, void* queue = nullptr);
  void release(void* buffer);

 private:
  void* device_ = nullptr;
  void* context_ = nullptr;
  void* queue_ = nullptr;
  std::vector<void*> added_queues_;
};

}  // namespace velmarin::ofxhost
