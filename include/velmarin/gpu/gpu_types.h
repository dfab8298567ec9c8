#pragma once
// Handles and small argument types shared by the GPU library and its back ends.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmarin {

// A command queue: a cl_command_queue in the OpenCL deliverable, a CUDA stream
// in the CUDA one. The neutral classes never own it.
using CommandQueue = void*;

// A device of the device cache: the address of the back end's device record,
// alive as long as the cache. Null means no device.
using DeviceHandle = void*;

}  // namespace velmarin

namespace velmarin::math {

// Kernel argument vectors and matrices: components in one fixed array, in the
// order the kernel receives them (matrices row after row).
template <typename T, std::size_t N>
struct argument_vector {
  std::array<T, N> v{};
  bool operator==(const argument_vector&) const = default;
};

using bool2 = argument_vector<bool, 2>;
using bool3 = argument_vector<bool, 3>;
using bool4 = argument_vector<bool, 4>;
using int2 = argument_vector<std::int32_t, 2>;
using int3 = argument_vector<std::int32_t, 3>;
using int4 = argument_vector<std::int32_t, 4>;
using uint2 = argument_vector<std::uint32_t, 2>;
using uint3 = argument_vector<std::uint32_t, 3>;
using uint4 = argument_vector<std::uint32_t, 4>;

struct float2x2 {
  std::array<float, 4> m{};
  bool operator==(const float2x2&) const = default;
};

struct float3x3 {
  std::array<float, 9> m{};
  bool operator==(const float3x3&) const = default;
};

}  // namespace velmarin::math
