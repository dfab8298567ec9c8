// ofx-host: the project's command-line OFX host and test harness.

#include <charconv>
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands.h"
#include "image_file.h"
#include "plugin_path.h"

namespace {

using namespace velmarin::ofxhost;

// The fixed part of the help text; usage() appends the input formats and the frame limits.
constexpr const char* kUsage =
    "usage:\n"
    "  ofx-host list [--host-name NAME]\n"
    "  ofx-host describe BUNDLE [--json] [HOST OPTIONS]\n"
    "  ofx-host render BUNDLE --input IN --output OUT [--set NAME=VALUE]... [--edit NAME=VALUE]...\n"
    "                  [--press BUTTON]... [--opencl | --cpu] [--window WxH] [--repeat N]\n"
    "                  [--thumbnail 0|1|absent] [--time T] [--no-keyframe-functions] [HOST OPTIONS]\n"
    "  ofx-host --help\n"
    "list prints the plug-ins found below the folders of OFX_PLUGIN_PATH (colon-separated), then below\n"
    "/usr/OFX/Plugins, one line each: bundle, identifier, version, label (tab-separated).\n"
    "BUNDLE is a bundle folder, or a plug-in identifier looked for as list does.\n"
    "--set values are restored before the instance is created, as from a saved project;\n"
    "--edit and --press are user actions on the instance, in the order given.\n"
    "--no-keyframe-functions: the host answers its key functions (count, find, delete) with a missing feature.\n"
    "HOST OPTIONS: [--host-name NAME] [--lack-property NAME]... [--no-string-choices]\n"
    "              [--message-suite offered|refused|absent]\n"
    "--no-string-choices: the host lacks OFX 1.5 string-choice parameters and refuses to define one.\n"
    "--message-suite: the host shows messages (offered), answers them with a missing feature (refused),\n"
    "or offers no message suite (absent).\n"
    "OUT is written (replaced whole) only when the render succeeds; the exit status is then 0.\n"
    "Every host message is printed as TYPE|id|text.\n";

// What IN may be, as the readers take it, and the largest frame from their
// own limits.
std::string usage() {
  // The limits are formatted from kLargestSide and kLargestPixels, so the help text follows any
  // change to them.
  return std::string(kUsage) +
         "IN is read by its content: PNG of any kind; TIFF in grey or RGB, alpha optional, of 8 or 16-bit\n"
         "integers or 32-bit floats, and palette, 1, 2 and 4-bit grey, CMYK, YCbCr or CIE Lab TIFF as 8-bit\n"
         "colour; OpenEXR with R, G, B or Y (with or without chroma) and optional A channels of half or 32-bit\n"
         "floats; PFM. The largest frame is " +
         std::to_string(kLargestSide) + " pixels a side and " + std::to_string(kLargestPixels) +
         " pixels in all.\n"
         "OUT is written by its extension: .png .tif .tiff .exr .pfm.\n";
}

bool is_help(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Thrown to leave argument parsing when help is asked; main prints usage() to standard output and
// returns 0.
class HelpAsked {};

// An argument error: main prints its message, then the usage text, to standard error and returns
// 2.
class Usage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the whole text with std::from_chars, so leading spaces, a leading plus sign and trailing
// characters are refused: "12" gives 12, while "12px" and "" throw Usage naming what.
template <class T>
T parse(std::string_view text, const char* what) {
  T value{};
  const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || rest != text.data() + text.size() || text.empty()) {
    throw Usage(std::string("bad ") + what + ": " + std::string(text));
  }
  return value;
}

// Splits at the first '=', so the value may hold further '=' signs or be empty: "a=b=c" gives name
// "a" and value "b=c", while "=x" and "x" throw.
std::pair<std::string, std::string> name_value(const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) throw Usage("expected NAME=VALUE, got " + text);
  return {text.substr(0, equals), text.substr(equals + 1)};
}

