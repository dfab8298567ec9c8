// The ofx-host tool end to end, through the fixture plug-in.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include <sys/stat.h>
#include <zlib.h>

#include "image_file.h"
#include "opencl_context.h"
#include "test_support.h"

namespace velmarin::ofxhost {
namespace {

using namespace testing;

RunResult host_tool(std::vector<std::string> args) { return run(kOfxHostTool, args); }

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value, bool big_endian) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (big_endian ? 24 - 8 * i : 8 * i));
  }
}

// A PNG whose header gives another size, its checksum made good again.
std::string with_png_size(std::string png, std::uint32_t width, std::uint32_t height) {
  put_u32(png, 16, width, true);
  put_u32(png, 20, height, true);
  const auto* header = reinterpret_cast<const Bytef*>(png.data() + 12);
  put_u32(png, 29, static_cast<std::uint32_t>(crc32(0, header, 17)), true);
  return png;
}

// An OpenEXR file whose data window is moved to the given corners.
std::string with_exr_window(std::string exr, std::int32_t min_x, std::int32_t min_y, std::int32_t max_x,
                            std::int32_t max_y) {
  const std::string attribute("dataWindow\0box2i\0", 17);
  const std::size_t at = exr.find(attribute) + attribute.size() + 4;
  const std::int32_t corners[] = {min_x, min_y, max_x, max_y};
  for (std::size_t i = 0; i < 4; ++i) put_u32(exr, at + 4 * i, static_cast<std::uint32_t>(corners[i]), false);
  return exr;
}

// A little-endian TIFF whose first directory gives another size, written in
// place of the short or long values the tags hold.
std::string with_tiff_size(std::string tif, std::uint32_t width, std::uint32_t height) {
  const auto u16 = [&tif](std::size_t at) {
    const auto byte = [&tif](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(tif[i])); };
    return byte(at) | byte(at + 1) << 8;
  };
  const std::size_t directory = u16(4) | u16(6) << 16;
  for (std::size_t entry = directory + 2; entry < directory + 2 + 12 * u16(directory); entry += 12) {
    const std::uint32_t tag = u16(entry);
    if (tag != 256 && tag != 257) continue;  // image width, image length
    const std::uint32_t value = tag == 256 ? width : height;
    if (u16(entry + 2) == 3) {  // short
      tif[entry + 8] = static_cast<char>(value);
      tif[entry + 9] = static_cast<char>(value >> 8);
    } else {
      put_u32(tif, entry + 8, value, false);
    }
  }
  return tif;
}

// An OpenEXR file with an attribute before the others whose header gives
// it `size` bytes, more than the file holds.
std::string with_exr_attribute_of(std::string exr, std::uint32_t size) {
  std::string attribute("note\0string\0", 12);
  attribute.append(4, '\0');
  put_u32(attribute, 12, size, false);
  return exr.insert(8, attribute + "abc");
}

