#ifndef VELMARIN_FRAMEWORK_SHADERS_SHARED_STREAM_TRANSFORM_H
#define VELMARIN_FRAMEWORK_SHADERS_SHARED_STREAM_TRANSFORM_H
/*
 * The colour-stream transform: a stream's transfer curves and look-up table,
 * applied in one direction. Forward leads from the working space into the
 * stream's encoding (log curve, then gamma curve, then the forward table),
 * inverse from the encoding into the working space (gamma curve inverse, then
 * log curve inverse, then the inverse table). The curves act on all four
 * channels; the colour matrices travel with the arguments but are not applied.
 */

/* A 4x4 matrix argument: float16 in OpenCL, sixteen floats in CUDA. */
#if defined(VLMR_OPENCL) || defined(__OPENCL_VERSION__)
typedef float16 VLMR_StreamMatrixArgument;
#else
typedef VLMR_Matrix4x4 VLMR_StreamMatrixArgument;
#endif

/* Forward tables cover working values from -0.01 to 1.009. */
VLMR_CONSTANT float kVLMR_StreamForwardMin = -0.01f;
VLMR_CONSTANT float kVLMR_StreamForwardMax = 1.009f;

/* The smallest normal float, so the log of a non-positive value stays finite. */
VLMR_CONSTANT float kVLMR_StreamFloatMin = 1.17549435e-38f;

/* ---- curves, per channel ---- */

VLMR_FUNC float stream_gamma_forward(float x, VLMR_GammaParameters p) {
  return x < p.lin_side_break ? x * p.lin_side_coeff : p.lin_side_slope * powf(x, p.base) - p.lin_side_offset;
}

VLMR_FUNC float stream_gamma_inverse(float x, VLMR_GammaParameters p) {
  return x < p.gamma_side_break ? x / p.lin_side_coeff
                                : powf((x + p.lin_side_offset) / p.lin_side_slope, 1.0f / p.base);
}

VLMR_FUNC float stream_log_forward(float x, VLMR_LogParameters p) {
  if (x < p.log_side_break) return (x - p.linear_offset) / p.linear_slope;
  return (powf(2.0f, (x - p.log_side_offset) * p.log2_base / p.log_side_slope) - p.lin_side_offset) /
         p.lin_side_slope;
}

VLMR_FUNC float stream_log_inverse(float x, VLMR_LogParameters p) {
  if (x < p.lin_side_break) return p.linear_slope * x + p.linear_offset;
  return log2f(fmaxf(kVLMR_StreamFloatMin, x * p.lin_side_slope + p.lin_side_offset)) * p.log_side_slope /
             p.log2_base +
         p.log_side_offset;
}

/* A channel curve applied to all four channels. */
#define VLMR_STREAM_CURVE(curve, c, params) \
  make_float4(curve((c).x, params), curve((c).y, params), curve((c).z, params), curve((c).w, params))

/* ---- the kernel ---- */

/*
 * transform_lut_enabled is set only when transform_lut is the stream's own
 * table for the direction; otherwise a one-entry placeholder is bound and
 * never read. The result is mixed with the input clamped to [0, 1] by
 * `impact`; alpha always passes through from the input.
 */
VLMR_KERNEL kernel_stream_transform_ext(VLMR_TEXTURE2D_READ source, VLMR_TEXTURE2D_WRITE destination,
                                        VLMR_TEXTURE3D_READ transform_lut, VLMR_GammaParameters gamma_params,
                                        VLMR_LogParameters log_params, VLMR_StreamMatrixArgument cs_forward_matrix,
                                        VLMR_StreamMatrixArgument cs_inverse_matrix,
                                        VLMR_TransformDirection direction, vlmr_bool transform_lut_enabled,
                                        vlmr_bool transform_function_enabled, float impact) {
  (void)cs_forward_matrix;
  (void)cs_inverse_matrix;
  Texel2d texel = make_texel2d(destination);
  if (!get_texel_boundary(texel)) return;

  const float4 in = sampled_color(source, texel.size, texel.gid);
  float4 c = in;
  if (transform_function_enabled) {
    if (direction == VLMR_Forward) {
      if (log_params.enabled) c = VLMR_STREAM_CURVE(stream_log_forward, c, log_params);
      if (gamma_params.enabled) c = VLMR_STREAM_CURVE(stream_gamma_forward, c, gamma_params);
    } else {
      if (gamma_params.enabled) c = VLMR_STREAM_CURVE(stream_gamma_inverse, c, gamma_params);
      if (log_params.enabled) c = VLMR_STREAM_CURVE(stream_log_inverse, c, log_params);
    }
  }
  if (transform_lut_enabled) {
    if (direction == VLMR_Forward) c = (c - kVLMR_StreamForwardMin) / (kVLMR_StreamForwardMax - kVLMR_StreamForwardMin);
    /* Outside the table's domain the read clamps to its end nodes. */
    c = read_lut3d(transform_lut, to_float3(c));
  }
  c = mix(clamp(in, 0.0f, 1.0f), c, impact);
  write_image(destination, make_float4(c.x, c.y, c.z, in.w), texel.gid);
}

#endif
