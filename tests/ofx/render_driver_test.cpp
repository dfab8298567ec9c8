// The render driver's rules: skips, checks, thumbnails, messages and status.

#include "velmarin/ofx/render_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_plugins.h"

namespace velmarin::ofx {
namespace {

using namespace testing;

// These renders get no host queue, and this binary borrows from no device
// unless a test says so (borrowed_devices.h).
constexpr const char* kNoQueue = "GPU processing mode should be enabled with OpenCL";
// Each pixel of the output frame starts as this value, so any write by a refused or skipped render
// shows up in output_untouched.
constexpr float kMarker = -7.0f;

// Each test gets a fresh plug-in, source frame, output frame and instance, so messages from one
// test never reach another's errors().
class RenderDriver : public ::testing::Test {
 protected:
  // An instance over a source frame and an output frame filled with a marker.
  void prepare(int width, int height, int output_width, int output_height) {
    project = make_frame(width, height);
    output = make_frame(output_width, output_height, kMarker);
    // The instance is built over the source frame only; the output frame is handed over on each
    // render call.
    instance = plugin.instance(project);
  }
  void set_clip_depth(const char* clip, const char* depth) {
    instance->clip(clip)->props.set_string(kOfxImageEffectPropPixelDepth, depth);
  }
  // With no window the request carries none, which the tests below treat as a full-frame render.
  OfxStatus render(std::optional<OfxRectI> window = std::nullopt) {
    ofxhost::RenderRequest request;
    request.window = window;
    return instance->render(request, {&project, &output});
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> texts;
    for (const ofxhost::HostMessage& m : plugin.messages_of_type(kOfxMessageError)) {
      // Error messages must carry their text as their id, so the tests compare texts alone.
      EXPECT_EQ(m.id, m.text);
      texts.push_back(m.text);
    }
    return texts;
  }
  // True only while no render has written to the output frame.
  bool output_untouched() const {
    return std::ranges::all_of(output.pixels, [](float v) { return v == kMarker; });
  }

