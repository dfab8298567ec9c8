#pragma once
// The process-wide settings that the factory's load action derives from the
// host: which input streams the Input group offers and how the false-colour
// overlay is drawn.

#include <string>

namespace velmarin::ofx {

// Length of the host-name prefix the settings look at.
inline constexpr std::size_t kHostNameLength = 14;

// The host's name lower-cased (ASCII) and cut or padded with NUL characters
// to exactly kHostNameLength characters.
std::string normalize_host_name(const std::string& host_name);

// Host type 0; the camera stream off when the normalised name is
// "davinciresolve" (otherwise that setting keeps its value); false-colour
// overlay type 1000; extra input streams on.
void apply_host_settings(const std::string& host_name);

}  // namespace velmarin::ofx
