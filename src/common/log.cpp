#include "velmarin/common/log.h"

#include "velmarin/common/text.h"

namespace velmarin {

std::string make_log_file_path(const std::string& logfile_variable, const std::string& temp_variable) {
  if (!logfile_variable.empty()) return logfile_variable;
  const std::string folder = temp_variable.empty() ? std::string("/tmp") : temp_variable;
  return folder + "/VelmarinPluginLog.txt";
}

const std::string& log_file_path() {
  static const std::string path = make_log_file_path(get_env("VELMARIN_LOGFILE"), get_env("TMPDIR"));
  return path;
}

namespace {
// Computed at load, as the log sink would need it before the first message.
[[maybe_unused]] const std::string& log_path_at_load = log_file_path();
}  // namespace

}  // namespace velmarin