// Dispatches on args[0]: list takes only --host-name, while describe and render take the bundle as
// args[1] and their options from args[2] on, each falling back to the common host options.
int run(const std::vector<std::string>& args) {
  // Where a command or a bundle is expected, and in place of any option.
  if ((!args.empty() && is_help(args[0])) || (args.size() > 1 && is_help(args[1]))) throw HelpAsked();
  // list is handled before the two-argument minimum, as it takes no bundle.
  if (!args.empty() && args[0] == "list") {
    ListCommand list;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--host-name") {
        if (i + 1 >= args.size()) throw Usage("--host-name needs a value");
        list.common.host_name = args[++i];
      } else {
        throw Usage("unknown option " + args[i]);
      }
    }
    return run_list(list);
  }
  if (args.size() < 2) throw Usage("missing command or bundle");
  const std::string& command = args[0];
  CommonOptions common;
  // i is shared with the next and common_option lambdas, which advance it past any value they
  // consume.
  std::size_t i = 2;
  // Moves i onto the value and returns it, so the loop's ++i steps past the value; an option in
  // last place throws.
  const auto next = [&](const std::string& option) -> const std::string& {
    if (i + 1 >= args.size()) throw Usage(option + " needs a value");
    return args[++i];
  };
  // Returns true when it applied a host option and false when the option is none of them, leaving
  // the caller to try its own or throw; a help flag among the options ends parsing.
  const auto common_option = [&](const std::string& option) {
    if (is_help(option)) throw HelpAsked();
    if (option == "--host-name") {
      common.host_name = next(option);
    } else if (option == "--lack-property") {
      common.lacking_properties.insert(next(option));
    } else if (option == "--no-string-choices") {
      common.string_choices = false;
    } else if (option == "--message-suite") {
      const std::string& value = next(option);
      if (value == "offered") {
        common.message_suite = HostOptions::MessageSuite::offered;
      } else if (value == "refused") {
        common.message_suite = HostOptions::MessageSuite::refused;
      } else if (value == "absent") {
        common.message_suite = HostOptions::MessageSuite::absent;
      } else {
        throw Usage("--message-suite takes offered, refused or absent");
      }
    } else {
      return false;
    }
    return true;
  };

  if (command == "describe") {
    DescribeCommand describe;
    // resolve_plugin_argument turns a folder or an identifier into a bundle path; describe keeps
    // only the bundle.
    describe.bundle = resolve_plugin_argument(args[1]).first;
    for (; i < args.size(); ++i) {
      if (args[i] == "--json") {
        describe.json = true;
      } else if (!common_option(args[i])) {
        throw Usage("unknown option " + args[i]);
      }
    }
    // Common options are copied in after the loop, so their order among the command's own options
    // does not matter.
    describe.common = common;
    return run_describe(describe);
  }
  if (command == "render") {
    RenderCommand render;
    std::tie(render.bundle, render.identifier) = resolve_plugin_argument(args[1]);
    for (; i < args.size(); ++i) {
      const std::string& option = args[i];
      if (option == "--input") {
        render.input = next(option);
      } else if (option == "--output") {
        render.output = next(option);
      } else if (option == "--set") {
        render.saved_values.push_back(name_value(next(option)));
      } else if (option == "--edit") {
        auto [name, value] = name_value(next(option));
        // Edits and presses share one list, so they are replayed in the order given on the command
        // line.
        render.actions.push_back({ParamAction::Kind::Edit, name, value});
      } else if (option == "--press") {
        render.actions.push_back({ParamAction::Kind::Press, next(option), ""});
      } else if (option == "--opencl") {
        render.mode = RenderMode::OpenCL;
      } else if (option == "--cpu") {
        render.mode = RenderMode::Cpu;
      } else if (option == "--window") {
        const std::string& size = next(option);
        const std::size_t x = size.find('x');
        if (x == std::string::npos) throw Usage("--window needs WxH");
        // Split at the first 'x': "1920x1080" gives 1920 and 1080, while "1920x" fails on the
        // empty height.
        render.window = {parse<int>(std::string_view(size).substr(0, x), "width"),
                         parse<int>(std::string_view(size).substr(x + 1), "height")};
      } else if (option == "--repeat") {
        render.repeat = parse<int>(next(option), "repeat count");
        if (render.repeat < 1) throw Usage("--repeat needs a count of at least 1");
      } else if (option == "--thumbnail") {
        const std::string& value = next(option);
        if (value == "0" || value == "1") {
          // "absent" leaves render.thumbnail untouched.
          render.thumbnail = value == "1";
        } else if (value != "absent") {
          throw Usage("--thumbnail takes 0, 1 or absent");
        }
      } else if (option == "--time") {
        // from_chars takes "1.5" or "-2" but refuses "+1".
        render.time = parse<double>(next(option), "time");
      } else if (option == "--no-keyframe-functions") {
        render.keyframe_functions = false;
      } else if (!common_option(option)) {
        throw Usage("unknown option " + option);
      }
    }
    // Checked after the loop, so --input and --output may come in any order or position.
    if (render.input.empty() || render.output.empty()) throw Usage("render needs --input and --output");
    render.common = common;
    return run_render(render);
  }
  throw Usage("unknown command " + command);
}

}  // namespace

// Maps outcomes to exit statuses: run's own status, 0 for help, 2 with the usage text for an
// argument error, 2 without it for any other exception.
int main(int argc, char** argv) {
  // A write past the file-size limit then fails with EFBIG, which the tool
  // reports and cleans up after, instead of the signal ending it part-way.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    // argv[0] is dropped, so args[0] is the command word.
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const HelpAsked&) {
    std::cout << usage();
    return 0;
  } catch (const Usage& e) {
    std::cerr << "ofx-host: " << e.what() << '\n' << usage();
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "ofx-host: " << e.what() << '\n';
    return 2;
  }
}
