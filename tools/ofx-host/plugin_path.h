#pragma once
// Finding plug-ins as hosts do: the bundles below the folders of
// OFX_PLUGIN_PATH (colon-separated, first to last), then below
// /usr/OFX/Plugins, and the bundle that offers a plug-in identifier.
//
//   for (const auto& bundle : find_bundles(plugin_search_folders())) ...
//   const auto [bundle, identifier] = resolve_plugin_argument("org.example.effect");

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velmarin::ofxhost {

inline constexpr const char* kStandardPluginFolder = "/usr/OFX/Plugins";

// The folders of the OFX_PLUGIN_PATH value given (empty entries skipped), then
// the standard folder.
std::vector<std::filesystem::path> plugin_search_folders(const char* plugin_path);
// The same for this process's environment.
std::vector<std::filesystem::path> plugin_search_folders();

// Every "*.ofx.bundle" folder below the folders, searched recursively, in
// search order and by name within a folder. A bundle is not searched inside;
// names beginning with '@' are skipped; a bundle reached twice (a folder named
// twice, or nested in another one searched) is listed once, where first found.
std::vector<std::filesystem::path> find_bundles(const std::vector<std::filesystem::path>& folders);

// Whether a command-line argument names a plug-in identifier rather than a
// bundle folder: bundle folders contain a '/' or end in ".bundle".
bool names_identifier(const std::string& argument);

// The bundle of a describe or render argument, and the identifier asked for
// (empty when the argument is a bundle folder). An identifier is looked for in
// the bundles of plugin_search_folders(), without sending any action: the
// highest version wins, then the first found (the others of that version are
// named on standard error). Throws HostError when no bundle offers it.
std::pair<std::filesystem::path, std::string> resolve_plugin_argument(const std::string& argument);

}  // namespace velmarin::ofxhost
