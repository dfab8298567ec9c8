#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_COLOR_CHECKER_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_COLOR_CHECKER_H
/*
 * A colour-checker chart drawn over the whole destination: `color_map` holds
 * rows x cols patches of L*, a*, b* (three floats each, row-major), chart row
 * 0 at the texels of largest y. Each texel samples at its centre, so the edge
 * rows and columns fall on the edge patches rather than past them; an empty
 * map draws opaque black. `source` is bound but not read.
 */
VLMR_KERNEL kernel_color_checker(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                 VLMR_GLOBAL const float* color_map, int rows, int cols) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  (void)source;
  if (rows <= 0 || cols <= 0) {
    write_image(destination, make_float4(0.0f, 0.0f, 0.0f, 1.0f), texel.gid);
    return;
  }
  const float u = ((float)texel.gid.x + 0.5f) / (float)texel.size.x;
  const float v = ((float)texel.gid.y + 0.5f) / (float)texel.size.y;
  /* The min() keeps a rounding at the far edge on the last patch. */
  const int x = min(cols - 1, (int)floor(u * (float)cols));
  const int y = min(rows - 1, (int)floor((1.0f - v) * (float)rows));
  const int index = 3 * (y * cols + x);
  const float3 lab = make_float3(color_map[index], color_map[index + 1], color_map[index + 2]);
  write_image(destination, to_float4(IMPlab2rgb(lab), 1.0f), texel.gid);
}

#endif
