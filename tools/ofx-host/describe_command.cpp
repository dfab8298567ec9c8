// `ofx-host describe`: what a bundle's effects declare, as text or JSON.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "commands.h"
#include "plugin.h"

namespace velmarin::ofxhost {
namespace {

using nlohmann::ordered_json;

// Turns a pointer value into text JSON can hold: null becomes the string "null" rather than an
// address, and any other pointer prints in the platform's %p form, which fits in 32 bytes.
std::string pointer_text(void* pointer) {
  if (pointer == nullptr) return "null";
  char text[32];
  std::snprintf(text, sizeof(text), "%p", pointer);
  return text;
}

// Reads only the vector that matches p.type, so values stored under another type are not shown; a
// property with no values gives an empty array.
ordered_json values_of(const Property& p) {
  ordered_json values = ordered_json::array();
  switch (p.type) {
    case PropertyType::Int: for (int v : p.ints) values.push_back(v); break;
    case PropertyType::Double: for (double v : p.doubles) values.push_back(v); break;
    case PropertyType::String: for (const std::string& v : p.strings) values.push_back(v); break;
    case PropertyType::Pointer: for (void* v : p.pointers) values.push_back(pointer_text(v)); break;
  }
  return values;
}

// Every property with all its values, always as an array.
ordered_json properties_json(const PropertyStore& store) {
  ordered_json json = ordered_json::object();
  // Works on a snapshot of the store rather than the live store, and each entry keeps all its
  // values even when there is only one.
  for (const auto& [name, property] : store.snapshot()) {
    json[name] = values_of(property);
  }
  return json;
}

// A property's value in its natural shape: a scalar for one value, an array
// for several, null when absent.
ordered_json natural(const std::map<std::string, Property>& props, const char* name) {
  // For example, a label holding the single string "Gain" gives "Gain", a Double2D default of {0,
  // 0} gives [0,0], and a property defined with no values gives [], since only a size of exactly
  // one is unwrapped.
  auto found = props.find(name);
  if (found == props.end()) return nullptr;
  ordered_json values = values_of(found->second);
  if (values.size() == 1) return values.front();
  return values;
}

// Null unless the property exists as an Int with at least one value; the first int is read as a
// boolean, so 2 gives true. A null flag is later dropped from the output.
ordered_json flag(const std::map<std::string, Property>& props, const char* name) {
  auto found = props.find(name);
  if (found == props.end() || found->second.type != PropertyType::Int || found->second.ints.empty()) return nullptr;
  return found->second.ints.front() != 0;
}

ordered_json param_json(const HostParam& param) {
  // One snapshot serves every field below, so all of them describe the same state; a field the
  // parameter lacks stays in the JSON as null, unlike the flags.
  const auto props = param.props.snapshot();
  ordered_json json;
  json["name"] = param.name;
  json["type"] = param.type;
  json["label"] = natural(props, kOfxPropLabel);
  json["shortLabel"] = natural(props, kOfxPropShortLabel);
  json["longLabel"] = natural(props, kOfxPropLongLabel);
  json["hint"] = natural(props, kOfxParamPropHint);
  json["parent"] = natural(props, kOfxParamPropParent);
  json["default"] = natural(props, kOfxParamPropDefault);
  json["min"] = natural(props, kOfxParamPropMin);
  json["max"] = natural(props, kOfxParamPropMax);
  json["displayMin"] = natural(props, kOfxParamPropDisplayMin);
  json["displayMax"] = natural(props, kOfxParamPropDisplayMax);
  json["increment"] = natural(props, kOfxParamPropIncrement);
  json["digits"] = natural(props, kOfxParamPropDigits);
  json["doubleType"] = natural(props, kOfxParamPropDoubleType);
  // Only parameters that carry kOfxParamPropChoiceOption get "options"; the descriptor defaults
  // give it to both Choice and StrChoice.
  if (auto options = props.find(kOfxParamPropChoiceOption); options != props.end()) {
    auto enums = props.find(kOfxParamPropChoiceEnum);
    ordered_json list = ordered_json::array();
    for (std::size_t i = 0; i < options->second.strings.size(); ++i) {
      ordered_json option;
      // A string choice's id is its enum string; a choice's is its index.
      if (enums != props.end() && i < enums->second.strings.size()) {
        option["id"] = enums->second.strings[i];
      } else {
        option["id"] = i;
      }
      option["text"] = options->second.strings[i];
      list.push_back(option);
    }
    json["options"] = list;
  }
  // Only pages start with kOfxParamPropPageChild, so other parameters have no "children" unless
  // the plug-in set that property.
  if (auto children = props.find(kOfxParamPropPageChild); children != props.end()) {
    json["children"] = values_of(children->second);
  }
  ordered_json flags;
  flags["animates"] = flag(props, kOfxParamPropAnimates);
  flags["persistent"] = flag(props, kOfxParamPropPersistant);
  flags["evaluateOnChange"] = flag(props, kOfxParamPropEvaluateOnChange);
  flags["secret"] = flag(props, kOfxParamPropSecret);
  flags["enabled"] = flag(props, kOfxParamPropEnabled);
  flags["canUndo"] = flag(props, kOfxParamPropCanUndo);
  flags["open"] = flag(props, kOfxParamPropGroupOpen);
  flags["useHostOverlayHandle"] = flag(props, kOfxParamPropUseHostOverlayHandle);
  // Only the flags this kind of parameter has.
  for (auto it = flags.begin(); it != flags.end();) {
    it = it->is_null() ? flags.erase(it) : std::next(it);
  }
  json["flags"] = flags;
  // The full raw property dump is kept next to the chosen fields, so nothing the plug-in set is
  // lost.
  json["properties"] = properties_json(param.props);
  return json;
}

// Every plug-in the bundle offers is listed with its supported flag, but only the plug-ins in
// bundle.plugins() are described in detail.
ordered_json bundle_json(Bundle& bundle) {
  ordered_json json;
  json["binary"] = bundle.binary_path().string();
  ordered_json offered = ordered_json::array();
  for (const OfferedPlugin& o : bundle.offered()) {
    offered.push_back({{"identifier", o.identifier},
                       {"api", o.api},
                       {"apiVersion", o.api_version},
                       {"version", {o.version_major, o.version_minor}},
                       {"supported", o.supported}});
  }
  json["offered"] = offered;
  ordered_json plugins = ordered_json::array();
  for (const auto& plugin : bundle.plugins()) {
    EffectObject& described = plugin->context_descriptor();
    ordered_json p;
    p["identifier"] = plugin->identifier();
    p["version"] = {plugin->ofx_plugin().pluginVersionMajor, plugin->ofx_plugin().pluginVersionMinor};
    // The context is always reported as filter, whatever the descriptor holds.
    p["context"] = kOfxImageEffectContextFilter;
    p["properties"] = properties_json(described.props());
    ordered_json clips = ordered_json::array();
    for (const auto& clip : described.clips()) {
      clips.push_back({{"name", clip->name}, {"properties", properties_json(clip->props)}});
    }
    p["clips"] = clips;
    ordered_json params = ordered_json::array();
    for (const auto& param : described.params().params) {
      params.push_back(param_json(*param));
    }
    p["parameters"] = params;
    plugins.push_back(p);
  }
  json["plugins"] = plugins;
  return json;
}

// Null shows as "-"; anything else prints as compact JSON, so strings keep their quotes.
std::string compact(const ordered_json& value) { return value.is_null() ? std::string("-") : value.dump(); }

// Reads back the JSON from bundle_json, so the text and JSON views come from the same data; the
// offered list and several parameter fields, such as shortLabel and displayMin, appear only in the
// JSON.
void print_text(std::ostream& out, const ordered_json& json) {
  out << "binary " << json["binary"].get<std::string>() << '\n';
  for (const auto& plugin : json["plugins"]) {
    out << "plug-in " << plugin["identifier"].get<std::string>() << ' ' << plugin["version"].dump() << '\n';
    out << "  properties\n";
    for (const auto& [name, values] : plugin["properties"].items()) {
      out << "    " << name << " = " << values.dump() << '\n';
    }
    out << "  clips\n";
    for (const auto& clip : plugin["clips"]) {
      out << "    " << clip["name"].get<std::string>() << ' ' << clip["properties"].dump() << '\n';
    }
    out << "  parameters\n";
    for (const auto& param : plugin["parameters"]) {
      out << "    " << param["name"].get<std::string>() << " (" << param["type"].get<std::string>() << ")"
          << " label=" << compact(param["label"]) << " parent=" << compact(param["parent"])
          << " default=" << compact(param["default"]) << " range=" << compact(param["min"]) << ".."
          << compact(param["max"]) << " hint=" << compact(param["hint"]) << '\n';
      if (param.contains("options")) {
        for (const auto& option : param["options"]) {
          out << "      option " << option["id"].dump() << " " << option["text"].dump() << '\n';
        }
      }
      out << "      flags " << param["flags"].dump() << '\n';
    }
  }
}

// One line per message on standard error, as type|id|text.
void print_messages(const Host& host) {
  for (const HostMessage& m : host.messages()) {
    std::cerr << m.type << '|' << m.id << '|' << m.text << '\n';
  }
}

}  // namespace

int run_describe(const DescribeCommand& command) {
  // Outlives the bundle, so that the messages of a describe that failed are printed too.
  std::unique_ptr<Host> host;
  try {
    HostOptions options = make_host_options(command.common);
    // Standard output carries the description alone; messages go to standard error.
    options.echo_messages = false;
    host = std::make_unique<Host>(options);
    // The bundle loads and describes its plug-ins through the host; any exception it throws ends
    // in the catch below with exit code 2.
    Bundle bundle(*host, command.bundle);
    if (bundle.plugins().empty()) {
      std::cerr << "ofx-host: " << command.bundle.string() << " offers no image-effect plug-in this host can use\n";
      return 2;
    }
    // The JSON is built before the messages are printed, so messages raised while describing are
    // included.
    const ordered_json json = bundle_json(bundle);
    print_messages(*host);
    if (command.json) {
      std::cout << json.dump(2) << '\n';
    } else {
      print_text(std::cout, json);
    }
    // A plug-in error message gives 1 even though the description has already been printed.
    return host->has_error_message() ? 1 : 0;
  } catch (const std::exception& e) {
    if (host) print_messages(*host);
    std::cerr << "ofx-host: " << e.what() << '\n';
    return 2;
  }
}

}  // namespace velmarin::ofxhost
