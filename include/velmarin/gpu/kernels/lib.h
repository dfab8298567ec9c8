#ifndef VELMARIN_GPU_KERNELS_LIB_H
#define VELMARIN_GPU_KERNELS_LIB_H
/* Everything a kernel file needs: the portability layer, the kernel-side
 * types and constants, texel access, the shared maths, interpolated reads and
 * the colour functions. */

#include "velmarin/gpu/kernels/platform.h"
#include "velmarin/gpu/kernels/types.h"
#include "velmarin/framework/shaders/shared/stream_parameters.h"
#include "velmarin/gpu/kernels/constants.h"
#include "velmarin/gpu/kernels/type_cast.h"
#include "velmarin/gpu/kernels/cmath.h"
#include "velmarin/gpu/kernels/hash_utils.h"
#include "velmarin/gpu/kernels/common.h"
#include "velmarin/gpu/kernels/resample.h"
#include "velmarin/gpu/kernels/sampled_color.h"
#include "velmarin/gpu/kernels/filter_reads.h"
#include "velmarin/gpu/kernels/color_utils.h"
#include "velmarin/gpu/kernels/matrix_functions.h"
#include "velmarin/gpu/kernels/blend.h"

#endif
