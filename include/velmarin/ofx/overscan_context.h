#pragma once
// The Overscan group (feature bit kOverscan): lays a film gate over the frame.
// Besides its table of parameters it keeps its two string choices in step
// with the gate catalogue: each instance lists the catalogue's formats and
// the chosen format's shapes, saved by id, and a project whose saved ids the
// catalogue lacks falls back to the default format and its first shape.
// Switching the tool off by hand empties the gate texture cache.
//
//   auto overscan = std::make_shared<OverscanContext>(args);
//   State s = overscan->changed_param(state, user_edit, "overscanGateSelector");

#include "velmarin/ofx/tool_group.h"

namespace velmarin::ofx {

class OverscanContext : public ToolGroupContext {
 public:
  explicit OverscanContext(const GroupArgs& args);

  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
  State update_state(State state, const OFX::RenderArguments& args) override;

  // Lists the catalogue's formats; a value the catalogue lacks becomes the
  // default format. Returns the selected format's id.
  std::string fill_gate_selector();
  // Lists the shapes of `gate_id`; `keep` keeps a value the format has,
  // otherwise the value becomes its first shape. Returns the selected shape's id.
  std::string fill_shape_selector(const std::string& gate_id, bool keep);

 protected:
  // The catalogue's formats, and every shape id any format has, so that a
  // host restoring a saved project before the instance exists finds its ids.
  void describe_options(const ParamRow& row, OFX::StrChoiceParamDescriptor& param) override;
};

}  // namespace velmarin::ofx
