/*
 * Holds a sixteen-entry RGB palette and four process-wide switches. Each switch is an atomic with
 * a setter and a getter. The palette is exposed both as float3 entries and, through
 * false_color_palette_values, as a flat float list.
 */
#include "velmarin/states/constants.h"

#include <atomic>

namespace velmarin {

const std::array<math::float3, 16> false_color_palette = {{
    {0.28f, 0.16f, 0.31f},
    {0.16f, 0.36f, 0.53f},
    {0.22f, 0.48f, 0.61f},
    {0.3f, 0.59f, 0.65f},
    {0.42f, 0.6f, 0.63f},
    {0.51f, 0.55f, 0.48f},
    {0.48f, 0.7f, 0.35f},
    {0.59f, 0.64f, 0.59f},
    {0.84f, 0.53f, 0.5f},
    {0.87f, 0.66f, 0.64f},
    {0.85f, 0.86f, 0.78f},
    {0.95f, 0.93f, 0.52f},
    {1.0f, 0.97f, 0.33f},
    {0.95f, 0.65f, 0.23f},
    {0.93f, 0.27f, 0.18f},
    {0.8f, 0.1f, 0.05f},
}};

// Entry k fills indices 3k to 3k+2 in component order, so the sixteen entries give 48 floats. The
// reserve call sizes the vector once before the loop.
std::vector<float> false_color_palette_values() {
  std::vector<float> values;
  values.reserve(false_color_palette.size() * 3);
  for (const math::float3& zone : false_color_palette) values.insert(values.end(), zone.begin(), zone.end());
  return values;
}

namespace {
// Constant-initialised, so they hold their initial values before any other
// static initialiser can read them.
std::atomic<bool> camera_stream_enabled{true};
std::atomic<bool> extra_streams_enabled{false};
std::atomic<int> host_type{0};
std::atomic<int> false_colors_overlay_type{0};
}  // namespace

// The relaxed store orders only this flag, so it must not be used to publish other data to a
// reader. The same holds for every setter below.
void set_camera_stream_enabled(bool enabled) { camera_stream_enabled.store(enabled, std::memory_order_relaxed); }
bool get_camera_stream_enabled() { return camera_stream_enabled.load(); }

void set_extra_streams_enabled(bool enabled) { extra_streams_enabled.store(enabled, std::memory_order_relaxed); }
bool get_extra_streams_enabled() { return extra_streams_enabled.load(); }

void set_host_type(int type) { host_type.store(type, std::memory_order_relaxed); }
int get_host_type() { return host_type.load(); }

void set_false_colors_overlay_type(int type) { false_colors_overlay_type.store(type, std::memory_order_relaxed); }
int get_false_colors_overlay_type() { return false_colors_overlay_type.load(); }

}  // namespace velmarin
