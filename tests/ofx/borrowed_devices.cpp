#include "borrowed_devices.h"

#include <atomic>

#include "velmarin/ofx/gpu_frame.h"

namespace velmarin::ofx {

namespace {
std::atomic<std::uint32_t> borrowed_types{0};
}  // namespace

// Replaces the library's definition in this binary (see gpu_frame.h).
std::uint32_t borrowed_queue_device_types() { return borrowed_types.load(); }

namespace testing {

BorrowedDeviceTypes::BorrowedDeviceTypes(std::uint32_t types) : saved_(borrowed_types.exchange(types)) {}

BorrowedDeviceTypes::~BorrowedDeviceTypes() { borrowed_types.store(saved_); }

}  // namespace testing
}  // namespace velmarin::ofx
