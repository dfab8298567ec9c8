/*
 * Gives every GPU kernel entry point a named C++ constant, so host code asks either back end for a
 * kernel by one of these strings instead of writing the literal itself. Each constant is an inline
 * constexpr pointer to a string literal, so it has one definition across translation units and
 * works in constant expressions. The families resample and patch_overlay are std::arrays indexed
 * from 0; patch_overlay is indexed by sprite count minus one, so a launch drawing 3 sprites uses
 * patch_overlay[2], "kernel_velmarin_patch03_overlay". The lists launched and unlaunched at the
 * end split every constant of the file between them, so a new constant goes into one of the two.
 */
#pragma once
// The names of the kernels that host code launches, and of the few library
// kernels no host code launches yet (`unlaunched`). Every name here exists in
// both kernel libraries (the OpenCL source and the CUDA module); the kernel
// library tests check each one, so host code names its kernels from here.

#include <array>

namespace velmarin::kernel_names {

// Each string must match the entry point's name in both kernel libraries character for character,
// since a lookup by name fails on any difference; the C++ identifiers follow no rule that would
// rebuild the strings from them.
inline constexpr const char* crop = "kernel_crop";
inline constexpr const char* flip = "kernel_flip";
inline constexpr const char* rotate90 = "kernel_rotate90";

// The strings follow no single pattern: most start with kernel_, some with kernel_velmarin_, and
// the channel and box-blur names further down have no kernel_ prefix, so no name can be built by
// adding a prefix to a shorter one.
inline constexpr const char* pass = "kernel_velmarin_pass";
inline constexpr const char* buffer_to_texture = "kernel_buffer_to_texture";
inline constexpr const char* texture_to_buffer = "kernel_texture_to_buffer";
// In kernel_blend the overlay is first composed over the source by its own alpha; blend() is then
// applied under the opacity, multiplied by the mask when has_mask is set.
inline constexpr const char* blend = "kernel_blend";
inline constexpr const char* transformation = "kernel_transformation";
inline constexpr const char* warp = "kernel_warp";

// The resampling kernels, by ResampleKernel::Mode.
inline constexpr std::array resample = {"kernel_bilinear", "kernel_bicubic", "kernel_smooth_bicubic",
                                        "kernel_box_average"};
// The bicubic resample as a pass over rows and one over columns.
inline constexpr const char* bicubic_rows = "kernel_bicubic_rows";
// Not an element of resample, so no ResampleKernel::Mode index reaches the row pass or the column
// pass.
inline constexpr const char* bicubic_columns = "kernel_bicubic_columns";

// Look-up tables: identities and conversions between layouts and sizes.
inline constexpr const char* make_1d_lut = "kernel_make1DLut";
inline constexpr const char* make_2d_lut = "kernel_make2DLut";
inline constexpr const char* make_3d_lut = "kernel_make3DLut";
// The nine conversions cover every ordered pair of the 1D, 2D and 3D layouts; the three pairs with
// the same layout on both sides are named resample, the six others convert.
inline constexpr const char* resample_1d_lut_to_1d_lut = "kernel_resample1DLut_to_1DLut";
inline constexpr const char* convert_1d_lut_to_2d_lut = "kernel_convert1DLut_to_2DLut";
inline constexpr const char* convert_1d_lut_to_3d_lut = "kernel_convert1DLut_to_3DLut";
inline constexpr const char* convert_2d_lut_to_1d_lut = "kernel_convert2DLut_to_1DLut";
inline constexpr const char* resample_2d_lut_to_2d_lut = "kernel_resample2DLut_to_2DLut";
inline constexpr const char* convert_2d_lut_to_3d_lut = "kernel_convert2DLut_to_3DLut";
inline constexpr const char* convert_3d_lut_to_1d_lut = "kernel_convert3DLut_to_1DLut";
inline constexpr const char* convert_3d_lut_to_2d_lut = "kernel_convert3DLut_to_2DLut";
inline constexpr const char* resample_3d_lut_to_3d_lut = "kernel_resample3DLut_to_3DLut";

// The colour-stream transform.
inline constexpr const char* stream_transform = "kernel_stream_transform_ext";

// The input colour stages.
inline constexpr const char* source_boost = "kernel_velmarin_source_boost";
inline constexpr const char* camera_profile = "kernel_velmarin_camera_profile";
inline constexpr const char* white_balance = "kernel_white_balance";
inline constexpr const char* ca_reduction_overlay = "kernel_ca_reduction_overlay";
inline constexpr const char* ca_reduction = "kernel_ca_reduction";

// The film colour stages.
inline constexpr const char* film_profile = "kernel_velmarin_film_profile";
inline constexpr const char* film_compression = "kernel_velmarin_film_compression";
inline constexpr const char* film_print_lut = "kernel_film_print_lut";
inline constexpr const char* film_print = "kernel_film_print";
inline constexpr const char* color_head = "kernel_color_head";
inline constexpr const char* film_saturation = "kernel_film_saturation";

// The stages around the look: output blend, gate weave, expand, normalize.
inline constexpr const char* output_blend = "kernel_velmarin_output_blend";
inline constexpr const char* gate_weave = "kernel_gate_weave";
inline constexpr const char* film_expand = "kernel_film_expand";
inline constexpr const char* clut_normalize = "kernel_velmarin_clut_normalize";

// The optical stages.
inline constexpr const char* vignette = "kernel_vignette";
inline constexpr const char* film_grain_generator = "kernel_film_grain_generator";
inline constexpr const char* film_grain_resampler = "kernel_film_grain_resampler";
inline constexpr const char* scan_grain = "kernel_scan_grain";
inline constexpr const char* halation_mask = "kernel_halation_mask";
inline constexpr const char* halation_contrast = "kernel_halation_contrast";
inline constexpr const char* halation_pairs = "kernel_halation_pairs";
inline constexpr const char* halation_layer = "kernel_halation_layer";
// The glow strings are camelCase while their constants are snake_case, so the library name must be
// read from the string and never rebuilt from the identifier.
inline constexpr const char* glow_upper_threshold = "kernel_glowUpperThreshold";
inline constexpr const char* glow_reversed_edges = "kernel_glowReveresedEdges";
inline constexpr const char* glow_brightness = "kernel_glowBrightness";
inline constexpr const char* glow_blend_inverse_mask = "kernel_glowBlendInverseMask";
inline constexpr const char* glow_mask_blender = "kernel_glowMaskBlender";
inline constexpr const char* glow_pairs = "kernel_glowPairs";
inline constexpr const char* glow_blender = "kernel_glowBlender";
inline constexpr const char* halation_bloom_mixer = "kernel_halation_bloom_mixer";

// The film gate: its assembly from pieces and strips, and its overlays.
inline constexpr const char* overscan_assemble = "kernel_velmarin_overscan";
inline constexpr const char* overscan_overlay = "kernel_velmarin_overscan_overlay";
inline constexpr const char* viewport_overlay = "kernel_velmarin_viewport_overlay";

// The film damage sprites, by the number of sprites a launch draws (1 to 6).
inline constexpr std::array patch_overlay = {"kernel_velmarin_patch01_overlay", "kernel_velmarin_patch02_overlay",
                                             "kernel_velmarin_patch03_overlay", "kernel_velmarin_patch04_overlay",
                                             "kernel_velmarin_patch05_overlay", "kernel_velmarin_patch06_overlay"};

// The colour-checker chart, drawn from a table of L*a*b* patches.
inline constexpr const char* color_checker = "kernel_color_checker";

// The exposure monitors and the image overlay of their legends.
inline constexpr const char* overlay_image = "kernel_overlay_image";
// Another camelCase string behind a snake_case constant.
inline constexpr const char* false_color = "kernel_falseColor";
inline constexpr const char* clipping_colors = "kernel_clipping_colors";

// The filters: channel planes, convolutions, line morphology and edges.
inline constexpr const char* image_to_one_channel = "image_to_one_channel";
// These four are the split and join kernels of channel_kernels.h and carry no kernel_ prefix:
// image_to_one_channel writes one component of a texture into a float plane, one_channel_to_image
// writes a plane back into one component, and image_to_channels and channels_to_image handle up to
// four planes in one launch.
inline constexpr const char* one_channel_to_image = "one_channel_to_image";
inline constexpr const char* image_to_channels = "image_to_channels";
inline constexpr const char* channels_to_image = "channels_to_image";
inline constexpr const char* convolve_horizontal = "kernel_convolve_horizontal";
inline constexpr const char* convolve_vertical = "kernel_convolve_vertical";
// Declared among the filters but listed in unlaunched and absent from launched, so no host code
// launches it yet.
inline constexpr const char* convolve2_line = "kernel_convolve2_line";
inline constexpr const char* texture_to_lines = "kernel_texture_to_lines";
inline constexpr const char* texture_to_blur_lines = "kernel_texture_to_blur_lines";
inline constexpr const char* lines_to_blur_lines = "kernel_lines_to_blur_lines";
inline constexpr const char* convolve2_lines = "kernel_convolve2_lines";
inline constexpr const char* convolve2_lines_to_texture = "kernel_convolve2_lines_to_texture";
inline constexpr const char* dilate = "kernel_dilate";
inline constexpr const char* erode = "kernel_erode";
inline constexpr const char* dilate_lines = "kernel_dilate_lines";
inline constexpr const char* dilate_lines_to_texture = "kernel_dilate_lines_to_texture";
inline constexpr const char* erode_lines = "kernel_erode_lines";
inline constexpr const char* erode_lines_to_texture = "kernel_erode_lines_to_texture";
inline constexpr const char* saturation_average = "kernel_saturation_average";
inline constexpr const char* rgb_to_lab = "kernel_rgb_to_lab";
inline constexpr const char* derivative_edges = "kernel_derivative_edges";

// Deduced as std::array<const char*, N>, with N the number of entries. The entries are the
// constants' own pointer values, so an entry compares equal to its constant by pointer as well as
// by content. The family members are written out by index, so a mode added to resample or a
// seventh patch_overlay name stays out of this list until it is also written here.
inline constexpr std::array launched = {crop,
                                        flip,
                                        rotate90,
                                        pass,
                                        resample[0],
                                        resample[1],
                                        resample[2],
                                        resample[3],
                                        bicubic_rows,
                                        bicubic_columns,
                                        buffer_to_texture,
                                        texture_to_buffer,
                                        blend,
                                        transformation,
                                        warp,
                                        make_1d_lut,
                                        make_2d_lut,
                                        make_3d_lut,
                                        resample_1d_lut_to_1d_lut,
                                        convert_1d_lut_to_2d_lut,
                                        convert_1d_lut_to_3d_lut,
                                        convert_2d_lut_to_1d_lut,
                                        resample_2d_lut_to_2d_lut,
                                        convert_2d_lut_to_3d_lut,
                                        convert_3d_lut_to_1d_lut,
                                        convert_3d_lut_to_2d_lut,
                                        resample_3d_lut_to_3d_lut,
                                        stream_transform,
                                        source_boost,
                                        camera_profile,
                                        white_balance,
                                        ca_reduction_overlay,
                                        ca_reduction,
                                        film_profile,
                                        film_compression,
                                        film_print_lut,
                                        film_print,
                                        color_head,
                                        film_saturation,
                                        output_blend,
                                        gate_weave,
                                        film_expand,
                                        clut_normalize,
                                        vignette,
                                        film_grain_generator,
                                        film_grain_resampler,
                                        scan_grain,
                                        halation_mask,
                                        halation_contrast,
                                        halation_pairs,
                                        halation_layer,
                                        glow_upper_threshold,
                                        glow_reversed_edges,
                                        glow_brightness,
                                        glow_blend_inverse_mask,
                                        glow_mask_blender,
                                        glow_pairs,
                                        glow_blender,
                                        halation_bloom_mixer,
                                        overscan_assemble,
                                        overscan_overlay,
                                        viewport_overlay,
                                        color_checker,
                                        overlay_image,
                                        false_color,
                                        clipping_colors,
                                        image_to_one_channel,
                                        one_channel_to_image,
                                        image_to_channels,
                                        channels_to_image,
                                        convolve_horizontal,
                                        convolve_vertical,
                                        texture_to_lines,
                                        texture_to_blur_lines,
                                        lines_to_blur_lines,
                                        convolve2_lines,
                                        convolve2_lines_to_texture,
                                        dilate,
                                        erode,
                                        dilate_lines,
                                        dilate_lines_to_texture,
                                        erode_lines,
                                        erode_lines_to_texture,
                                        saturation_average,
                                        rgb_to_lab,
                                        derivative_edges,
                                        patch_overlay[0],
                                        patch_overlay[1],
                                        patch_overlay[2],
                                        patch_overlay[3],
                                        patch_overlay[4],
                                        patch_overlay[5]};

// Built into both libraries and run only by their tests: the chroma of a
// second picture on the source's lightness, one cube mixed in by an impact,
// the fast blur's pass on textures (FastBlur runs it on lines), a running-sum
// box blur of planes along each axis, a plane copy, a test pattern of cells,
// a grey ramp and an exposure band mask.
inline constexpr const char* saturation_mix = "kernel_saturation_mix";
// Like every name in this group, it is listed only in unlaunched.
inline constexpr const char* color_deep_transform = "kernel_color_deep_transform";
// These two end in _kernel and have no kernel_ prefix, unlike most names in the file.
inline constexpr const char* box_blur_horizontal = "box_blur_horizontal_kernel";
inline constexpr const char* box_blur_vertical = "box_blur_vertical_kernel";
// As channel_kernels.h shows, this entry copies one w by h float plane to another, element by
// element, with one work item per element; it exchanges no channels.
inline constexpr const char* swap_channels = "swap_channels_kernel";
inline constexpr const char* grid = "kernel_grid";
inline constexpr const char* gradient = "kernel_gradient";
inline constexpr const char* exposure_threshold_mask = "kernel_exposure_threshold_mask";

// Together with launched it holds each constant of the file exactly once: no name appears in both
// lists, and none is missing from both.
inline constexpr std::array unlaunched = {saturation_mix,      color_deep_transform, convolve2_line,
                                          box_blur_horizontal, box_blur_vertical,    swap_channels,
                                          grid,                gradient,             exposure_threshold_mask};

}  // namespace velmarin::kernel_names
