// The gate texture cache on the OpenCL queue: frame choice, keys, settings
// per request, defocus, failures, eviction and seeded repeats, on small
// synthetic gates and on a real built-in frame.

#include "velmarin/assets/gate_cache.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <set>
#include <thread>

#include "opencl_test_support.h"
#include "velmarin/common/random_source.h"
#include "velmarin/gpu/fast_blur.h"
#include "velmarin/gpu/texture_input.h"

namespace velmarin {
namespace {

using testing::read_floats;
using testing::shared_queue;

constexpr int kWidth = 64;
constexpr int kHeight = 36;

// 8-bit codes decode to code / 256.
constexpr float kCode = 1.0f / 256;

// A gate frame whose red channel tells its index (index / 256) in the left
// half; the right half is blue, so a mirrored frame shows blue on its left.
ImageBytes frame_png(int index) {
  cv::Mat image(kHeight, kWidth, CV_8UC4, cv::Scalar(255, 0, 0, 255));  // B, G, R, A
  image(cv::Rect(0, 0, kWidth / 2, kHeight)).setTo(cv::Scalar(0, 0, index, 255));
  image.at<cv::Vec4b>(kHeight / 2, kWidth / 4) = cv::Vec4b(0, 0, 255, 255);  // something to blur
  ImageBytes bytes;
  cv::imencode(".png", image, bytes);
  return bytes;
}

ImageSet frames(int count, int first = 0) {
  ImageSet set;
  for (int i = 0; i < count; ++i) set.push_back(frame_png(first + i));
  return set;
}

// A format of small frames: shape 0 has ten frames, shape 1 one, the negative
// strips one frame and the positive strips three.
struct Fixture {
  ImageSet ten = frames(10);
  ImageSet one = frames(1, 50);
  ImageSet strips_negative = frames(1, 100);
  ImageSet strips_positive = frames(3, 110);
  ImageSet broken = {ImageBytes{1, 2, 3}};
  OverscanBundleDefinition bundle;

  Fixture() {
    bundle.id = "test_gate";
    bundle.geometry = {{kWidth, kHeight}, {8, 4}, {8, 32}, {56, 32}, {56, 4}};
    const auto layer = [](const char* id, const ImageSet* set) {
      OverscanLayerDefinition l;
      l.state.id = id;
      // The defocus radius is set for frames of this size.
      l.state.base_extent = kWidth;
      l.frames = set;
      return l;
    };
    bundle.shapes = {layer("ten", &ten), layer("one", &one), layer("broken", &broken)};
    bundle.perforations = {layer("negative", &strips_negative), layer("positive", &strips_positive)};
  }
};

states::Overscan settings(const char* shape, bool static_gate = false) {
  states::Overscan s;
  s.gate_shape_id = shape;
  s.static_gate = static_gate;
  return s;
}

TextureDesc target(std::size_t width, std::size_t height) {
  TextureDesc desc;
  desc.width = width;
  desc.height = height;
  return desc;
}

const TextureDesc kSameHeight = target(kWidth, kHeight);

// The index a prepared gate shows: the red of its left piece.
int index_of(const std::shared_ptr<OverscanSplit>& split) {
  return static_cast<int>(std::lround(read_floats(split->left)[0] * 256));
}

TEST(GateCache, ChoosesFramesByTheStaticGateRule) {
  Fixture f;
  GateCache cache;
  reseed_random_sources(1);
  std::set<int> shown;
  const auto first = cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("ten", true));
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("ten", true)), first);

  int last = -1;
  for (int i = 0; i < 30; ++i) {
    const auto split = cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("ten"));
    ASSERT_NE(split, nullptr);
    const int index = index_of(split);
    EXPECT_NE(index, last) << "a moving gate never repeats a frame";
    last = index;
    shown.insert(index);
  }
  EXPECT_GT(shown.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(index_of(cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("one"))), 50)
        << "a one-frame shape (the OFF gate) always shows frame 0";
}