TEST(OfxHostCli, DescribeJsonListsTheParametersWithTheirDetails) {
  const RunResult result = host_tool({"describe", kFixtureBundle.string(), "--json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const nlohmann::json json = nlohmann::json::parse(result.out);
  const nlohmann::json& plugin = json.at("plugins").at(0);
  EXPECT_EQ(plugin.at("identifier"), "org.velmarin.ofx.fixture");
  EXPECT_EQ(plugin.at("properties").at(kOfxPropLabel), nlohmann::json::array({"Fixture"}));

  std::map<std::string, nlohmann::json> params;
  for (const nlohmann::json& param : plugin.at("parameters")) params[param.at("name")] = param;
  const std::pair<const char*, const char*> types[] = {
      {"fixturePage", kOfxParamTypePage},         {"fixtureGroup", kOfxParamTypeGroup},
      {"fixtureDouble", kOfxParamTypeDouble},     {"fixturePoint", kOfxParamTypeDouble2D},
      {"fixtureInt", kOfxParamTypeInteger},       {"fixtureBool", kOfxParamTypeBoolean},
      {"fixtureChoice", kOfxParamTypeChoice},     {"fixtureStrChoice", kOfxParamTypeStrChoice},
      {"fixtureString", kOfxParamTypeString},     {"fixtureReport", kOfxParamTypePushButton}};
  for (const auto& [name, type] : types) {
    ASSERT_TRUE(params.count(name)) << name;
    EXPECT_EQ(params[name].at("type"), type) << name;
  }

  const nlohmann::json& strChoice = params["fixtureStrChoice"];
  EXPECT_EQ(strChoice.at("default"), "beta");
  EXPECT_EQ(strChoice.at("options"), nlohmann::json::parse(R"([{"id":"alpha","text":"Alpha"},
      {"id":"beta","text":"Beta"},{"id":"gamma","text":"Gamma"}])"));
  EXPECT_EQ(strChoice.at("flags").at("persistent"), false);
  EXPECT_EQ(strChoice.at("flags").at("animates"), false);
  EXPECT_EQ(strChoice.at("parent"), "fixtureGroup");

  const nlohmann::json& choice = params["fixtureChoice"];
  EXPECT_EQ(choice.at("options").at(2), nlohmann::json::parse(R"({"id":2,"text":"Third"})"));
  EXPECT_EQ(choice.at("hint"), "Pick one\n\nFirst: the first\nSecond: the second");
  EXPECT_EQ(choice.at("default"), 1);

  const nlohmann::json& dbl = params["fixtureDouble"];
  EXPECT_EQ(dbl.at("default"), 0.5);
  EXPECT_EQ(dbl.at("min"), 0.0);
  EXPECT_EQ(dbl.at("max"), 1.0);
  EXPECT_EQ(dbl.at("increment"), 0.1);
  EXPECT_EQ(dbl.at("doubleType"), kOfxParamDoubleTypeScale);
  EXPECT_EQ(dbl.at("label"), "Double");
  EXPECT_EQ(dbl.at("shortLabel"), "Dbl");
  EXPECT_EQ(dbl.at("longLabel"), "A double");

  EXPECT_EQ(params["fixturePoint"].at("default"), nlohmann::json::array({0.25, -0.5}));
  EXPECT_EQ(params["fixturePoint"].at("flags").at("useHostOverlayHandle"), false);
  EXPECT_EQ(params["fixtureString"].at("flags").at("secret"), true);
  EXPECT_EQ(params["fixtureGroup"].at("flags").at("open"), true);
  EXPECT_EQ(params["fixturePage"].at("children").size(), 12u);
}

TEST(OfxHostCli, RendersARampBackBitExact) {
  const Frame source = ramp(33, 17);
  write_image(scratch("ramp.exr"), source, 32);
  // The set-up script installs PoCL, so a missing device is a broken machine.
  ASSERT_TRUE(OpenClContext::available()) << "no OpenCL device";
  for (const std::string mode : {"--cpu", "--opencl"}) {
    const RunResult result = host_tool({"render", kFixtureBundle.string(), "--input", scratch("ramp.exr").string(),
                                        "--output", scratch("out.exr").string(), mode});
    ASSERT_EQ(result.exit_code, 0) << mode << ": " << result.err;
    const std::string expected = mode == "--opencl" ? "opencl=1 queue=1" : "opencl=0 queue=0";
    EXPECT_TRUE(contains(result.out, "OfxMessageLog|render|" + expected)) << result.out;
    const Frame back = read_image(scratch("out.exr"));
    EXPECT_EQ(back.pixels, source.pixels) << mode;
  }
}

TEST(OfxHostCli, OpenClRenderRunsOnPocl) {
  ASSERT_TRUE(OpenClContext::available()) << "no OpenCL device";
  Frame source = ramp(64, 48);
  for (float& v : source.pixels) v = std::round(v * 65535.0f) / 65535.0f;
  write_image(scratch("ramp16.png"), source, 16);
  const RunResult result =
      host_tool({"render", kFixtureBundle.string(), "--input", scratch("ramp16.png").string(), "--output",
                 scratch("out16.png").string(), "--opencl", "--window", "40x30", "--repeat", "2"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "render|opencl=1 queue=1 window=40x30")) << result.out;
  int bits = 0;
  const Frame back = read_image(scratch("out16.png"), &bits);
  EXPECT_EQ(bits, 16);
  const Frame exact = read_image(scratch("ramp16.png"));
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 4;
      const bool inside = x < 40 && y < 30;
      ASSERT_EQ(back.pixels[i], inside ? exact.pixels[i] : 0.0f) << x << "," << y;
    }
  }
}

