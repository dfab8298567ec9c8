#pragma once
// The Monitor Colors tool group: two switches, false colours by exposure zone
// and clipping indication, copied into the output part of the State every
// frame. A user edit of one switch turns the other off, so they stay apart.

#include "velmarin/ofx/tool_group.h"

namespace velmarin::ofx {

class MonitorColorsContext : public ToolGroupContext {
 public:
  explicit MonitorColorsContext(const GroupArgs& args);

  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  // Clipping indication first, then false colours, each when it exists; both
  // State flags go off even without the parameters.
  State disable(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
};

}  // namespace velmarin::ofx
