#pragma once
// The commands of the ofx-host tool. Each returns the process exit code:
// 0 success, 1 an error message or a failed action of the plug-in, 2 a usage,
// file or host error (reported on standard error). A render writes its output
// file only on success.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace velmarin::ofxhost {

struct CommonOptions {
  std::string host_name = "velmarin.ofx-host";
  std::set<std::string> lacking_properties;
  bool string_choices = true;
  HostOptions::MessageSuite message_suite = HostOptions::MessageSuite::offered;
};

// The host these options ask for; the command adds what is its own.
inline HostOptions make_host_options(const CommonOptions& common) {
  HostOptions options;
  options.name = common.host_name;
  options.lacking_properties = common.lacking_properties;
  options.string_choices = common.string_choices;
  options.message_suite = common.message_suite;
  return options;
}

// The bundles found where hosts look (plugin_path.h), one line per plug-in.
struct ListCommand {
  CommonOptions common;
};

struct DescribeCommand {
  std::filesystem::path bundle;
  bool json = false;
  CommonOptions common;
};

enum class RenderMode { Automatic, OpenCL, Cpu };

// What the user does to the instance once it exists, in command-line order.
struct ParamAction {
  enum class Kind { Edit, Press } kind;
  std::string name;
  std::string value;
};

struct RenderCommand {
  std::filesystem::path bundle;
  // The plug-in of the bundle to render; its first one when empty.
  std::string identifier;
  std::filesystem::path input;
  std::filesystem::path output;
  // --set: restored before the instance is created, as from a saved project.
  std::vector<std::pair<std::string, std::string>> saved_values;
  std::vector<ParamAction> actions;
  RenderMode mode = RenderMode::Automatic;
  std::optional<std::pair<int, int>> window;
  int repeat = 1;
  std::optional<bool> thumbnail;
  double time = 0.0;
  // False: the host answers its key functions with kOfxStatErrMissingHostFeature.
  bool keyframe_functions = true;
  CommonOptions common;
};

int run_list(const ListCommand& command);
int run_describe(const DescribeCommand& command);
int run_render(const RenderCommand& command);

}  // namespace velmarin::ofxhost
