#pragma once
// The names of the kernels that host code launches. Every name here exists in
// both kernel libraries (the OpenCL source and the CUDA module); the kernel
// library tests check each one, so host code names its kernels from here.

#include <array>

namespace velmarin::kernel_names {

inline constexpr const char* crop = "kernel_crop";
inline constexpr const char* flip = "kernel_flip";
inline constexpr const char* rotate90 = "kernel_rotate90";

inline constexpr const char* pass = "kernel_velmarin_pass";
inline constexpr const char* buffer_to_texture = "kernel_buffer_to_texture";
inline constexpr const char* texture_to_buffer = "kernel_texture_to_buffer";
inline constexpr const char* blend = "kernel_blend";
inline constexpr const char* transformation = "kernel_transformation";
inline constexpr const char* warp = "kernel_warp";

// The resampling kernels, by ResampleKernel::Mode.
inline constexpr std::array resample = {"kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic",
                                        "kernel_box_average"};

inline constexpr std::array launched = {crop,        flip,        rotate90,          pass,
                                        resample[0], resample[1], resample[2],       resample[3],
                                        buffer_to_texture, texture_to_buffer, blend,       transformation,
                                        warp};

}  // namespace velmarin::kernel_names
