/*
 * Finds the bundle folder of this plug-in module: the module must sit at
 * "<bundle>/Contents/<folder>/<name>.ofx", and any other layout gives an empty path.
 */
#include "velmarin/common/bundle.h"

#include <dlfcn.h>

#include <system_error>

namespace velmarin {

namespace {
// An address inside this binary, for dladdr.
const char module_anchor = 0;
}  // namespace

std::filesystem::path bundle_folder_of_module(const std::filesystem::path& module_path) {
  if (module_path.extension() != ".ofx") return {};
  std::error_code error;
  // Made absolute and normalised, so ".." parts resolve before the two parent steps.
  const std::filesystem::path module = std::filesystem::absolute(module_path, error).lexically_normal();
  if (error) return {};
  const std::filesystem::path contents = module.parent_path().parent_path();
  if (contents.filename() != "Contents") return {};
  return contents.parent_path();
}

std::filesystem::path get_module_bundle_path() {
  Dl_info info{};
  // dladdr on a variable of this binary names the loaded module, not the host program.
  if (dladdr(&module_anchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return {};
  return bundle_folder_of_module(info.dli_fname);
}

}  // namespace velmarin
