#ifndef VELMARIN_GPU_KERNELS_MORPHOLOGY_KERNELS_H
#define VELMARIN_GPU_KERNELS_MORPHOLOGY_KERNELS_H
/*
 * Line filters over 2 x size + 1 texels along `step`, and the edge map.
 *
 * A line kernel reads its source at the output texel itself when the sizes
 * are equal; otherwise at trunc(g / (S - 1) x R) per axis. (The mapping on
 * equal sizes would stretch by S / (S - 1) and skip a texel every S - 1.)
 */

VLMR_FUNC int vlmr_line_axis(int gid, int size, int source_size) {
  if (size == source_size) return gid;
  return (int)(vlmr_texel_coord(gid, size) * (float)source_size);
}

VLMR_FUNC int2 vlmr_line_origin(Texel2d texel, int2 source_size) {
  return make_int2(vlmr_line_axis(texel.gid.x, texel.size.x, source_size.x),
                   vlmr_line_axis(texel.gid.y, texel.size.y, source_size.y));
}

/* Dilation starts from 0 and erosion from 1, so dilation never returns a
 * component below 0 and erosion never one above 1. */
#define VLMR_MORPH_KERNEL(name, start, combine)                                                        \
  VLMR_KERNEL name(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, int size, int2 step) { \
    Texel2d texel = make_texel2d(destination);                                                         \
    if (!get_texel_boundary(texel)) return;                                                            \
    const int2 p = vlmr_line_origin(texel, texture_size2d(source));                                    \
    float4 colour = make_float4(start, start, start, start);                                           \
    for (int j = -size; j <= size; ++j) {                                                              \
      colour = combine(colour, read_finite(source, make_int2(p.x + j * step.x, p.y + j * step.y)));   \
    }                                                                                                  \
    write_image(destination, colour, texel.gid);                                                       \
  }

VLMR_MORPH_KERNEL(kernel_dilate, 0.0f, fmaxf)
VLMR_MORPH_KERNEL(kernel_erode, 1.0f, fminf)

#undef VLMR_MORPH_KERNEL

/* The centre's lightness with the mean a and b (CIELAB) of the line. */
VLMR_KERNEL kernel_saturation_average(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, int size,
                                      int2 step) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const int2 p = vlmr_line_origin(texel, texture_size2d(source));
  const float4 centre = read_finite(source, p);
  float a = 0.0f;
  float b = 0.0f;
  for (int j = -size; j <= size; ++j) {
    const float3 lab = IMPrgb2lab(to_float3(read_finite(source, make_int2(p.x + j * step.x, p.y + j * step.y))));
    a += lab.y;
    b += lab.z;
  }
  const float count = (float)(2 * size + 1);
  const float3 lab = IMPrgb2lab(to_float3(centre));
  const float3 rgb = IMPlab2rgb(make_float3(lab.x, a / count, b / count));
  write_image(destination, to_float4(rgb, centre.w), texel.gid);
}

#endif
