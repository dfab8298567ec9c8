/*
 * Helpers for rendering one frame: telling host previews and thumbnail renders apart, switching
 * costly stages off for thumbnails, holding a host image with its geometry read once, and checking
 * that the source and output images match and have packed rows. A frame's outcome becomes host
 * messages and an OFX status. Out-of-memory warnings pass through one process-wide limiter that
 * counts wall-clock seconds. Profile warnings are sent once per ProfileWarnings object across
 * frames.
 */
#include "velmarin/ofx/render_driver.h"

#include <chrono>
#include <new>

#include "velmarin/common/format.h"

namespace velmarin::ofx {

namespace {

struct WindowSize {
  int width;
  int height;
};

// Sizes of the previews hosts render for their own use.
constexpr WindowSize kPreviewWindows[] = {{200, 180}, {550, 500}};

// Whole seconds of the system clock; the limiter compares these values, so a change of the wall
// clock shifts its interval.
std::int64_t seconds_since_epoch() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> check_rows(const char* which, const ImageGeometry& image) {
  // Computed in long long so that a wide image cannot overflow int; bounds x1=10, x2=110 need rows
  // of exactly 100 * kPixelBytes bytes, and any other stride, padded or negative, is reported.
  const long long packed = (static_cast<long long>(image.bounds.x2) - image.bounds.x1) * kPixelBytes;
  if (image.row_bytes != packed) {
    return format_plain("The %s image has rows of %d bytes; packed RGBA float rows of %lld bytes are needed", which,
                        image.row_bytes, packed);
  }
  return std::nullopt;
}

}  // namespace

// Matched by size alone, wherever the window sits; a render of exactly 200x180 or 550x500 also
// counts as a preview.
bool is_preview_window(const OfxRectI& window) {
  const int width = window.x2 - window.x1;
  const int height = window.y2 - window.y1;
  for (const WindowSize& preview : kPreviewWindows) {
    if (width == preview.width && height == preview.height) return true;
  }
  return false;
}

bool is_thumbnail_render(const OFX::Clip* source_clip, const OFX::RenderArguments& args) {
  if (args.thumbnailRender) return true;
  // A null clip counts as unmarked; any nonzero property value marks the render.
  return source_clip != nullptr && source_clip->getPropertySet().propGetInt(kThumbnailClipProperty, 0, false) != 0;
}

// Only these five stages are switched off; the rest of the State is left as it was.
void apply_thumbnail(State& state) {
  state.grain_options.enabled = false;
  state.halation_options.enabled = false;
  state.bloom_options.enabled = false;
  state.gate_weave.enabled = false;
  state.film_breath.enabled = false;
}

ImageHolder::ImageHolder(std::unique_ptr<OFX::Image> image) : image_(std::move(image)) {
  // With a null image the geometry fields keep their initial values, and data() returns null.
  if (!image_) return;
  bounds_ = image_->getBounds();
  width_ = bounds_.x2 - bounds_.x1;
  height_ = bounds_.y2 - bounds_.y1;
  row_bytes_ = image_->getRowBytes();
}

void* ImageHolder::data() const { return image_ ? image_->getPixelData() : nullptr; }

// Checks run in order: presence, equal bounds, a non-empty area, then source rows before output
// rows. The first problem is returned as its message, and nullopt means both images passed.
std::optional<std::string> check_frame_images(const ImageGeometry& source, const ImageGeometry& output) {
  if (!source.has_data) return std::string("The host gave no source image for this frame");
  if (!output.has_data) return std::string("The host gave no output image for this frame");
  const OfxRectI& s = source.bounds;
  const OfxRectI& o = output.bounds;
  if (s.x1 != o.x1 || s.y1 != o.y1 || s.x2 != o.x2 || s.y2 != o.y2) {
    return format_plain("The source image (%d,%d)-(%d,%d) and the output image (%d,%d)-(%d,%d) differ in bounds",
                        s.x1, s.y1, s.x2, s.y2, o.x1, o.y1, o.x2, o.y2);
  }
  // Tested after the equality check, so one test covers both images; zero or inverted extents
  // fail.
  if (s.x2 <= s.x1 || s.y2 <= s.y1) return std::string("The images of this frame have no pixels");
  if (auto problem = check_rows("source", source)) return problem;
  return check_rows("output", output);
}

MemoryWarningLimiter::MemoryWarningLimiter(Clock clock) : clock_(std::move(clock)) {}

bool MemoryWarningLimiter::try_warn() {
  const std::int64_t now = clock_();
  // With an interval of N seconds, a warning at t blocks every call before t+N; a clock that goes
  // backwards gives a negative difference and also blocks.
  if (now - last_warning_.load() < kIntervalSeconds) return false;
  last_warning_.store(now);
  return true;
}

MemoryWarningLimiter& memory_warning_limiter() {
  // Built on first use and shared by every caller in the process.
  static MemoryWarningLimiter limiter(&seconds_since_epoch);
  return limiter;
}

OfxStatus report_frame_outcome(const FrameOutcome& outcome, const MessageSink& sink, MemoryWarningLimiter& limiter) {
  using Kind = FrameOutcome::Kind;
  switch (outcome.kind) {
    case Kind::rendered:
      return kOfxStatOK;
    case Kind::failed:
      sink(OFX::Message::eMessageError, outcome.message);
      return kOfxStatFailed;
    case Kind::out_of_memory_in_processing:
    case Kind::out_of_memory_in_transfer: {
      // Both out-of-memory kinds share the limiter, so a warning for either silences the other for
      // the interval; a processing failure sends the error in any case.
      const bool warn = limiter.try_warn();
      if (warn) sink(OFX::Message::eMessageWarning, outcome.message);
      // A failed transfer within the interval is dropped without a word; the
      // frame was still not written.
      if (warn || outcome.kind == Kind::out_of_memory_in_processing) {
        sink(OFX::Message::eMessageError, std::bad_alloc().what());
      }
      return kOfxStatErrMemory;
    }
  }
  return kOfxStatFailed;
}

void ProfileWarnings::report(const FrameOutcome& outcome, const MessageSink& sink) {
  std::vector<const std::string*> news;
  {
    std::lock_guard lock(mutex_);
    for (const std::string& warning : outcome.profile_warnings) {
      // insert's second is true only for a text this object has not sent before; empty texts are
      // never sent.
      if (!warning.empty() && sent_.insert(warning).second) news.push_back(&warning);
    }
  }
  // Sent outside the lock: the host may call back into the instance.
  for (const std::string* warning : news) sink(OFX::Message::eMessageWarning, *warning);
}

}  // namespace velmarin::ofx
