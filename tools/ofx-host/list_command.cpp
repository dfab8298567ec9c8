// `ofx-host list`: the plug-ins a host finds, one line each.

#include <iostream>

#include "commands.h"
#include "plugin.h"
#include "plugin_path.h"

namespace velmarin::ofxhost {

int run_list(const ListCommand& command) {
  bool all_loaded = true;
  for (const std::filesystem::path& path : find_bundles(plugin_search_folders())) {
    try {
      // One host per bundle, as only one host exists at a time; each bundle is
      // loaded and described as a host scanning its plug-ins does.
      HostOptions options;
      options.name = command.common.host_name;
      options.lacking_properties = command.common.lacking_properties;
      options.echo_messages = false;
      Host host(options);
      Bundle bundle(host, path);
      for (const auto& plugin : bundle.plugins()) {
        const auto properties = plugin->descriptor().props().snapshot();
        const auto label = properties.find(kOfxPropLabel);
        // Tab-separated: paths and labels may hold spaces.
        std::cout << path.string() << '\t' << plugin->identifier() << '\t' << plugin->ofx_plugin().pluginVersionMajor
                  << '.' << plugin->ofx_plugin().pluginVersionMinor << '\t'
                  << (label == properties.end() || label->second.strings.empty() ? "" : label->second.strings.front())
                  << '\n';
      }
      for (const HostMessage& m : host.messages()) {
        std::cerr << m.type << '|' << m.id << '|' << m.text << '\n';
      }
    } catch (const std::exception& e) {
      std::cerr << "ofx-host: " << e.what() << '\n';
      all_loaded = false;
    }
  }
  return all_loaded ? 0 : 1;
}

}  // namespace velmarin::ofxhost
