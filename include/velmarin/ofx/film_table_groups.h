#pragma once
// The film tool groups that are tables of parameters with a behaviour or two
// of their own. Each exists when the feature mask has its bit (tool_groups.h):
//
//   FilmCompressionContext  film_compression; Film colour stages
//   FilmExpandContext       expand (impact always 1)
//   OutputContext           output.opacity; without its parameter, full strength
//   BlurContext             blur; the three radii gang on user edits
//   ColorCheckerContext     color_checker: the chart by option id
//   ExportContext           export_options: LUT size and the input transform
//   VignetteContext         vignette_options; the centre turns with a
//                           horizontal overscan strip
//
//   auto expand = std::make_shared<FilmExpandContext>(args);
//   State s = expand->update_state(state, render_args);

#include "velmarin/ofx/tool_group.h"

namespace velmarin::ofx {

class FilmCompressionContext : public ToolGroupContext {
 public:
  explicit FilmCompressionContext(const GroupArgs& args);
};

class FilmExpandContext : public ToolGroupContext {
 public:
  explicit FilmExpandContext(const GroupArgs& args);
  State update_state(State state, const OFX::RenderArguments& args) override;
};

class OutputContext : public ToolGroupContext {
 public:
  explicit OutputContext(const GroupArgs& args);
};

class BlurContext : public ToolGroupContext {
 public:
  explicit BlurContext(const GroupArgs& args);
  // With the gang on, a user edit of one radius sets the other two to it.
  State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
};

class ColorCheckerContext : public ToolGroupContext {
 public:
  explicit ColorCheckerContext(const GroupArgs& args);
};

// The export button is only defined here; the instance acts on its press.
class ExportContext : public ToolGroupContext {
 public:
  explicit ExportContext(const GroupArgs& args);
};

class VignetteContext : public ToolGroupContext {
 public:
  explicit VignetteContext(const GroupArgs& args);
  State update_state(State state, const OFX::RenderArguments& args) override;
};

}  // namespace velmarin::ofx
