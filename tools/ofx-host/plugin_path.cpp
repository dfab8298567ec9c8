#include "plugin_path.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

#include "host.h"
#include "plugin.h"

namespace velmarin::ofxhost {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBundleSuffix = ".ofx.bundle";

// Folders are listed with their errors ignored: an unreadable folder holds
// nothing a host could load, and the search goes on.
void collect_bundles(const fs::path& folder, std::set<fs::path>& seen, std::vector<fs::path>& found) {
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  std::ranges::sort(entries);
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (name.starts_with('@') || !fs::is_directory(entry, error)) continue;
    if (name.ends_with(kBundleSuffix)) {
      if (seen.insert(fs::weakly_canonical(entry, error)).second) found.push_back(entry);
    } else if (!fs::is_symlink(entry, error)) {
      // Links to folders are not followed: a link back up would never end.
      collect_bundles(entry, seen, found);
    }
  }
}

}  // namespace

std::vector<fs::path> plugin_search_folders(const char* plugin_path) {
  std::vector<fs::path> folders;
  if (plugin_path != nullptr) {
    std::string_view rest = plugin_path;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) folders.emplace_back(folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  folders.emplace_back(kStandardPluginFolder);
  return folders;
}

std::vector<fs::path> plugin_search_folders() { return plugin_search_folders(std::getenv("OFX_PLUGIN_PATH")); }

std::vector<fs::path> find_bundles(const std::vector<fs::path>& folders) {
  std::set<fs::path> seen;
  std::vector<fs::path> found;
  for (const fs::path& folder : folders) collect_bundles(folder, seen, found);
  return found;
}

bool names_identifier(const std::string& argument) {
  return argument.find('/') == std::string::npos && !argument.ends_with(".bundle");
}

std::pair<fs::path, std::string> resolve_plugin_argument(const std::string& argument) {
  if (!names_identifier(argument)) return {argument, ""};
  fs::path best;
  std::tuple<unsigned int, unsigned int> best_version{};
  // Bundles that offer the best version too, passed over for the first found.
  std::vector<fs::path> passed_over;
  for (const fs::path& bundle : find_bundles(plugin_search_folders())) {
    try {
      HostOptions options;
      options.echo_messages = false;
      Host host(options);
      const Bundle offers(host, bundle, false);
      for (const OfferedPlugin& offered : offers.offered()) {
        if (!offered.supported || offered.identifier != argument) continue;
        const std::tuple version{offered.version_major, offered.version_minor};
        if (best.empty() || version > best_version) {
          best = bundle;
          best_version = version;
          passed_over.clear();
        } else if (version == best_version && bundle != best) {
          passed_over.push_back(bundle);
        }
      }
    } catch (const HostError&) {
      // A bundle that cannot be loaded offers nothing; `list` names it.
    }
  }
  if (best.empty()) {
    throw HostError("no bundle in OFX_PLUGIN_PATH or " + std::string(kStandardPluginFolder) +
                    " offers the plug-in " + argument);
  }
  // Two deliverables of one plug-in (the OpenCL and the CUDA bundle) offer the
  // same identifier and version: say which one is used.
  for (const fs::path& other : passed_over) {
    std::cerr << "ofx-host: " << other.string() << " also offers " << argument << "; using " << best.string() << '\n';
  }
  return {best, argument};
}

}  // namespace velmarin::ofxhost
