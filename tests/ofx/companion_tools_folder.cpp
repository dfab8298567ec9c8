#include "companion_tools_folder.h"

#include <mutex>

#include "velmarin/ofx/companion_tools.h"

namespace velmarin::ofx {

namespace {
std::mutex folder_mutex;
std::string folder;  // guarded by folder_mutex
}  // namespace

// Replaces the library's definition in this binary (see companion_tools.h).
std::string companion_tools_folder() {
  std::lock_guard lock(folder_mutex);
  return folder;
}

namespace testing {

ToolsFolder::ToolsFolder(const std::string& path) {
  std::lock_guard lock(folder_mutex);
  saved_ = folder;
  folder = path;
}

ToolsFolder::~ToolsFolder() {
  std::lock_guard lock(folder_mutex);
  folder = saved_;
}

}  // namespace testing
}  // namespace velmarin::ofx
