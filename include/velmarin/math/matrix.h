#pragma once
// A 4x4 float matrix stored row after row, as the kernels receive it.

#include <array>

namespace velmarin::math {

struct float4x4 {
  std::array<float, 16> m{};

  static constexpr float4x4 identity() {
    float4x4 result;
    for (int i = 0; i < 4; ++i) result.m[i * 5] = 1.0f;
    return result;
  }
  bool operator==(const float4x4&) const = default;
};

}  // namespace velmarin::math
