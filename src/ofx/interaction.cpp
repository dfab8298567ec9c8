/*
 * Keeps an effect instance's tool groups and two copies of the State: param_state_, which is built
 * by passing it through each group's update_state in chain order, and current_state_, which
 * rendering and the getters read. The constructor builds the groups, applies the feature mask,
 * fetches the clips and the optional precision choice, then runs one update. changedParam lets
 * every group react to a parameter edit under the same mutex and copies the result back into
 * param_state_. Plugin renders a frame: it skips preview windows, checks the clip formats,
 * refreshes the State, processes the frame on the GPU and reports warnings or failure to the host.
 */
#include "velmarin/ofx/interaction.h"

#include <algorithm>
#include <iterator>

#include "ofx/support/exceptions.h"
#include "velmarin/ofx/common_options.h"
#include "velmarin/ofx/companion_tools.h"
#include "velmarin/ofx/gpu_frame.h"
#include "velmarin/ofx/render_driver.h"
#include "velmarin/platform/user.h"

namespace velmarin::ofx {

Interaction::Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, std::uint32_t feature_mask,
                         std::uint32_t default_enabled_mask)
    : OFX::ImageEffect(handle),
      feature_mask_(feature_mask),
      default_enabled_mask_(default_enabled_mask),
      user_(std::move(user)) {
  // The mutex is held while calls below such as is_precision_half and update_state lock it again
  // from the same thread.
  std::lock_guard lock(mutex_);
  groups_ = make_tool_groups({feature_mask_, default_enabled_mask_, user_, this}, GroupOrder::instance);
  // groups_ is indexed by ToolGroupId and holds null for groups that were not made, so these flags
  // tell the mask whether the input and film-print stages have controls.
  apply_feature_mask(current_state_, feature_mask_, groups_[static_cast<std::size_t>(ToolGroupId::input)] != nullptr,
                     groups_[static_cast<std::size_t>(ToolGroupId::film_print)] != nullptr);
  leave_out_stages_without_group(current_state_, groups_);
  // tool_groups_ is the chain order that every update and change loop walks, skipping null
  // entries.
  tool_groups_ = ordered_groups(groups_, &ToolGroupRow::chain);
  // The precision choice may be absent, in which case is_precision_half stays false.
  if (paramExists(kPrecisionParam)) precision_param_ = fetchStrChoiceParam(kPrecisionParam);
  output_clip_ = fetchClip(kOfxImageEffectOutputClipName);
  source_clip_ = fetchClip(kOfxImageEffectSimpleSourceClipName);
  current_state_.input.precision_half = is_precision_half();
  // param_state_ starts from the masked State so the first update builds on it rather than on a
  // default State.
  param_state_ = current_state_;
  // Empty render arguments give current_state_ a full State before the first render.
  update_state(OFX::RenderArguments{});
}

Interaction::~Interaction() = default;

bool Interaction::is_precision_half() const {
  std::lock_guard lock(mutex_);
  // Half precision is used only when the choice exists and its value equals kPrecisionHalf.
  return precision_param_ != nullptr && precision_param_->getValue() == kPrecisionHalf;
}

void Interaction::update_time_curves() {
  std::lock_guard lock(mutex_);
  time_curves_.update(current_state_);
}

State Interaction::get_current_state() const {
  std::lock_guard lock(mutex_);
  return current_state_;
}

std::vector<std::string> Interaction::get_update_warnings() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> warnings;
  for (const auto& group : tool_groups_) {
    // Warnings come out in chain order, and groups with an empty warning add nothing.
    if (group && !group->get_update_warning().empty()) warnings.push_back(group->get_update_warning());
  }
  return warnings;
}

void Interaction::update_state(const OFX::RenderArguments& args) {
  std::lock_guard lock(mutex_);
  for (const auto& group : tool_groups_) {
    // Each group gets the previous group's result, so later groups see what earlier ones wrote.
    if (group) param_state_ = group->update_state(param_state_, args);
  }
  current_state_ = param_state_;
  // Runs with the lock held and locks it again.
  update_time_curves();
}

