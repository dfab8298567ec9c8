#pragma once
// The parameters of the common Options group, which the factory describes
// and every instance reads.

namespace velmarin::ofx {

inline constexpr const char* kOptionsGroup = "propertiesGroup";
// A string choice: kPrecisionHalf ("Normal - fast") or kPrecisionNormal ("High - slow").
inline constexpr const char* kPrecisionParam = "precisionComputation";
inline constexpr const char* kPrecisionHalf = "half";
inline constexpr const char* kPrecisionNormal = "normal";
inline constexpr const char* kDisableAllButton = "allDisableButton";

}  // namespace velmarin::ofx
