#ifndef VELMARIN_GPU_KERNELS_MATRIX_FUNCTIONS_H
#define VELMARIN_GPU_KERNELS_MATRIX_FUNCTIONS_H
/* Small matrix products and the 3 x 3 neighbourhood reads of the effect
 * kernels. */

/* m holds the rows (m.x, m.y) and (m.z, m.w). */
VLMR_FUNC float2 mat2x2_mul_vec2(float4 m, float2 v) {
  return make_float2(m.x * v.x + m.y * v.y, m.z * v.x + m.w * v.y);
}

/* Both argument orders compute the same product m x v. */
VLMR_FUNC float3 mat3x3_mul_vec3(float3x3 m, float3 v) { return matrix3x3_mul(m, v); }
VLMR_FUNC float3 mat3x3_mul_vec3(float3 v, float3x3 m) { return matrix3x3_mul(m, v); }

/* The colours of one row of a 3 x 3 neighbourhood. */
typedef struct {
  float3 left;
  float3 centre;
  float3 right;
} VLMR_LineColors;

typedef struct {
  VLMR_LineColors top;
  VLMR_LineColors mid;
  VLMR_LineColors bottom;
} VLMR_Kernel3x3Colors;

VLMR_FUNC VLMR_LineColors vlmr_line_colors(VLMR_TEXTURE2D_READ image, float2 p, float dx, float y) {
  VLMR_LineColors line;
  line.left = to_float3(read_image(image, make_float2(p.x - dx, y)));
  line.centre = to_float3(read_image(image, make_float2(p.x, y)));
  line.right = to_float3(read_image(image, make_float2(p.x + dx, y)));
  return line;
}

/* Filtered reads (normalised coordinates, linear, mirrored) at p and at the
 * eight points `radius` texels away along x and y; row -1 (top) first. */
VLMR_FUNC VLMR_Kernel3x3Colors make_Kernel3x3Colors(VLMR_TEXTURE2D_READ image, float2 p, float radius) {
  const int2 size = texture_size2d(image);
  const float dx = radius / (float)size.x;
  const float dy = radius / (float)size.y;
  VLMR_Kernel3x3Colors colors;
  colors.top = vlmr_line_colors(image, p, dx, p.y - dy);
  colors.mid = vlmr_line_colors(image, p, dx, p.y);
  colors.bottom = vlmr_line_colors(image, p, dx, p.y + dy);
  return colors;
}

VLMR_FUNC float left_luma(VLMR_LineColors line) { return lum(line.left); }
VLMR_FUNC float center_luma(VLMR_LineColors line) { return lum(line.centre); }
VLMR_FUNC float right_luma(VLMR_LineColors line) { return lum(line.right); }

#endif
