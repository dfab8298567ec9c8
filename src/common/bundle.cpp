#include "velmarin/common/bundle.h"

#include <dlfcn.h>

#include <system_error>

namespace velmarin {

namespace {
// An address inside this binary, for dladdr.
const char module_anchor = 0;
}  // namespace

std::filesystem::path get_module_bundle_path() {
  Dl_info info{};
  if (dladdr(&module_anchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return {};
  std::error_code error;
  const std::filesystem::path binary = std::filesystem::absolute(info.dli_fname, error);
  if (error) return {};
  const std::filesystem::path contents = binary.parent_path().parent_path();
  if (contents.filename() != "Contents") return {};
  return contents.parent_path();
}

}  // namespace velmarin
