#ifndef VELMARIN_GPU_KERNELS_RGBA_STREAM_H
#define VELMARIN_GPU_KERNELS_RGBA_STREAM_H
/* Kernels of Rgba2Texture and RgbaFromTexture: a packed RGBA float buffer
 * (pixel (x, y) at float (y * width + x) * 4) to and from a 2-D texture. The
 * texture converts on store and load, so these also turn float buffers into
 * 16-bit float textures and back. */

VLMR_KERNEL kernel_buffer_to_texture(VLMR_GLOBAL const float* p_Input, VLMR_TEXTURE2D_WRITE destination) {
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;
  const int i = (texel.gid.y * texel.size.x + texel.gid.x) * 4;
  write_image(destination, make_float4(p_Input[i], p_Input[i + 1], p_Input[i + 2], p_Input[i + 3]), texel.gid);
}

VLMR_KERNEL kernel_texture_to_buffer(VLMR_TEXTURE2D_READ source, VLMR_GLOBAL float* p_Output) {
  Texel2d texel = make_texel2d(source);
  if (!get_texel_boundary(texel)) return;
  const float4 color = read_image(source, texel.gid);
  const int i = (texel.gid.y * texel.size.x + texel.gid.x) * 4;
  p_Output[i] = color.x;
  p_Output[i + 1] = color.y;
  p_Output[i + 2] = color.z;
  p_Output[i + 3] = color.w;
}

#endif
