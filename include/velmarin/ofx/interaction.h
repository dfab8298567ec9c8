#pragma once
// The effect instance. `Interaction` owns the instance's tool groups, its two
// States and its random time curves; it answers parameter changes and
// assembles each frame's State. `Plugin` adds the render action.
//
// Hosts render several instances at once and send parameter changes on other
// threads while a render runs: `mutex_` (recursive, because a group's own
// parameter edit comes straight back into changedParam) guards both States,
// the tool groups, the time curves and the precision parameter.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ofx/support/image_effect.h"
#include "velmarin/ofx/render_driver.h"
#include "velmarin/ofx/tool_groups.h"
#include "velmarin/states/state.h"
#include "velmarin/states/time_curves.h"

namespace velmarin::ofx {

class StateFile;

class Interaction : public OFX::ImageEffect {
 public:
  Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, std::uint32_t feature_mask,
              std::uint32_t default_enabled_mask);
  ~Interaction() override;

  // The render-time chain: every group writes its part of the State at the
  // render's time, then the frame's jitter is added.
  void update_state(const OFX::RenderArguments& args);
  void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override;

  // Whether the precision parameter exists and says "half".
  bool is_precision_half() const;
  void update_time_curves();

  // The companion-tool actions (velmarin/ofx/companion_tools.h): the LUT
  // generator with the current State, and the profile download tool, after
  // which every profile cache forgets its profiles. Each holds mutex_ and
  // blocks until its tool has ended; a failure, a non-zero exit status or a
  // crash of the tool becomes one host message, and nothing is thrown. The
  // message is posted once mutex_ is released (call these with it free): the
  // host may call back into the instance while it shows one.
  void open_lut_generator();
  void open_profile_fetcher();

  // A copy of the State renders use, taken under the lock.
  State get_current_state() const;
  // What the groups' last update_state could not give the State (see
  // EffectContext::get_update_warning), in chain order.
  std::vector<std::string> get_update_warnings() const;
  const std::vector<std::shared_ptr<EffectContext>>& get_tool_groups() const { return tool_groups_; }
  OFX::Clip* get_source_clip() const { return source_clip_; }
  OFX::Clip* get_output_clip() const { return output_clip_; }
  // The instance's lock, for the overlay handle's param writes.
  std::recursive_mutex& get_mutex() const { return mutex_; }

 protected:
  // The completion handlers: they run inside the launch, once the tool has
  // ended or could not start.
  void on_lut_generator_finished(int process_id, int code, StateFile& state_file);
  void on_profile_fetcher_finished(int process_id, int code);
  // The actions' work, under mutex_: what the user is to be told, or nothing.
  std::string run_lut_generator();
  std::string run_profile_fetcher();
  void post_tool_failure(const std::string& text);

  mutable std::recursive_mutex mutex_;
  OFX::Clip* output_clip_ = nullptr;
  OFX::Clip* source_clip_ = nullptr;
  std::uint32_t feature_mask_;
  std::uint32_t default_enabled_mask_;
  State current_state_;  // guarded by mutex_; what renders use and parameter changes edit
  State param_state_;    // guarded by mutex_; what the render-time chain runs over
  ToolGroupSlots groups_;                                // guarded by mutex_
  std::vector<std::shared_ptr<EffectContext>> tool_groups_;  // the slots in chain order, empty ones included
  TimeCurves time_curves_;                               // guarded by mutex_ (and its own lock)
  std::shared_ptr<platform::User> user_;
  OFX::StrChoiceParam* precision_param_ = nullptr;  // guarded by mutex_
};

class Plugin : public Interaction {
 public:
  Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user,
         std::uint32_t feature_mask = kProductFeatureMask,
         std::uint32_t default_enabled_mask = kProductDefaultEnabledMask);
  ~Plugin() override;

  // False for the two preview window sizes some hosts render without showing.
  static bool should_render(const OFX::RenderArguments& args);

  // Renders the frame, or sends one message that says why not and ends the
  // action with a failed status (kOfxStatErrMemory for memory). A camera,
  // film or print profile that cannot be had (the file or its catalogue)
  // passes the picture through that stage, and a running tool whose preset
  // file cannot be read offers only "Custom"; each reason goes to the host as
  // a warning once per instance, status OK.
  void render(const OFX::RenderArguments& args) override;

 private:
  FrameOutcome render_frame(const OFX::RenderArguments& args);

  ProfileWarnings profile_warnings_;
};

}  // namespace velmarin::ofx