void Interaction::changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) {
  std::string tool_failure;
  {
    std::lock_guard lock(mutex_);
    // The value a group sets while disabling comes back here as a plug-in edit,
    // which must not disable everything again.
    if (name == kDisableAllButton && args.reason == OFX::eChangeUserEdit) {
      // Only a user edit of the disable-all button disables the groups.
      for (const auto& group : tool_groups_) {
        if (group) current_state_ = group->disable(current_state_, args, name);
      }
    }
    // Precision is read again on every change, whatever parameter was edited.
    current_state_.input.precision_half = is_precision_half();
    // The failure text is kept until the lock is released and posted after it.
    if (name == kExportButton) tool_failure = run_lut_generator();
    if (std::ranges::find(kProfileDownloadButtons, name) != std::end(kProfileDownloadButtons)) {
      tool_failure = run_profile_fetcher();
      for (const auto& group : tool_groups_) {
        // After profiles are fetched, each group re-reads its profile list.
        if (group) current_state_ = group->refresh_profiles(current_state_, args, name);
      }
    }
    for (const auto& group : tool_groups_) {
      // Every group sees every change and decides for itself whether the name concerns it.
      if (group) current_state_ = group->changed_param(current_state_, args, name);
    }
    // The next update_state starts from the edited State.
    param_state_ = current_state_;
  }
  post_tool_failure(tool_failure);
}

Plugin::Plugin(OfxImageEffectHandle handle, std::shared_ptr<platform::User> user, std::uint32_t feature_mask,
               std::uint32_t default_enabled_mask)
    : Interaction(handle, std::move(user), feature_mask, default_enabled_mask) {}

Plugin::~Plugin() = default;

bool Plugin::should_render(const OFX::RenderArguments& args) { return !is_preview_window(args.renderWindow); }

void Plugin::render(const OFX::RenderArguments& args) {
  // Preview windows return without rendering or error.
  if (!should_render(args)) return;
  const FrameOutcome outcome = render_frame(args);
  const MessageSink to_host = [this](OFX::Message::MessageTypeEnum type, const std::string& text) {
    sendMessage(type, text, text);
  };
  profile_warnings_.report(outcome, to_host);
  // A status other than OK is thrown as a suite exception for the host.
  const OfxStatus status = report_frame_outcome(outcome, to_host, memory_warning_limiter());
  if (status != kOfxStatOK) OFX::throwSuiteStatusException(status);
}

FrameOutcome Plugin::render_frame(const OFX::RenderArguments& args) {
  try {
    // Only float RGBA output is accepted, checked before the State is updated.
    if (output_clip_ == nullptr || output_clip_->getPixelDepth() != OFX::eBitDepthFloat ||
        output_clip_->getPixelComponents() != OFX::ePixelComponentRGBA) {
      return FrameOutcome::failed(OFX::mapStatusToString(kOfxStatErrUnsupported));
    }
    update_state(args);
    State state = get_current_state();
    // The source must have the output's depth and components.
    if (source_clip_->getPixelDepth() != output_clip_->getPixelDepth() ||
        source_clip_->getPixelComponents() != output_clip_->getPixelComponents()) {
      return FrameOutcome::failed(OFX::mapStatusToString(kOfxStatErrValue));
    }
    const ImageHolder source(source_clip_->fetchImage(args.time));
    const ImageHolder output(output_clip_->fetchImage(args.time));
    if (auto problem = check_frame_images(source.geometry(), output.geometry())) return FrameOutcome::failed(*problem);
    // Thumbnail settings change only this copy, not current_state_.
    if (is_thumbnail_render(source_clip_, args)) apply_thumbnail(state);
    FrameOutcome outcome = process_frame_on_gpu({args, state, source, output});
    // The catalogues' reasons come first: a stage whose catalogue could not be
    // read had no file to load either.
    std::vector<std::string> warnings = get_update_warnings();
    // Frame warnings follow the groups' update warnings.
    warnings.insert(warnings.end(), outcome.profile_warnings.begin(), outcome.profile_warnings.end());
    outcome.profile_warnings = std::move(warnings);
    return outcome;
  } catch (const std::exception& e) {
    return FrameOutcome::failed(e.what());
  } catch (...) {
    // An exception of unknown type gives a failure with empty text.
    return FrameOutcome::failed("");
  }
}

}  // namespace velmarin::ofx