TEST(OfxHostCli, ParameterEditsMessagesAndFailuresShowInOutputAndExitCode) {
  write_image(scratch("small.exr"), ramp(4, 4), 32);
  const std::vector<std::string> base = {"render",   kFixtureBundle.string(), "--input", scratch("small.exr").string(),
                                         "--output", scratch("small_out.exr").string(), "--cpu"};
  auto with = [&base](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };

  const RunResult edit = host_tool(with({"--set", "fixtureInt=7", "--edit", "fixtureBool=1", "--press", "fixtureMessage",
                                         "--host-name", "Some Host", "--press", "fixtureReport"}));
  ASSERT_EQ(edit.exit_code, 0) << edit.err;
  const std::vector<std::string> lines = lines_of(edit.out);
  const std::vector<std::string> expected = {
      "OfxMessageLog|changed|fixtureBool|OfxChangeUserEdited",
      "OfxMessageLog|changed|fixtureInt|OfxChangePluginEdited",
      "OfxMessageLog|changed|fixtureMessage|OfxChangeUserEdited",
      "OfxMessageMessage|percent|100% done, %s %d %n stay as written",
      "OfxMessageLog|changed|fixtureReport|OfxChangeUserEdited",
      "OfxMessageLog|report|host=Some Host strChoice=1 project=4x4 choice=beta exists=10",
      "OfxMessageLog|render|opencl=0 queue=0 window=4x4 thumbnailRender=0 clipThumbnail=absent"};
  EXPECT_EQ(lines, expected);

  const std::pair<const char*, const char*> failures[] = {{"fixtureThrowRuntime", "kOfxStatFailed"},
                                                          {"fixtureThrowBadAlloc", "kOfxStatErrMemory"},
                                                          {"fixtureThrowSuite", "kOfxStatErrValue"}};
  for (const auto& [button, status] : failures) {
    const RunResult failed = host_tool(with({"--press", button}));
    EXPECT_EQ(failed.exit_code, 1) << button;
    EXPECT_TRUE(contains(failed.err, std::string("for ") + button + " returned " + status)) << failed.err;
  }

  const RunResult thumbnail = host_tool(with({"--thumbnail", "1"}));
  EXPECT_TRUE(contains(thumbnail.out, "thumbnailRender=1 clipThumbnail=1")) << thumbnail.out;
}

// The host's feature switches reach the plug-in: a host that takes no
// messages still renders and shows none; one without string choices refuses
// the fixture's, and with it the effect.
TEST(OfxHostCli, MessageSuiteAndStringChoiceSwitchesChangeWhatTheHostOffers) {
  write_image(scratch("switches.exr"), ramp(4, 4), 32);
  struct Case {
    std::vector<std::string> extra;
    int exit_code;
    const char* error;
  };
  const Case cases[] = {
      {{"--message-suite", "refused"}, 0, ""},
      {{"--message-suite", "absent"}, 0, ""},
      {{"--no-string-choices"}, 2, "OfxImageEffectActionDescribeInContext returned kOfxStatErrUnsupported"},
      {{"--message-suite", "sometimes"}, 2, "--message-suite takes offered, refused or absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.back());
    std::vector<std::string> args = {"render", kFixtureBundle.string(), "--input", scratch("switches.exr").string(),
                                     "--output", scratch("switches_out.exr").string(), "--cpu"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult result = host_tool(args);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_FALSE(contains(result.out, "OfxMessage")) << result.out;
    EXPECT_TRUE(contains(result.err, c.error)) << result.err;
  }
}

TEST(OfxHostCli, BadArgumentsAndFilesAreClearErrors) {
  write_image(scratch("tiny.exr"), ramp(2, 2), 32);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"render", kFixtureBundle.string(), "--input", scratch("none.exr").string(), "--output", scratch("x.exr").string()},
       "no such file"},
      {{"render", kFixtureBundle.string(), "--input", scratch("tiny.exr").string(), "--output", scratch("x.jpg").string(),
        "--cpu"},
       "use .png"},
      {{"render", kFixtureBundle.string(), "--input", scratch("tiny.exr").string(), "--output", scratch("x.exr").string(),
        "--cpu", "--set", "fixtureInt=abc"},
       "not a number"},
      {{"render", kFixtureBundle.string(), "--input", scratch("tiny.exr").string(), "--output", scratch("x.exr").string(),
        "--cpu", "--window", "9x9"},
       "outside the output frame"},
      {{"describe", scratch("nothing").string()}, "is not an OFX bundle"},
      {{"render", kFixtureBundle.string(), "--thumbnail", "2"}, "--thumbnail takes"},
      {{"render", kFixtureBundle.string(), "--input", scratch("").string(), "--output", scratch("x.exr").string(),
        "--cpu"},
       "is a directory"},
  };
  for (const Case& c : cases) {
    const RunResult result = host_tool(c.args);
    EXPECT_EQ(result.exit_code, 2) << c.message;
    EXPECT_TRUE(contains(result.err, c.message)) << result.err;
  }
}

