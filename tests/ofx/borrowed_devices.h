#pragma once
// This test binary's own borrowed_queue_device_types (velmarin/ofx/gpu_frame.h):
// no device type at all unless a test widens it, so a render without a host
// queue finds no device on any machine, a GPU machine included.

#include <cstdint>

namespace velmarin::ofx::testing {

// The device types renders borrow queues from while the scope lives.
class BorrowedDeviceTypes {
 public:
  explicit BorrowedDeviceTypes(std::uint32_t types);
  ~BorrowedDeviceTypes();
  BorrowedDeviceTypes(const BorrowedDeviceTypes&) = delete;
  BorrowedDeviceTypes& operator=(const BorrowedDeviceTypes&) = delete;

 private:
  std::uint32_t saved_;
};

}  // namespace velmarin::ofx::testing
