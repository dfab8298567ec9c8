// `ofx-host list`: the plug-ins a host finds, one line each.

#include <iostream>
#include <memory>

#include "commands.h"
#include "plugin.h"
#include "plugin_path.h"

namespace velmarin::ofxhost {

int run_list(const ListCommand& command) {
  bool all_loaded = true;
  for (const std::filesystem::path& path : find_bundles(plugin_search_folders())) {
    // One host per bundle, as only one host exists at a time; each bundle is
    // loaded and described as a host scanning its plug-ins does. The host
    // outlives the bundle, so that a failed bundle's messages are printed too.
    std::unique_ptr<Host> host;
    const auto print_messages = [&host] {
      for (const HostMessage& m : host->messages()) {
        std::cerr << m.type << '|' << m.id << '|' << m.text << '\n';
      }
    };
    try {
      HostOptions options = make_host_options(command.common);
      options.echo_messages = false;
      host = std::make_unique<Host>(options);
      Bundle bundle(*host, path);
      for (const auto& plugin : bundle.plugins()) {
        const auto properties = plugin->descriptor().props().snapshot();
        const auto label = properties.find(kOfxPropLabel);
        // Tab-separated: paths and labels may hold spaces.
        std::cout << path.string() << '\t' << plugin->identifier() << '\t' << plugin->ofx_plugin().pluginVersionMajor
                  << '.' << plugin->ofx_plugin().pluginVersionMinor << '\t'
                  << (label == properties.end() || label->second.strings.empty() ? "" : label->second.strings.front())
                  << '\n';
      }
      print_messages();
    } catch (const std::exception& e) {
      if (host) print_messages();
      std::cerr << "ofx-host: " << e.what() << '\n';
      all_loaded = false;
    }
  }
  return all_loaded ? 0 : 1;
}

}  // namespace velmarin::ofxhost
