#include "velmarin/common/files.h"

#include <unistd.h>

#include <filesystem>

#include "velmarin/common/format.h"

namespace velmarin {

namespace {
int to_access_bits(int mode) {
  int bits = F_OK;
  if (mode & 4) bits |= R_OK;
  if (mode & 2) bits |= W_OK;
  if (mode & 1) bits |= X_OK;
  return bits;
}
}  // namespace

Error check_file_access(const std::string& path, int mode) {
  if (!path.empty() && path.find('\0') == std::string::npos && ::access(path.c_str(), to_access_bits(mode)) == 0) {
    return {};
  }
  return Error(error_codes::not_accessible,
               format_error("File %s could not be found or has no certain permissions", path.c_str()));
}

Error create_directories(const std::string& path) {
  std::error_code code;
  const std::filesystem::path target(path);
  std::filesystem::create_directories(target, code);
  if (!code && !std::filesystem::is_directory(target, code) && !code) {
    code = std::make_error_code(std::errc::not_a_directory);
  }
  if (code) return Error(error_codes::exception, code.message());
  return {};
}

}  // namespace velmarin