  InProcessPlugin plugin{kProductId};
  ofxhost::Frame project;
  ofxhost::Frame output;
  std::unique_ptr<ofxhost::Instance> instance;
};

// Windows of 200x180, the same size at an offset, and the full 550x500 frame all return OK with no
// message; a window one row taller (200x181) renders and fails on the missing queue.
TEST_F(RenderDriver, PreviewWindowsAreSkippedWithoutAWord) {
  prepare(550, 500, 550, 500);
  EXPECT_EQ(render(OfxRectI{0, 0, 200, 180}), kOfxStatOK);
  EXPECT_EQ(render(OfxRectI{0, 0, 550, 500}), kOfxStatOK);
  EXPECT_EQ(render(OfxRectI{50, 20, 250, 200}), kOfxStatOK);  // the size decides, not the place
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(render(OfxRectI{0, 0, 200, 181}), kOfxStatFailed);
  EXPECT_EQ(errors(), (std::vector<std::string>{kNoQueue}));
  EXPECT_TRUE(output_untouched());
  // Even after the failure, every image fetched for the frame has been released.
  EXPECT_EQ(ofxhost::unreleased_images(*instance), 0);
}

TEST_F(RenderDriver, WithoutAQueueTheFrameFailsWithOneClearMessageAndNoMemoryWarning) {
  prepare(8, 4, 8, 4);
  EXPECT_EQ(render(), kOfxStatFailed);
  EXPECT_EQ(errors(), (std::vector<std::string>{kNoQueue}));
  // No memory warning goes with the queue error.
  EXPECT_TRUE(plugin.messages_of_type(kOfxMessageWarning).empty());
  EXPECT_TRUE(output_untouched());
}

TEST_F(RenderDriver, AnOutputClipThatIsNotRgbaFloatIsRefused) {
  prepare(8, 4, 8, 4);
  set_clip_depth(kOfxImageEffectOutputClipName, kOfxBitDepthByte);
  EXPECT_EQ(render(), kOfxStatFailed);
  // The refusal names its status in the error text.
  EXPECT_EQ(errors(), (std::vector<std::string>{"kOfxStatErrUnsupported"}));
  EXPECT_TRUE(output_untouched());
}

TEST_F(RenderDriver, ClipsOfDifferentFormatsAreRefused) {
  prepare(8, 4, 8, 4);
  // The source becomes half-float while the output stays float, so the two formats differ.
  set_clip_depth(kOfxImageEffectSimpleSourceClipName, kOfxBitDepthHalf);
  EXPECT_EQ(render(), kOfxStatFailed);
  EXPECT_EQ(errors(), (std::vector<std::string>{"kOfxStatErrValue"}));
}

TEST_F(RenderDriver, ImagesOfDifferentSizesAreNeitherReadNorWritten) {
  // The output is 6 pixels wide and the source 8, so both bounds appear in the message.
  prepare(8, 4, 6, 4);
  EXPECT_EQ(render(), kOfxStatFailed);
  EXPECT_EQ(errors(), (std::vector<std::string>{
                          "The source image (0,0)-(8,4) and the output image (0,0)-(6,4) differ in bounds"}));
  EXPECT_TRUE(output_untouched());
  EXPECT_EQ(ofxhost::unreleased_images(*instance), 0);
}

TEST(FrameImages, OnlyPresentEqualPackedImagesPass) {
  // Packed RGBA float rows take 4 channels times 4 bytes per pixel: 8 pixels give 8 * 16 = 128
  // bytes.
  const ImageGeometry good{true, {0, 0, 8, 4}, 8 * 16};
  struct Case {
    ImageGeometry source;
    ImageGeometry output;
    const char* problem;  // null: renderable
  };
  const Case cases[] = {
      {good, good, nullptr},
      {{true, {-2, 3, 6, 7}, 8 * 16}, {true, {-2, 3, 6, 7}, 8 * 16}, nullptr},
      {{}, good, "The host gave no source image for this frame"},
      {good, {false, {0, 0, 8, 4}, 8 * 16}, "The host gave no output image for this frame"},
      {good, {true, {0, 0, 8, 5}, 8 * 16},
       "The source image (0,0)-(8,4) and the output image (0,0)-(8,5) differ in bounds"},
      {{true, {0, 0, 0, 4}, 0}, {true, {0, 0, 0, 4}, 0}, "The images of this frame have no pixels"},
      {{true, {0, 0, 8, 4}, 8 * 16 + 64}, good,
       "The source image has rows of 192 bytes; packed RGBA float rows of 128 bytes are needed"},
      {good, {true, {0, 0, 8, 4}, -8 * 16},
       "The output image has rows of -128 bytes; packed RGBA float rows of 128 bytes are needed"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> problem = check_frame_images(c.source, c.output);
    if (c.problem == nullptr) {
      // The streamed text is only evaluated when the expectation fails, which is the case where a
      // problem exists to print.
      EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
      // A missing problem prints as "renderable", so the failure says what was expected and what
      // came back.
      EXPECT_EQ(problem.value_or("renderable"), c.problem);
    }
  }
}

TEST(Thumbnails, EitherTheRenderFlagOrTheClipPropertyMarksOne) {
  InProcessPlugin plugin(kProductId);
  auto instance = plugin.instance();
  const OFX::Clip* source = effect_of(*instance).get_source_clip();
  ofxhost::PropertyStore& clip = instance->clip(kOfxImageEffectSimpleSourceClipName)->props;
  OFX::RenderArguments args{};

  // With the property absent and the flag false, the render is not a thumbnail.
  clip.erase(kThumbnailClipProperty);  // a host without the extension
  EXPECT_FALSE(is_thumbnail_render(source, args));
  clip.set_int(kThumbnailClipProperty, 0);
  EXPECT_FALSE(is_thumbnail_render(source, args));
  clip.set_int(kThumbnailClipProperty, 1);
  EXPECT_TRUE(is_thumbnail_render(source, args));
  clip.erase(kThumbnailClipProperty);
  args.thumbnailRender = true;
  EXPECT_TRUE(is_thumbnail_render(source, args));
  // The render flag alone is enough, even with no source clip.
  EXPECT_TRUE(is_thumbnail_render(nullptr, args));
}

TEST(Thumbnails, SkipTheCostlyTimeDependentStagesOnly) {
  State state;
  state.grain_options.enabled = true;
  state.halation_options.enabled = true;
  state.bloom_options.enabled = true;
  state.gate_weave.enabled = true;
  state.film_breath.enabled = true;
  state.film_damage.enabled = true;
  state.output.false_colors.enabled = true;
  // Grain, halation, bloom, gate weave and film breath are switched off; film damage and false
  // colours keep their settings.
  apply_thumbnail(state);
  EXPECT_FALSE(state.grain_options.enabled || state.halation_options.enabled || state.bloom_options.enabled ||
               state.gate_weave.enabled || state.film_breath.enabled);
  EXPECT_TRUE(state.film_damage.enabled);
  EXPECT_TRUE(state.output.false_colors.enabled);
}

struct SentMessage {
  OFX::Message::MessageTypeEnum type;
  std::string text;
  // The defaulted equality lets whole vectors of sent messages be compared in one expectation.
  bool operator==(const SentMessage&) const = default;
};

class Outcomes : public ::testing::Test {
 protected:
  OfxStatus report(FrameOutcome::Kind kind, std::int64_t at) {
    now = at;
    // Every report carries the same allocation text, which becomes the warning; the error text is
    // fixed separately (kOutOfMemory).
    return report_frame_outcome({kind, "texture 3840x2160 could not be allocated"}, sink, limiter);
  }

  std::int64_t now = 0;
  // The limiter reads the fixture's now, so each report sets the clock before it runs.
  MemoryWarningLimiter limiter{[this] { return now; }};
  std::vector<SentMessage> sent;
  MessageSink sink = [this](OFX::Message::MessageTypeEnum type, const std::string& text) {
    sent.push_back({type, text});
  };
};

// The error for out-of-memory frames carries the standard library's own bad_alloc text.
const std::string kOutOfMemory = std::bad_alloc().what();
const std::string kAllocation = "texture 3840x2160 could not be allocated";

TEST(MemoryWarnings, ComeAtMostOnceInSixSeconds) {
  std::int64_t now = 1'700'000'000;
  MemoryWarningLimiter limiter([&now] { return now; });
  // Trace from 0 seconds: warns; at 3 and at 5, refused; at 6, six seconds since the last warning,
  // warns; at 11 (5 since), refused; at 12, warns. Refused attempts do not restart the interval.
  const std::pair<int, bool> steps[] = {{0, true}, {3, false}, {2, false}, {1, true}, {5, false}, {1, true}};
  for (const auto& [advance, warns] : steps) {
    now += advance;
    EXPECT_EQ(limiter.try_warn(), warns) << now;
  }
}

TEST_F(Outcomes, ProcessingOutOfMemoryAlwaysEndsInAnErrorAndWarnsOnceInSixSeconds) {
  const std::int64_t t = 1'700'000'000;
  // At t the warning comes before the error; at t + 3 only the error is sent; at t + 9 both are
  // sent again.
  EXPECT_EQ(report(FrameOutcome::Kind::out_of_memory_in_processing, t), kOfxStatErrMemory);
  EXPECT_EQ(report(FrameOutcome::Kind::out_of_memory_in_processing, t + 3), kOfxStatErrMemory);
  EXPECT_EQ(report(FrameOutcome::Kind::out_of_memory_in_processing, t + 9), kOfxStatErrMemory);
  const std::vector<SentMessage> expected = {
      {OFX::Message::eMessageWarning, kAllocation}, {OFX::Message::eMessageError, kOutOfMemory},
      {OFX::Message::eMessageError, kOutOfMemory},  {OFX::Message::eMessageWarning, kAllocation},
      {OFX::Message::eMessageError, kOutOfMemory}};
  EXPECT_EQ(sent, expected);
}

TEST_F(Outcomes, TransferOutOfMemoryWithinSixSecondsIsDroppedButStillFails) {
  const std::int64_t t = 1'700'000'000;
  EXPECT_EQ(report(FrameOutcome::Kind::out_of_memory_in_transfer, t), kOfxStatErrMemory);
  // The second report sends nothing at all, yet still returns the memory status.
  EXPECT_EQ(report(FrameOutcome::Kind::out_of_memory_in_transfer, t + 3), kOfxStatErrMemory);
  const std::vector<SentMessage> expected = {{OFX::Message::eMessageWarning, kAllocation},
                                             {OFX::Message::eMessageError, kOutOfMemory}};
  EXPECT_EQ(sent, expected);
}

TEST_F(Outcomes, OtherFailuresSendOneErrorAndRenderedFramesNothing) {
  // A rendered frame sends nothing and returns OK; a failed frame sends its own text as one error.
  EXPECT_EQ(report_frame_outcome(FrameOutcome::rendered(), sink, limiter), kOfxStatOK);
  EXPECT_EQ(report_frame_outcome(FrameOutcome::failed("GPU processing mode should be enabled with OpenCL"), sink,
                                 limiter),
            kOfxStatFailed);
  EXPECT_EQ(sent, (std::vector<SentMessage>{
                      {OFX::Message::eMessageError, "GPU processing mode should be enabled with OpenCL"}}));
}

// Every frame whose profile stages lack their profiles carries the reasons;
// the host hears each reason once per instance, and a frame without one adds
// nothing.
TEST_F(Outcomes, AProfileReasonIsWarnedOncePerInstanceAndReason) {
  // Builds a frame that rendered but carries the given profile reasons.
  const auto frame = [](std::vector<std::string> reasons) {
    FrameOutcome outcome = FrameOutcome::rendered();
    outcome.profile_warnings = std::move(reasons);
    return outcome;
  };
  const std::string no_key = "The profile LUT key is not set";
  const std::string damaged = "The profile file is damaged";
  const std::string locked = "The profile catalogue is locked";
  // Two ProfileWarnings objects stand for two instances, each keeping its own set of reasons
  // already said.
  ProfileWarnings first;
  ProfileWarnings second;
  // The repeated no_key is dropped; the empty list and the list holding an empty reason add
  // nothing; locked and damaged are new; the last damaged and no_key are repeats.
  for (const std::vector<std::string>& reasons : std::vector<std::vector<std::string>>{
           {no_key}, {no_key}, {}, {std::string()}, {locked, damaged}, {damaged, no_key}}) {
    first.report(frame(reasons), sink);
  }
  // The second instance has said nothing yet, so no_key is warned again.
  second.report(frame({no_key}), sink);
  EXPECT_EQ(sent, (std::vector<SentMessage>{{OFX::Message::eMessageWarning, no_key},
                                            {OFX::Message::eMessageWarning, locked},
                                            {OFX::Message::eMessageWarning, damaged},
                                            {OFX::Message::eMessageWarning, no_key}}));
}

}  // namespace
}  // namespace velmarin::ofx
