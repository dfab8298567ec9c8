#pragma once
// The OFX bundle the running plug-in was loaded from.

#include <filesystem>
#include <string>

namespace velmarin {

// The bundle folder of a module at <bundle>/Contents/<platform>/<name>.ofx:
// three levels above it, made absolute and normalised (the loader keeps the
// path the host opened the module with, which may be relative). Empty for a
// path that is no .ofx module inside a bundle's Contents folder.
std::filesystem::path bundle_folder_of_module(const std::filesystem::path& module_path);

// The bundle folder of the binary that holds this code, found from the loaded
// module. Empty when the binary does not lie in a bundle (a test executable,
// say); callers then use the installed location.
std::filesystem::path get_module_bundle_path();

}  // namespace velmarin
