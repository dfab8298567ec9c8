#include "velmarin/ofx/host_settings.h"

#include <string_view>

#include "velmarin/states/constants.h"

namespace velmarin::ofx {

namespace {

// This host offers its own camera decoding, so the camera stream is not listed.
constexpr std::string_view kNoCameraStreamHost = "davinciresolve";
static_assert(kNoCameraStreamHost.size() == kHostNameLength);

// The overlay images are flipped vertically for every host.
constexpr int kFalseColorsOverlayType = 1000;

}  // namespace

std::string normalize_host_name(const std::string& host_name) {
  std::string name = host_name;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  name.resize(kHostNameLength, '\0');
  return name;
}

void apply_host_settings(const std::string& host_name) {
  set_host_type(0);
  if (normalize_host_name(host_name) == kNoCameraStreamHost) {
    set_camera_stream_enabled(false);
  }
  set_false_colors_overlay_type(kFalseColorsOverlayType);
  set_extra_streams_enabled(true);
}

}  // namespace velmarin::ofx
