#pragma once
// Points the companion-tool actions of this test binary at a folder of stand-in tools.

#include <string>

namespace velmarin::ofx::testing {

class ToolsFolder {
 public:
  explicit ToolsFolder(const std::string& path);
  ~ToolsFolder();
  ToolsFolder(const ToolsFolder&) = delete;
  ToolsFolder& operator=(const ToolsFolder&) = delete;

 private:
  std::string saved_;
};

}  // namespace velmarin::ofx::testing