TEST(GateCache, MissingShapesFramesAndBadImagesGiveNothing) {
  Fixture f;
  GateCache cache;
  EXPECT_EQ(cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("unknown")), nullptr);
  EXPECT_EQ(cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("broken")), nullptr);
  EXPECT_EQ(cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("broken")), nullptr);
  OverscanBundleDefinition empty = f.bundle;
  const ImageSet none;
  for (auto& shape : empty.shapes) shape.frames = &none;
  empty.perforations[0].frames = &none;
  EXPECT_EQ(cache.get_gate(shared_queue(), kSameHeight, false, empty, settings("ten")), nullptr);
  EXPECT_EQ(cache.get_perforation(shared_queue(), kSameHeight, true, empty, settings("ten")), nullptr);
  EXPECT_EQ(cache.gate_count(), 0u);
}

// Targets and settings that the sums of the old keys mixed up each get their own entry.
TEST(GateCache, KeysAreCompositeAndCarryTheSettings) {
  Fixture f;
  GateCache cache;
  // 1920 x 1080 and 1919 x 1180 gave one sum: 10^7 w + 10^5 h.
  const auto a = cache.get_gate(shared_queue(), target(1920, 1080), false, f.bundle, settings("one"));
  const auto b = cache.get_gate(shared_queue(), target(1919, 1180), false, f.bundle, settings("one"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->desc.width, 1920u);
  EXPECT_EQ(b->desc.width, 1919u);

  // Two instances with different flips, interleaved: each gets its own gate.
  states::Overscan plain = settings("one"), flipped = settings("one");
  flipped.flip = true;
  for (int i = 0; i < 3; ++i) {
    const auto p = cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, plain);
    const auto q = cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, flipped);
    EXPECT_EQ(read_floats(p->left)[0], 50 * kCode) << "red on the left";
    EXPECT_EQ(read_floats(q->left)[2], 255 * kCode) << "mirrored: blue on the left";
  }
}

TEST(GateCache, StripsOfEveryModeButZeroComeFromThePositiveLayer) {
  Fixture f;
  GateCache cache;
  reseed_random_sources(3);
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    states::Overscan s = settings("ten");
    s.perforation_mode = mode;
    std::set<int> shown;
    int last = -1;
    for (int i = 0; i < 20; ++i) {
      const auto strip = cache.get_perforation(shared_queue(), kSameHeight, true, f.bundle, s);
      ASSERT_NE(strip, nullptr);
      ASSERT_NE(strip->texture, nullptr);
      const int index = static_cast<int>(std::lround(read_floats(strip->texture)[0] / kCode));
      if (mode != 0) {
        EXPECT_NE(index, last);
      }
      last = index;
      shown.insert(index);
    }
    const std::set<int> expected = mode == 0 ? std::set<int>{100} : std::set<int>{110, 111, 112};
    EXPECT_EQ(shown, expected);
  }
}

// The first strip after a reset may be any frame, frame 0 too.
TEST(GateCache, TheFirstStripDrawIsUniform) {
  Fixture f;
  GateCache cache;
  reseed_random_sources(11);
  states::Overscan s = settings("ten");
  s.perforation_mode = 1;
  std::set<int> first;
  for (int i = 0; i < 40; ++i) {
    cache.reset();
    const auto strip = cache.get_perforation(shared_queue(), kSameHeight, true, f.bundle, s);
    ASSERT_NE(strip, nullptr);
    first.insert(static_cast<int>(std::lround(read_floats(strip->texture)[0] / kCode)));
  }
  EXPECT_EQ(first, (std::set<int>{110, 111, 112}));
}

