/*
 * Each kernel runs one work item per destination texel, skips items outside the destination,
 * derives an integer source position from the texel's position and the destination's size, and
 * writes that source texel unchanged.
 */
#ifndef VELMARIN_GPU_KERNELS_TEXTURE_OPERATIONS_H
#define VELMARIN_GPU_KERNELS_TEXTURE_OPERATIONS_H
/* Kernels of TextureHolder::Crop, Flip and Rotate90: nearest reads at integer
 * positions, clamped to the source's edge. */

VLMR_KERNEL kernel_crop(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, int origin_left,
                        int origin_top) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  /* The crop origin shifts every read: with origin (10, 20), destination texel (0, 0) reads source
     texel (10, 20). */
  const int2 from = make_int2(texel.gid.x + origin_left, texel.gid.y + origin_top);
  write_image(destination, read_image(source, from), texel.gid);
}

VLMR_KERNEL kernel_flip(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, vlmr_bool horizon,
                        vlmr_bool vertical) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  int2 from = texel.gid;
  /* Mirrors use the destination's size: at width 8, x = 0 reads x = 7. */
  if (horizon) from.x = texel.size.x - 1 - texel.gid.x;
  if (vertical) from.y = texel.size.y - 1 - texel.gid.y;
  write_image(destination, read_image(source, from), texel.gid);
}

/* up = 1: a quarter turn counter-clockwise; up = 2: clockwise; otherwise a copy. */
VLMR_KERNEL kernel_rotate90(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination, int up) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  int2 from = texel.gid;
  if (up == 1) {
    /* Source x comes from destination y, so the destination's height spans the source's width. */
    from = make_int2(texel.size.y - 1 - texel.gid.y, texel.gid.x);
  } else if (up == 2) {
    from = make_int2(texel.gid.y, texel.size.x - 1 - texel.gid.x);
  }
  write_image(destination, read_image(source, from), texel.gid);
}

#endif
