/*
 * Three input stages that pass the current State's camera, developer and white-balance settings to
 * their GPU kernels. SourceBoost and WBKernel only bind parameters in setup, after the arguments
 * the base kernel binds itself. CameraProfileKernel loads a camera profile LUT from a shared cache
 * each time it is built or updated. It keeps either the profile or the error that stopped the
 * load, and copies the picture through unchanged when there is no profile texture.
 */
#include "velmarin/kernels/input_stages.h"

#include "velmarin/gpu/kernel_names.h"
#include "velmarin/gpu/pass_kernel.h"
#include "velmarin/states/profile_lut_key.h"

namespace velmarin {

namespace {

// The LUT option the camera stage asks the profile cache for.
constexpr std::int32_t kCameraProfileLutSetting = 2;

}  // namespace

// ---- SourceBoost ------------------------------------------------------------

SourceBoost::SourceBoost(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source,
                         std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                         const std::string& library_path)
    : StateKernel(command_queue, kernel_names::source_boost, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {}

// Arguments start at kFirstOwnArgument, in this order: exposure compensation, contrast, midtone
// point, colour contrast, colour boost and the enabled flag.
void SourceBoost::setup(CommandEncoder& encoder) {
  const states::Input& input = get_state().input;
  const states::Developer& developer = input.developer;
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, input.camera.exposure.compensation,
                        developer.contrast.scaled(), developer.midtone_point.scaled(),
                        developer.color_contrast.scaled(), developer.color_boost.scaled(), developer.enabled);
}

// ---- CameraProfileKernel ----------------------------------------------------

CameraProfileKernel::CameraProfileKernel(CommandQueue command_queue, const State& state,
                                         std::shared_ptr<TextureHolder> source,
                                         std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                                         const std::string& library_path)
    : StateKernel(command_queue, kernel_names::camera_profile, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {
  // Loaded at construction so that the first process already has the profile or its error.
  fetch_profile();
}

void CameraProfileKernel::update(const State& state) {
  // The base update runs first so that fetch_profile reads the new state's file, key and colour
  // space.
  StateKernel::update(state);
  fetch_profile();
}

void CameraProfileKernel::fetch_profile() {
  const State& state = get_state();
  const states::CLutFile& file = state.input.camera.profile;
  const std::string path = file.get_file_path();
  // Both are cleared before any early return, so a profile or error from an earlier state never
  // survives a change of file.
  profile_.reset();
  profile_error_ = Error();
  if (path.empty()) return;  // no profile chosen: nothing to report
  // Without a key the cache refuses the file; the key's own reason (not set,
  // malformed, unreadable) is the one worth reporting.
  const Expected<ProfileLutKey> key = profile_lut_key();
  if (!key) {
    profile_error_ = key.error();
    return;
  }
  // The shared cache loads by path, cache directory, key, colour space and the fixed LUT setting.
  // A failure leaves profile_ empty and keeps the cache's error.
  Expected<std::shared_ptr<CameraProfile>> profile = CameraProfileCache::instance().load(
      get_command_queue(), path, file.get_cache_dir_path(), *key, state.input.space, kCameraProfileLutSetting);
  if (profile) {
    profile_ = std::move(*profile);
  } else {
    profile_error_ = profile.error();
  }
}

// Null when there is no profile, no transform or no texture; both process and setup decide on this
// result.
std::shared_ptr<TextureHolder> CameraProfileKernel::profile_texture() const {
  if (!profile_) return nullptr;
  const std::shared_ptr<CLutTransform> transform = profile_->get_transform();
  return transform ? transform->get_texture() : nullptr;
}

void CameraProfileKernel::process() {
  if (profile_texture()) {
    Kernel::process();
    return;
  }
  // No profile is not an error: the picture passes unchanged.
  PassKernel(get_command_queue(), get_source(), get_destination(), get_wait_completed()).process();
}

// Binds nothing without a texture, matching process, which then copies the picture instead of
// launching this kernel.
void CameraProfileKernel::setup(CommandEncoder& encoder) {
  if (const std::shared_ptr<TextureHolder> texture = profile_texture())
    encoder.set_arguments(CommandEncoder::kFirstOwnArgument, texture);
}

// ---- WBKernel ---------------------------------------------------------------

WBKernel::WBKernel(CommandQueue command_queue, const State& state, std::shared_ptr<TextureHolder> source,
                   std::shared_ptr<TextureHolder> destination, bool wait_until_completed,
                   const std::string& library_path)
    : StateKernel(command_queue, kernel_names::white_balance, state, std::move(source), std::move(destination),
                  wait_until_completed, library_path) {}

// Temperature and tint enter already scaled, after the base kernel's own arguments.
void WBKernel::setup(CommandEncoder& encoder) {
  const states::WhiteBalance& wb = get_state().input.wb;
  encoder.set_arguments(CommandEncoder::kFirstOwnArgument, wb.temperature.scaled(), wb.tint.scaled());
}

}  // namespace velmarin
