#pragma once
// The Input tool group: the source colour stream, camera exposure, white
// balance and purple-fringe reduction. Every frame it writes the input part of
// the State, copies the chosen stream record into it and, for the camera
// stream, has the camera profile resolved; when that gives no profile (none
// installed, an unknown id, a refused or missing file) its update warning says
// why, naming the profile.
//
// Feature bit feature::kInput makes the group; feature::kInputSource adds the
// source choice and the three compensation sliders, feature::kInputDefringe
// the defringe controls. Three hidden persistent strings carry the chosen
// camera vendor, model and profile ids.

#include <memory>

#include "velmarin/ofx/tool_group.h"
#include "velmarin/processor/stream_input.h"

namespace velmarin::ofx {

class InputContext : public ToolGroupContext {
 public:
  explicit InputContext(const GroupArgs& args);

  State update_state(State state, const OFX::RenderArguments& args) override;

  // The stream the source parameter names; the list's default record when the
  // parameter is missing or names a stream the list lacks.
  const StreamSpace& selected_stream() const;

 protected:
  // One option per stream of the list; the default is the stream equal to the
  // list's default record.
  void describe_options(const ParamRow& row, OFX::StrChoiceParamDescriptor& param) override;

 private:
  // Built once per group from the process-wide settings the load action set.
  std::shared_ptr<const processor::video::StreamInputPlugin> streams_;
};

}  // namespace velmarin::ofx
