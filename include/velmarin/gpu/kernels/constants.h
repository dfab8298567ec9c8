/*
 * Constants shared by the kernels: luma weights, gamma exponents, the CIELAB white, the HSV
 * offsets and six overlapping hue sectors.
 */
#ifndef VELMARIN_GPU_KERNELS_CONSTANTS_H
#define VELMARIN_GPU_KERNELS_CONSTANTS_H
/* Device-side constants. Hue sectors are degrees: the outer two values bound a
 * sector, the inner two its full-weight part. */

VLMR_CONSTANT float3 kIMP_Y_YUV_factor = {0.2125f, 0.7154f, 0.0721f};
/* The weights lum() dots with a colour; they sum to 1, so a grey keeps its value. */
VLMR_CONSTANT float3 kIMP_Y_YCbCr_factor = {0.299f, 0.587f, 0.114f};
VLMR_CONSTANT float3 kIMP_Y_mean_factor = {0.3333f, 0.3333f, 0.3333f};

VLMR_CONSTANT float kIMP_Std_Gamma = 2.2f;
/* IMPsrgb2rgb raises to this exponent and IMPrgb2srgb to its reciprocal. */
VLMR_CONSTANT float kIMP_RGB2SRGB_Gamma = 2.4f;

/* The white that IMPXYZ_2_Lab divides by, on the Y = 100 scale of IMPrgb_2_XYZ. */
VLMR_CONSTANT float kIMP_Cielab_X = 95.047f;
VLMR_CONSTANT float kIMP_Cielab_Y = 100.000f;
VLMR_CONSTANT float kIMP_Cielab_Z = 108.883f;

/* IMPrgb2hsv takes its hue offsets from x and y when green is at least blue, and from w and z
   otherwise. */
VLMR_CONSTANT float4 kIMP_HSV_K0 = {0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f};
VLMR_CONSTANT float4 kIMP_HSV_K1 = {0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f};

/* Reds wrap past 0 degrees. Each sector's fade covers the same 30 degrees as its neighbour's
   opposite fade. */
VLMR_CONSTANT float4 kIMP_Reds = {315.0f, 345.0f, 15.0f, 45.0f};
VLMR_CONSTANT float4 kIMP_Yellows = {15.0f, 45.0f, 75.0f, 105.0f};
VLMR_CONSTANT float4 kIMP_Greens = {75.0f, 105.0f, 135.0f, 165.0f};
VLMR_CONSTANT float4 kIMP_Cyans = {135.0f, 165.0f, 195.0f, 225.0f};
VLMR_CONSTANT float4 kIMP_Blues = {195.0f, 225.0f, 255.0f, 285.0f};
VLMR_CONSTANT float4 kIMP_Magentas = {255.0f, 285.0f, 315.0f, 345.0f};

VLMR_CONSTANT float kIMP_COLOR_TEMP = 5000.0f;
VLMR_CONSTANT float kIMP_COLOR_TINT = 0.0f;

#endif
