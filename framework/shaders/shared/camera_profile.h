#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_CAMERA_PROFILE_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_CAMERA_PROFILE_H
/* The camera profile: the profile's cube read at the input colour; alpha
 * passes through. */

VLMR_KERNEL kernel_velmarin_camera_profile(VLMR_TEXTURE2D_READ inTexture, VLMR_TEXTURE2D_WRITE outTexture,
                                           VLMR_TEXTURE3D_READ camera_lut) {
  Texel2d texel = make_texel2d(outTexture);
  if (!get_texel_boundary(texel)) return;
  const float4 in = sampled_color(inTexture, texel.size, texel.gid);
  const float4 result = read_lut3d(camera_lut, to_float3(in));
  write_image(outTexture, to_float4(to_float3(result), in.w), texel.gid);
}

#endif