TEST(OfxHostCli, HelpGoesToStandardOutputAndSucceeds) {
  const std::vector<std::string> asks[] = {{"--help"}, {"-h"}, {"render", "--help"},
                                           {"render", kFixtureBundle.string(), "--input", "in.exr", "-h"}};
  for (const std::vector<std::string>& args : asks) {
    SCOPED_TRACE(args.back());
    const RunResult result = host_tool(args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out.starts_with("usage:")) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

// Whatever failed, the run's output file is the one that was there before,
// and nothing else is left beside it.
TEST(OfxHostCli, AFailedRunLeavesAnExistingOutputAsItWas) {
  const std::filesystem::path folder = scratch("kept");
  std::filesystem::create_directories(folder);
  write_image(folder / "in.exr", ramp(4, 4), 32);
  const std::filesystem::path output = folder / "out.exr";
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    const char* error;
  };
  const Case cases[] = {
      {"the render", {"--lack-property", kOfxImagePropRowBytes}, "OfxImageEffectActionRender returned kOfxStatFailed"},
      {"an edit", {"--press", "fixtureThrowRuntime"}, "for fixtureThrowRuntime returned kOfxStatFailed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Frame earlier = ramp(2, 3);
    write_image(output, earlier, 32);
    const std::string before = bytes_of(output);
    std::vector<std::string> args = {"render", kFixtureBundle.string(), "--input", (folder / "in.exr").string(),
                                     "--output", output.string(), "--cpu"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult result = host_tool(args);
    EXPECT_EQ(result.exit_code, 1) << result.out;
    EXPECT_TRUE(contains(result.err, c.error)) << result.err;
    EXPECT_EQ(bytes_of(output), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"in.exr", "out.exr"}));
  }
}

// Whatever is wrong with the input, the tool says it in one sentence of its
// own that names the file, prints nothing else (no library's text), writes
// no output and exits with 2. Run under a time limit: a pipe or a damaged
// header must not hold the tool up. Its memory stays far below what a header
// claims and what a file holds: the header is checked before a pixel is
// allocated, and a file is read only as far as its header asks.
TEST(OfxHostCli, ABadInputImageIsOnePlainSentence) {
  const std::filesystem::path folder = scratch("bad_inputs");
  std::filesystem::create_directories(folder);
  write_image(folder / "good.png", ramp(16, 8), 8);
  write_image(folder / "good.exr", ramp(16, 8), 32);
  write_image(folder / "good.tif", ramp(16, 8), 16);
  const std::string png = bytes_of(folder / "good.png");
  const std::string exr = bytes_of(folder / "good.exr");
  const std::string tif = bytes_of(folder / "good.tif");
  std::string damaged_png = png;
  damaged_png[damaged_png.size() - 20] ^= 0x55;  // inside the image data: its checksum fails
  const std::string huge_png = with_png_size(png, 100000, 100000);
  const std::string huge_pfm = "PF\n100000 100000\n-1\n" + std::string(1200, '\0');
  const std::string short_pfm = "PF\n4 4\n-1\n" + std::string(100, '\0');
  const std::string small_pfm = "PF\n4 4\n-1\n" + std::string(4 * 4 * 3 * 4, '\0');
  constexpr std::uint32_t kGiant = 20000;  // a side above the largest frame
  // Bytes enough for the rows the header claims at deflate's best ratio, and
  // for an offset and a chunk header a row however an EXR is compressed: the
  // size is what is refused.
  const std::string giant_png = with_png_size(png, kGiant, kGiant) + std::string(2'000'000, '\0');
  const std::string giant_exr = with_exr_window(exr, 0, 0, kGiant - 1, kGiant - 1) + std::string(kGiant * 16, '\0');
  const std::string giant_pfm = "PF\n20000 20000\n-1\n";
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

  using Make = std::function<void(const std::filesystem::path&)>;
  const auto file = [](std::string bytes) -> Make {
    return [bytes](const std::filesystem::path& path) { write_bytes(path, bytes); };
  };
  // Holes past the bytes given: the file takes no disk and reads as zeros.
  const auto sparse = [](std::string bytes, std::uint64_t size) -> Make {
    return [bytes, size](const std::filesystem::path& path) {
      write_bytes(path, bytes);
      std::filesystem::resize_file(path, size);
    };
  };
  const auto holds = [](const std::string& size, const std::string& format, const std::string& bytes) {
    return "the " + format + " header gives a size of " + size + ", which the file's " +
           std::to_string(bytes.size()) + " bytes cannot hold";
  };
  const auto too_large = [](const std::string& format) {
    return "the " + format +
           " header gives a size of 20000 x 20000, larger than the largest frame ofx-host renders, which is 16384 "
           "pixels a side and 67108864 pixels in all";
  };
  struct Case {
    const char* name;
    Make make;
    std::string sentence;
  };
  const Case cases[] = {
      {"missing.png", nullptr, "no such file"},
      {"empty.exr", file(""), "the file is empty"},
      {"folder.png", [](const auto& path) { std::filesystem::create_directory(path); },
       "it is a directory, not an image file"},
      {"pipe.exr", [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "it is a named pipe, not an image file"},
      {"text.png", file("not a picture"), "it is not a PNG, TIFF, OpenEXR or PFM image"},
      {"cut.png", file(png.substr(0, png.size() / 2)), "the PNG data ends early"},
      {"damaged.png", file(damaged_png), "the PNG data is damaged"},
      {"huge.png", file(huge_png), holds("100000 x 100000", "PNG", huge_png)},
      {"cut.exr", file(exr.substr(0, exr.size() * 2 / 3)), "the EXR data ends early"},
      {"inverted.exr", file(with_exr_window(exr, 0, 0, -6, 7)),
       "the EXR header gives a size of -5 x 8, and an image needs a width and height of at least 1"},
      {"cut.tif", file(tif.substr(0, tif.size() * 2 / 3)), "the TIFF data ends early"},
      {"huge.pfm", file(huge_pfm), holds("100000 x 100000", "PFM", huge_pfm)},
      {"negative.pfm", file("PF\n-5 4\n-1\n" + std::string(240, '\0')),
       "the PFM header gives a size of -5 x 4, and an image needs a width and height of at least 1"},
      {"short.pfm", file(short_pfm), holds("4 x 4", "PFM", short_pfm)},
      {"giant.png", file(giant_png), too_large("PNG")},
      {"giant.tif", file(with_tiff_size(tif, kGiant, kGiant)), too_large("TIFF")},
      {"giant.exr", file(giant_exr), too_large("EXR")},
      {"giant.pfm", sparse(giant_pfm, giant_pfm.size() + std::uint64_t{kGiant} * kGiant * 12), too_large("PFM")},
      {"padded.pfm", sparse(small_pfm, 3 * kGiB),
       "the PFM header gives a size of 4 x 4, which takes " + std::to_string(small_pfm.size()) +
           " bytes, but the file has " + std::to_string(3 * kGiB)},
      {"long_attribute.exr", file(with_exr_attribute_of(exr, 2'000'000'000)), "the EXR data ends early"},
  };
  const std::filesystem::path output = folder / "out.exr";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path input = folder / c.name;
    if (c.make) c.make(input);
    const RunResult result = run("/usr/bin/timeout", {"20", kOfxHostTool.string(), "render", kFixtureBundle.string(),
                                                      "--input", input.string(), "--output", output.string(), "--cpu"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "ofx-host: " + input.string() + ": " + c.sentence + ".\n");
    EXPECT_FALSE(std::filesystem::exists(output));
    // The tool's own libraries take some tens of MiB; the frames claimed
    // here take GiBs, and so do the files.
    EXPECT_LT(result.peak_kib, 256 * 1024);
  }
}

}  // namespace
}  // namespace velmarin::ofxhost
