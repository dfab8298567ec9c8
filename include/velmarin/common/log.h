#pragma once
// Logging is compiled out: the calls stay in the code for their format checks
// and as documentation of what would be reported, but nothing is formatted or
// written. The log-file path is still computed at load.

#include <string>

namespace velmarin {

// VELMARIN_LOGFILE, else $TMPDIR (else /tmp) followed by "/VelmarinPluginLog.txt".
const std::string& log_file_path();

// Builds the log-file path from an environment lookup; exposed for tests.
std::string make_log_file_path(const std::string& logfile_variable, const std::string& temp_variable);

namespace log {
inline void debug(const char*, ...) __attribute__((format(printf, 1, 2)));
inline void error(const char*, ...) __attribute__((format(printf, 1, 2)));
inline void debug(const char*, ...) {}
inline void error(const char*, ...) {}
}  // namespace log

}  // namespace velmarin
