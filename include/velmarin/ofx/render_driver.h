#pragma once
// The host-facing rules of one render call: which window sizes are skipped,
// which thumbnails lighten the State, which images can be rendered at all,
// and which messages and status a frame's outcome gives the host.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ofx/support/clip.h"
#include "ofx/support/image_effect.h"
#include "velmarin/states/state.h"

namespace velmarin::ofx {

// The render windows of the two previews a host renders without showing them.
bool is_preview_window(const OfxRectI& window);

// The host's name for the source clip's thumbnail flag (an extension; hosts
// that lack it make the clip an ordinary one).
inline constexpr const char* kThumbnailClipProperty = "kOfxImageClipPropThumbnail";

// Whether the frame is a thumbnail: the render arguments say so, or the
// source clip carries the thumbnail flag. Never throws for a host that lacks
// the clip property.
bool is_thumbnail_render(const OFX::Clip* source_clip, const OFX::RenderArguments& args);
// Thumbnails skip the costly, time-dependent stages: grain, halation, bloom,
// gate weave and film breath.
void apply_thumbnail(State& state);

// Where an image's pixels lie: enough to check a pair before the GPU
// transfer reads or writes them.
struct ImageGeometry {
  bool has_data = false;
  OfxRectI bounds{};
  int row_bytes = 0;
};

// An OFX image with its geometry; all numbers 0 for no image.
class ImageHolder {
 public:
  ImageHolder() = default;
  explicit ImageHolder(std::unique_ptr<OFX::Image> image);

  OFX::Image* get() const { return image_.get(); }
  // The pixel data (host memory or a device buffer), or null.
  void* data() const;
  const OfxRectI& bounds() const { return bounds_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int row_bytes() const { return row_bytes_; }
  ImageGeometry geometry() const { return {data() != nullptr, bounds_, row_bytes_}; }

 private:
  std::shared_ptr<OFX::Image> image_;
  OfxRectI bounds_{};
  int width_ = 0;
  int height_ = 0;
  int row_bytes_ = 0;
};

// Bytes per pixel of the only format the effect renders: RGBA 32-bit float.
inline constexpr int kPixelBytes = 16;

// Why the two images cannot be rendered, or nothing when they can: both
// exist with pixel data, have equal non-empty bounds, and packed rows of
// width x 16 bytes. The GPU transfer reads and writes whole packed images, so
// anything else would read or write past the host's buffers.
std::optional<std::string> check_frame_images(const ImageGeometry& source, const ImageGeometry& output);

// Limits texture-memory warnings to one per 6 seconds, process-wide. The
// clock gives seconds since 1970.
class MemoryWarningLimiter {
 public:
  using Clock = std::function<std::int64_t()>;
  static constexpr std::int64_t kIntervalSeconds = 6;

  explicit MemoryWarningLimiter(Clock clock);
  // True when at least 6 seconds have passed since the last warning; the
  // warning is then counted as sent now. Two racing callers may both be told
  // yes, which only doubles a warning.
  bool try_warn();

 private:
  Clock clock_;
  std::atomic<std::int64_t> last_warning_{0};
};

// The process-wide limiter on the system clock.
MemoryWarningLimiter& memory_warning_limiter();

// What became of one frame.
struct FrameOutcome {
  enum class Kind {
    rendered,
    // Not rendered; `message` says why.
    failed,
    // Texture memory ran out while the frame was processed.
    out_of_memory_in_processing,
    // Texture memory ran out while the frame was moved to or from the GPU.
    out_of_memory_in_transfer,
  };
  Kind kind = Kind::rendered;
  // The failure's text; for memory, the allocation that failed.
  std::string message;
  // Why profiles (camera, film, print) or their catalogues could not be had
  // for a frame that rendered all the same, each such stage passing the
  // picture through, why a running tool's preset file could not be read, or
  // why a stage drew less than asked (film grain held to the device's
  // memory); empty when there is nothing to say.
  std::vector<std::string> profile_warnings = {};

  static FrameOutcome rendered() { return {}; }
  static FrameOutcome failed(std::string text) { return {Kind::failed, std::move(text)}; }
};

// Where messages go: the instance's message suite, or a test's list.
using MessageSink = std::function<void(OFX::Message::MessageTypeEnum type, const std::string& text)>;

// Sends the outcome's messages (id and text alike) and returns the action's
// status:
//   rendered: none, OK.
//   failed: one error, kOfxStatFailed.
//   memory in processing: a warning when the limiter allows, then an error
//     with the standard out-of-memory text; kOfxStatErrMemory.
//   memory in transfer: the warning and that error when the limiter allows,
//     else nothing; kOfxStatErrMemory either way, as the frame was not written.
OfxStatus report_frame_outcome(const FrameOutcome& outcome, const MessageSink& sink, MemoryWarningLimiter& limiter);

// The profile reasons one instance has reported, so that each reaches the host
// once rather than with every frame. Safe on several render threads.
class ProfileWarnings {
 public:
  // Sends each of the outcome's profile warnings as a warning message (id and
  // text alike) unless this instance has sent that reason before.
  void report(const FrameOutcome& outcome, const MessageSink& sink);

 private:
  std::mutex mutex_;  // guards sent_
  std::set<std::string> sent_;
};

}  // namespace velmarin::ofx
