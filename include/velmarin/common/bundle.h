#pragma once
// The OFX bundle the running plug-in was loaded from.

#include <filesystem>

namespace velmarin {

// The bundle folder of the binary that holds this code, found from the loaded
// module: three levels above <bundle>/Contents/<platform>/<name>.ofx. Empty
// when the binary does not lie in a bundle's Contents folder (a test
// executable, say); callers then use the installed location.
std::filesystem::path get_module_bundle_path();

}  // namespace velmarin
