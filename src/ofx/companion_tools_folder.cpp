// Alone in its file on purpose: see companion_tools_folder in companion_tools.h.

#include "velmarin/ofx/companion_tools.h"
#include "velmarin/ofx/deliverable.h"

namespace velmarin::ofx {

std::string companion_tools_folder() { return get_installation_path() + "/Contents/apps"; }

}  // namespace velmarin::ofx
