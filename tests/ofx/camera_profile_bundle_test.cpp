// The camera profile end to end: a user container holding the demo camera
// profiles (written by the fixture tool as the demo writes it), the OpenCL
// bundle driven by the ofx-host tool with the camera stream chosen, and the
// profile's key given through the environment.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalogue_fixture.h"
#include "image_file.h"
#include "profile_fixture.h"
#include "stream_transform_reference.h"
#include "test_support.h"
#include "velmarin/ofx/factory.h"
#include "velmarin/processor/stream_input.h"

namespace velmarin::ofx {
namespace {

using namespace ofxhost::testing;
using profile_fixture::LutPattern;

const std::filesystem::path kBundle = VELMARIN_OPENCL_BUNDLE;
// The demo profiles' tables are of this level (the fixture tool's choice).
constexpr std::size_t kDemoLevel = 4;
// Input values on a grid inside [0, 1] and a little outside, off the table's nodes.
constexpr double kGrid[] = {-0.05, 0.1, 0.37, 0.62, 0.9, 1.05};
constexpr std::size_t kGridSize = std::size(kGrid);

std::string hex(const profile_fixture::Key& key, bool upper) {
  static const char* const kDigits[] = {"0123456789abcdef", "0123456789ABCDEF"};
  std::string text;
  for (const std::uint8_t byte : key) {
    text += kDigits[upper][byte >> 4];
    text += kDigits[upper][byte & 15];
  }
  return text;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A user-local folder whose container holds the demo camera profiles,
// enciphered under a key of its own, made once per test process.
class CameraProfileBundle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new std::filesystem::path(scratch("camera_profiles"));
    std::filesystem::create_directories(*root_);
    const std::filesystem::path key_file = scratch("camera_profiles.key");
    ASSERT_EQ(run(VELMARIN_PROFILE_FIXTURE_TOOL, {"key", key_file.string()}).exit_code, 0);
    key_ = new profile_fixture::Key();
    ASSERT_TRUE(profile_fixture::read_key_file(key_file.string(), *key_));
    const RunResult made = run(VELMARIN_PROFILE_FIXTURE_TOOL, {"camera-container", container().string(),
                                                               key_file.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    ofxhost::Frame frame;
    frame.width = static_cast<int>(kGridSize * kGridSize);
    frame.height = static_cast<int>(kGridSize);
    frame.has_alpha = true;
    for (const double b : kGrid) {
      for (const double g : kGrid) {
        for (const double r : kGrid) {
          frame.pixels.insert(frame.pixels.end(),
                              {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f});
        }
      }
    }
    ofxhost::write_image(input(), frame, 32);
  }
  static void TearDownTestSuite() {
    delete root_;
    delete key_;
  }

  static std::filesystem::path container() { return *root_ / "velmarin" / kPluginIdentifier; }
  static std::filesystem::path input() { return scratch("camera_profile_input.exr"); }
  static std::filesystem::path output() { return scratch("camera_profile_output.exr"); }

  // The key variable's value: the container's key, another one, or unset.
  enum class KeyGiven { right, wrong, none };

  // One render of the grid on ofx-host's OpenCL queue at full float precision,
  // monitors off, with `settings` after the camera stream's; the user folder
  // is the one holding the demo profiles unless another is given.
  static RunResult render(const std::vector<std::string>& settings, KeyGiven given = KeyGiven::right,
                          int repeat = 1, const std::filesystem::path& user_local = *root_) {
    std::vector<std::string> args = {"-u", kProfileLutKeyVariable, "VELMARIN_USER_LOCAL=" + user_local.string()};
    if (given != KeyGiven::none) {
      profile_fixture::Key key = *key_;
      if (given == KeyGiven::wrong) key[0] ^= 0x5a;
      args.push_back(std::string(kProfileLutKeyVariable) + "=" + hex(key, false));
    }
    args.insert(args.end(), {kOfxHostTool.string(), "render", kBundle.string(), "--opencl", "--input",
                             input().string(), "--output", output().string(), "--repeat", std::to_string(repeat),
                             "--set", "precisionComputation=normal", "--set", "falseColorEnabled=0", "--set",
                             "clippingColorsEnabled=0", "--set", "inputSource=camera"});
    args.insert(args.end(), settings.begin(), settings.end());
    return run("/usr/bin/env", args);
  }

  static constexpr const char* kProfileLutKeyVariable = "VELMARIN_PROFILE_LUT_KEY";
  static std::filesystem::path* root_;
  static profile_fixture::Key* key_;
};

std::filesystem::path* CameraProfileBundle::root_ = nullptr;
profile_fixture::Key* CameraProfileBundle::key_ = nullptr;

using Color = processor::reference::Color;

// The demo table read trilinearly at the clamped colour, from its 16-bit nodes.
Color trilinear(LutPattern pattern, const Color& in) {
  constexpr std::size_t kPoints = kDemoLevel * kDemoLevel;
  double position[3];
  std::size_t low[3];
  for (int c = 0; c < 3; ++c) {
    position[c] = std::clamp(in[c], 0.0, 1.0) * static_cast<double>(kPoints - 1);
    low[c] = std::min(static_cast<std::size_t>(position[c]), kPoints - 2);
    position[c] -= static_cast<double>(low[c]);
  }
  Color out{0, 0, 0, in[3]};
  for (int corner = 0; corner < 8; ++corner) {
    double weight = 1.0;
    std::size_t index[3];
    for (int c = 0; c < 3; ++c) {
      const bool up = (corner >> c) & 1;
      index[c] = low[c] + (up ? 1 : 0);
      weight *= up ? position[c] : 1.0 - position[c];
    }
    const std::array<double, 3> node = profile_fixture::lut_node(pattern, kDemoLevel, index[0], index[1], index[2]);
    for (int c = 0; c < 3; ++c) out[c] += weight * node[c];
  }
  return out;
}

Color clamp_colour(Color in) {
  for (int c = 0; c < 3; ++c) in[c] = std::clamp(in[c], 0.0, 1.0);
  return in;
}

// The chain for the camera stream with its input stages at their defaults:
// into the working space, source boost (a clamp), the profile's table when
// there is one, white balance (neutral: a clamp), back into the stream.
Color chain_model(const std::optional<LutPattern>& profile, const Color& in) {
  using namespace processor::reference;
  const processor::video::StreamInputPlugin streams;
  const StreamSpace& camera = streams.get(streams.find_by_id("camera"));
  Color c = clamp_colour(stream_transform(camera, kInverse, 1.0, in));
  if (profile) c = trilinear(*profile, c);
  return stream_transform(camera, kForward, 1.0, clamp_colour(c));
}

// Compares the last render's output with the model; 2e-4 leaves room for the
// sampler's fixed-point weights and the white balance's rounded constants.
void expect_chain(const std::optional<LutPattern>& profile, const std::filesystem::path& output) {
  const ofxhost::Frame source = ofxhost::read_image(scratch("camera_profile_input.exr"));
  const ofxhost::Frame result = ofxhost::read_image(output);
  ASSERT_EQ(result.pixels.size(), source.pixels.size());
  std::size_t differing = 0;
  for (std::size_t at = 0; at < source.pixels.size(); at += 4) {
    const Color in{source.pixels[at], source.pixels[at + 1], source.pixels[at + 2], source.pixels[at + 3]};
    const Color expected = chain_model(profile, in);
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::fabs(result.pixels[at + c] - expected[c]) > 2e-4) {
        if (differing++ < 4) {
          ADD_FAILURE() << "pixel " << at / 4 << " channel " << c << ": " << result.pixels[at + c] << " instead of "
                        << expected[c];
        }
      }
    }
  }
  EXPECT_EQ(differing, 0u);
}

TEST_F(CameraProfileBundle, TheDemoProfilesMatchAModelOfTheChain) {
  const struct {
    const char* id;
    LutPattern pattern;
  } cases[] = {{"demo-identity", LutPattern::identity},
               {"demo-constant", LutPattern::constant},
               {"demo-invert", LutPattern::invert}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const RunResult result = render({"--set", std::string("inputFormatId=") + c.id});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    expect_chain(c.pattern, output());
  }
}

// An id cleared on the same instance after a profile was found leaves no
// profile, and having chosen none is nothing to report; an id the catalogue
// does not know is said once over several frames, naming it. The picture
// passes that stage either way.
TEST_F(CameraProfileBundle, AnUnknownOrClearedIdRendersWithoutAProfile) {
  const struct {
    std::vector<std::string> settings;
    const char* said;  // null: nothing
  } cases[] = {
      {{}, nullptr},
      {{"--set", "inputFormatId=demo-invert", "--edit", "inputFormatId="}, nullptr},
      {{"--set", "inputFormatId=demo-retired"},
       "The camera profile \"demo-retired\" is not applied: it is not among the installed camera profiles."},
      {{"--set", "inputFormatId=demo-invert", "--edit", "inputFormatId=demo-retired"},
       "The camera profile \"demo-retired\" is not applied: it is not among the installed camera profiles."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.empty() ? std::string("none chosen") : c.settings.back());
    const RunResult result = render(c.settings, KeyGiven::right, 2);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    if (c.said == nullptr) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_EQ(lines_of(result.out),
                (std::vector<std::string>{std::string("OfxMessageWarning|") + c.said + "|" + c.said}));
    }
    expect_chain(std::nullopt, output());
  }
}

