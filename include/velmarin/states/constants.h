#pragma once
// Constants shared by the whole plug-in rather than owned by one tool, and the
// process-wide settings that the factory's load action writes and the
// input-stream list and the false-colour stage read.

#include <array>
#include <vector>

#include "velmarin/math/vectors.h"

namespace velmarin {

// Choice tables: an id list and a label list of the same length and order. A
// tool group describes its choice with the labels and writes the id at the
// chosen position.
inline constexpr std::array<int, 2> expand_color_mode_ids = {0, 1};
inline constexpr std::array<const char*, 2> expand_color_mode_labels = {"Normal", "Luma"};
inline constexpr std::array<int, 3> perforation_mode_ids = {0, 1, 2};
inline constexpr std::array<const char*, 3> perforation_mode_labels = {"Negative", "Positive", "OFF"};
inline constexpr std::array<int, 2> film_orientation_ids = {0, 1};
inline constexpr std::array<const char*, 2> film_orientation_labels = {"Vertical", "Horizontal"};
inline constexpr std::array<int, 2> lut_size_ids = {0, 1};
inline constexpr std::array<const char*, 2> lut_size_labels = {"Small (17x17x17)", "Normal (33x33x33)"};
// A chart's position in this list is its id; projects store the chart by its
// option id, the same position of color_chart_option_ids.
inline constexpr std::array<const char*, 3> color_chart_labels = {"SG140, R0 (Trelm Lab)", "SG96, R0 (Trelm Lab)",
                                                                   "CC24 Passport"};
inline constexpr std::array<const char*, 3> color_chart_option_ids = {"sg140", "sg96", "cc24"};

// The reference charts, in the order of color_chart_labels: one CIE L*a*b*
// colour per patch (x L*, y a*, z b*), row 0 first, column 0 first in a row.
// Their rows concatenated are the colour map of kernel_color_checker.
extern const std::vector<std::vector<math::float3>> color_checker_sg140;  // 10 rows of 14
extern const std::vector<std::vector<math::float3>> color_checker_sg96;   // 8 rows of 12
extern const std::vector<std::vector<math::float3>> color_checker_cc24;   // 4 rows of 6

// First option of a preset selector: the user sets the parameters by hand.
inline constexpr const char* custom_preset_id = "custom";
inline constexpr const char* custom_preset_label = "Custom";

// The film profile the film profile group selects when none is selected.
inline constexpr const char* default_film_profile_id = "kodak-vision3-250d";

// Zone colours of the false-colour overlay, zone 0 first (red, green, blue in x, y, z).
extern const std::array<math::float3, 16> false_color_palette;

// The palette flattened zone by zone, each zone as red, green, blue: 48 floats.
std::vector<float> false_color_palette_values();

// Process-wide settings. Written once per load on the host's thread, read by
// render threads without a lock: setters store relaxed, getters load
// sequentially consistent.

// Whether the input-stream list offers the camera stream. Initially true.
void set_camera_stream_enabled(bool enabled);
bool get_camera_stream_enabled();

// Whether the input-stream list offers the streams of the built-in LUT pairs. Initially false.
void set_extra_streams_enabled(bool enabled);
bool get_extra_streams_enabled();

// Host kind; selects the input-stream list. Initially 0.
void set_host_type(int type);
int get_host_type();

// Orientation of the false-colour overlay images (999 flips them horizontally,
// 1000 vertically). Initially 0.
void set_false_colors_overlay_type(int type);
int get_false_colors_overlay_type();

}  // namespace velmarin