TEST(GateCache, DefocusBlursLikeTheFastBlurRunDirectly) {
  Fixture f;
  GateCache cache;
  states::Overscan s = settings("one");
  const auto sharp = cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, s);
  s.gate_defocus.value = 40;
  const auto soft = cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, s);
  ASSERT_NE(sharp, nullptr);
  ASSERT_NE(soft, nullptr);

  TextureInput input(shared_queue(), TextureDesc::rgba32float);
  ASSERT_FALSE(input.load_from_data(f.one[0]).is_error());
  const auto decoded = input.get_texture();
  const float reference = kWidth;
  const float radius = s.gate_defocus.scaled() / std::fmax(reference / kWidth, reference / kHeight);
  const float c = static_cast<float>(std::floor(0.75f * kWidth)) / kWidth;
  EXPECT_EQ(read_floats(sharp->left), read_floats(TextureHolder::Crop(decoded, 0, c, 0, 0)));
  FastBlur(shared_queue(), decoded, decoded, radius, 1).process();
  EXPECT_EQ(read_floats(soft->left), read_floats(TextureHolder::Crop(decoded, 0, c, 0, 0)));
  EXPECT_NE(read_floats(soft->left), read_floats(sharp->left));
}

TEST(GateCache, EvictsBeyondItsBudgetAndResetsToANewEpoch) {
  Fixture f;
  GateCache small(1, 1);
  reseed_random_sources(5);
  const auto first = small.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("one"));
  const auto other = small.get_gate(shared_queue(), target(96, 54), false, f.bundle, settings("one"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(small.gate_count(), 1u) << "only the newest entry stays";
  EXPECT_FALSE(read_floats(first->left).empty()) << "an evicted gate stays usable by its holder";

  GateCache cache;
  const auto kept = cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("one"));
  cache.reset();
  EXPECT_EQ(cache.gate_count(), 0u);
  EXPECT_NE(cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("one")), kept);
}

TEST(GateCache, ASeededEngineRepeatsItsFrames) {
  Fixture f;
  GateCache cache;
  const auto run = [&] {
    cache.reset();
    reseed_random_sources(42);
    std::vector<int> indices;
    for (int i = 0; i < 8; ++i)
      indices.push_back(index_of(cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("ten"))));
    return indices;
  };
  EXPECT_EQ(run(), run());
}

// A reseed alone repeats a moving gate's frames and strips: the frames shown
// last are forgotten with the engines' state.
TEST(GateCache, AReseedRestartsTheDrawHistories) {
  Fixture f;
  GateCache cache;
  states::Overscan moving = settings("ten");
  moving.perforation_mode = 1;  // the three positive strips
  const auto run = [&] {
    reseed_random_sources(7);
    std::vector<int> indices;
    for (int i = 0; i < 4; ++i) {
      const auto gate = cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, moving);
      indices.push_back(index_of(gate));
      indices.push_back(index_of(cache.get_gate(shared_queue(), kSameHeight, false, f.bundle, settings("ten", true))));
      const auto strip = cache.get_perforation(shared_queue(), gate->left->get_desc(), true, f.bundle, moving);
      indices.push_back(static_cast<int>(std::lround(read_floats(strip->texture)[0] * 256)));
    }
    return indices;
  };
  EXPECT_EQ(run(), run());
}

// A real frame: the default gate's Neat Normal shape fitted over a small frame.
TEST(GateCache, FitsABuiltInGate) {
  const auto bundle = GateRepository::find("film_gates_academy_super_35mm_137");
  ASSERT_NE(bundle, nullptr);
  GateCache cache;
  const states::Overscan s;  // Neat Normal, static gate
  const auto split = cache.get_gate(shared_queue(), target(384, 216), false, *bundle, s);
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->desc.width, 384u);
  EXPECT_EQ(split->desc.height, static_cast<std::size_t>(std::floor(384.0f / 4096 * 2254)));
  const std::vector<float> left = read_floats(split->left);
  EXPECT_EQ(left[3], 255 * kCode) << "gate material at the corner";
  const auto strip = cache.get_perforation(shared_queue(), split->left->get_desc(), true, *bundle, s);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->texture->get_height(), split->desc.height);
  EXPECT_EQ(strip->texture->get_width(), static_cast<std::size_t>(std::floor(float(split->desc.height) / 2254 * 791)));
}

}  // namespace
}  // namespace velmarin