// A new user who picks the camera stream before installing any profile, with
// a profile id or none: the frame renders without a profile and one warning
// says that none is installed, naming the catalogue looked for, in the
// plug-in's words rather than the database engine's.
TEST_F(CameraProfileBundle, AFreshContainerSaysNoCameraProfilesAreInstalled) {
  const std::filesystem::path fresh = scratch("camera_profiles_fresh");
  std::filesystem::remove_all(fresh);
  const std::string catalogue = (fresh / "velmarin" / kPluginIdentifier / "camera_profile_1_4.db").string();
  const std::string said = "No camera profiles are installed: " + catalogue + " does not exist.";
  for (const std::vector<std::string>& settings :
       {std::vector<std::string>{}, std::vector<std::string>{"--set", "inputFormatId=demo-invert"}}) {
    SCOPED_TRACE(settings.empty() ? std::string("no id") : settings.back());
    const RunResult result = render(settings, KeyGiven::right, 2, fresh);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{"OfxMessageWarning|" + said + "|" + said}));
    EXPECT_FALSE(contains(result.out, "unable to open")) << result.out;
    expect_chain(std::nullopt, output());
  }
}

// Without the key, or with another one, the frame renders without the profile
// and the instance warns once, over several frames, naming the reason.
TEST_F(CameraProfileBundle, WithoutTheRightKeyTheFrameRendersWithOneWarning) {
  const struct {
    const char* name;
    KeyGiven given;
    const char* reason;
  } cases[] = {{"no key", KeyGiven::none, "No profile LUT key"}, {"wrong key", KeyGiven::wrong, "decipher"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = render({"--set", "inputFormatId=demo-invert"}, c.given, 3);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    const std::vector<std::string> messages = lines_of(result.out);
    ASSERT_EQ(messages.size(), 1u) << result.out;
    EXPECT_TRUE(messages[0].starts_with("OfxMessageWarning|")) << messages[0];
    EXPECT_NE(messages[0].find(c.reason), std::string::npos) << messages[0];
    EXPECT_FALSE(contains(result.err, "kOfxStat")) << result.err;
    expect_chain(std::nullopt, output());
  }
}

// A catalogue another writer holds (the download tool while it writes) keeps
// the chosen profile out of reach: the frame renders without it, and the
// instance warns once, naming the catalogue.
TEST_F(CameraProfileBundle, ALockedCatalogueRendersWithoutTheProfileAndOneWarning) {
  const std::filesystem::path catalogue = container() / "camera_profile_1_4.db";
  const catalogue_fixture::ExclusiveLock lock(catalogue.string());
  const RunResult result = render({"--set", "inputFormatId=demo-invert"}, KeyGiven::right, 2);
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const std::vector<std::string> messages = lines_of(result.out);
  ASSERT_EQ(messages.size(), 1u) << result.out;
  EXPECT_TRUE(messages[0].starts_with("OfxMessageWarning|")) << messages[0];
  EXPECT_TRUE(contains(messages[0], catalogue.string() + " could not be read")) << messages[0];
  expect_chain(std::nullopt, output());
}

// The key, as hex in either case or as its bytes, is in no output of the
// tool and in no file of the user folder, after renders with the right key
// and with a wrong one.
TEST_F(CameraProfileBundle, TheKeyIsInNoOutputOrFile) {
  profile_fixture::Key wrong = *key_;
  wrong[0] ^= 0x5a;
  const std::string raw(reinterpret_cast<const char*>(key_->data()), key_->size());
  const std::string raw_wrong(reinterpret_cast<const char*>(wrong.data()), wrong.size());
  const std::string forms[] = {hex(*key_, false), hex(*key_, true), raw, hex(wrong, false), hex(wrong, true),
                               raw_wrong};
  std::string printed;
  for (const KeyGiven given : {KeyGiven::right, KeyGiven::wrong}) {
    const RunResult result = render({"--set", "inputFormatId=demo-invert"}, given);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    printed += result.out + result.err + file_bytes(output());
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(*root_)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string bytes = file_bytes(entry.path());
    for (std::size_t i = 0; i < std::size(forms); ++i) {
      EXPECT_EQ(bytes.find(forms[i]), std::string::npos) << entry.path() << " holds key form " << i;
    }
  }
  EXPECT_GT(files, 3u);  // the catalogues and the profile files at least
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    EXPECT_EQ(printed.find(forms[i]), std::string::npos) << "key form " << i;
  }
}

// The profile chosen by the user, then the project saved and reopened (the
// hidden id restored before the instance exists): the same frame to the bit.
TEST_F(CameraProfileBundle, ASavedAndReopenedProjectRendersTheSameFrame) {
  const RunResult chosen = render({"--edit", "inputFormatId=demo-invert"});
  ASSERT_EQ(chosen.exit_code, 0) << chosen.out << chosen.err;
  const ofxhost::Frame edited = ofxhost::read_image(output());
  const RunResult reopened = render({"--set", "inputFormatId=demo-invert"});
  ASSERT_EQ(reopened.exit_code, 0) << reopened.out << reopened.err;
  const ofxhost::Frame restored = ofxhost::read_image(output());
  ASSERT_EQ(restored.pixels.size(), edited.pixels.size());
  EXPECT_TRUE(std::ranges::equal(restored.pixels, edited.pixels, [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  }));
  expect_chain(LutPattern::invert, output());
}

}  // namespace
}  // namespace velmarin::ofx
