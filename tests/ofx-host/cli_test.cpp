// The ofx-host tool end to end, through the fixture plug-in.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>

#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <zlib.h>

#include "image_file.h"
#include "opencl_context.h"
#include "test_support.h"
#include "velmarin/common/text.h"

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

// A mount namespace of a child process's own, holding a 64 KiB tmpfs at
// `disk` and the same file system read-only at `read_only` while this object
// lives. This process and the tool reach both through the child's root
// (/proc/<pid>/root), so nothing is mounted where other processes look. The
// child becomes root of a user namespace of its own where it is not root.
class PrivateDisk {
 public:
  PrivateDisk(const std::filesystem::path& disk, const std::filesystem::path& read_only) {
    const std::string uid_map = "0 " + std::to_string(getuid()) + " 1";
    const std::string gid_map = "0 " + std::to_string(getgid()) + " 1";
    int status[2];
    int control[2];
    if (pipe2(status, O_CLOEXEC) != 0 || pipe2(control, O_CLOEXEC) != 0) {
      unavailable_ = "no pipes";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork from here on. The parent's
      // end of the control pipe is closed here, so that its close ends us.
      close(status[0]);
      close(control[1]);
      const auto put = [](const char* file, const std::string& text) {
        const int fd = open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        const int error = errno;
        close(fd);
        errno = error;
        return written;
      };
      int step = 0;
      const auto make = [&] {
        if (unshare(CLONE_NEWNS) != 0) {
          if (errno != EPERM) return false;
          step = 1;
          if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
          step = 2;
          if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uid_map) ||
              !put("/proc/self/gid_map", gid_map)) {
            return false;
          }
          // Gaining a namespace's rights made the child undumpable, which
          // would close its root to the parent.
          prctl(PR_SET_DUMPABLE, 1);
        }
        step = 3;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        step = 4;
        if (mount("velmarin-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
        step = 5;
        return mount(disk.c_str(), read_only.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, read_only.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      };
      const bool made = make();
      const int outcome[2] = {step, made ? 0 : errno};
      (void)!write(status[1], outcome, sizeof(outcome));
      char byte = 0;
      while (read(control[0], &byte, 1) != 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(status[1]);
    close(control[0]);
    control_ = control[1];
    int outcome[2] = {0, 0};  // the step reached, and its errno
    const bool told = read(status[0], outcome, sizeof(outcome)) == sizeof(outcome);
    close(status[0]);
    constexpr const char* kSteps[] = {"a mount namespace",        "a user namespace",  "its user mapping",
                                      "making the mounts private", "mounting a tmpfs", "a read-only bind mount"};
    if (pid_ < 0 || !told) {
      unavailable_ = "the namespace's process did not start";
    } else if (outcome[1] != 0) {
      unavailable_ =
          std::string("this machine does not allow ") + kSteps[outcome[0]] + " (" + std::strerror(outcome[1]) + ")";
    }
  }
  ~PrivateDisk() {
    if (control_ >= 0) close(control_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  PrivateDisk(const PrivateDisk&) = delete;
  PrivateDisk& operator=(const PrivateDisk&) = delete;

  // Empty when the disk is there; else why not.
  const std::string& unavailable() const { return unavailable_; }
  // `path` (absolute) as this process sees it inside the namespace.
  std::filesystem::path seen(const std::filesystem::path& path) const {
    return "/proc/" + std::to_string(pid_) + "/root" + path.string();
  }

 private:
  pid_t pid_ = -1;
  int control_ = -1;  // closed to let the child end
  std::string unavailable_;
};

// Fills the file system that holds `folder` to its last byte.
void fill_disk(const std::filesystem::path& folder) {
  const int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(4096, 'x');
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  close(fd);
}

// What a folder holds: each name with its size and the hash of its bytes,
// or its kind where it is not a regular file (a pipe is never opened).
std::map<std::string, std::string> contents_of(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    const auto bytes = [&] {
      const std::string data = bytes_of(entry.path());
      return std::to_string(data.size()) + " bytes, hash " + std::to_string(fnv1a64(data));
    };
    contents[entry.path().filename()] = entry.is_regular_file() ? bytes()
                                        : entry.is_fifo()       ? "(named pipe)"
                                        : entry.is_directory()  ? "(folder)"
                                                                : "(other)";
  }
  return contents;
}

// Whatever stops the output being written, the tool says why in one
// sentence of its own (no library's text), exits with 2, removes what it
// began to write and leaves what was there before as it was. A full disk
// comes from a file-size limit everywhere, and from a small tmpfs where the
// machine allows a mount namespace, which also gives a read-only folder.
TEST(OfxHostCli, AnOutputThatCannotBeWrittenIsOnePlainSentence) {
  const std::filesystem::path folder = scratch("unwritten");
  std::filesystem::create_directories(folder);
  // Reached by the unprivileged user that the closed folder is tried with.
  std::filesystem::permissions(folder.parent_path(), std::filesystem::perms(0755));
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  const std::filesystem::path input = folder / "in.exr";
  write_image(input, ramp(64, 32), 32);
  for (const char* name : {"limited", "disk", "read_only", "closed", "special"}) {
    std::filesystem::create_directory(folder / name);
  }
  const PrivateDisk disk(folder / "disk", folder / "read_only");

  // A folder made 0555 is closed to its owner, but not to root: root runs
  // the tool as an unprivileged user, if that user can reach it.
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  std::string closed_unavailable;
  if (root) {
    const RunResult probe = run_with({.user = kNobody}, kOfxHostTool, {"describe", kFixtureBundle.string()});
    if (probe.exit_code != 0) {
      closed_unavailable = "user " + std::to_string(kNobody) + " cannot run the tool here: " + probe.err;
    }
  }

  enum class Place { size_limit, full_disk, read_only_disk, missing_folder, closed_folder, special_file };
  struct Setting {
    std::filesystem::path folder;    // where the tool writes
    std::filesystem::path writable;  // the same files, where the test can put the earlier ones
    ChildSettings child;
    std::string unavailable;
  };
  const auto setting = [&](Place place) -> Setting {
    switch (place) {
      case Place::size_limit: return {folder / "limited", folder / "limited", {.file_size_limit = 64}, ""};
      case Place::full_disk: return {disk.seen(folder / "disk"), disk.seen(folder / "disk"), {}, disk.unavailable()};
      case Place::read_only_disk:
        return {disk.seen(folder / "read_only"), disk.seen(folder / "disk"), {}, disk.unavailable()};
      case Place::missing_folder: return {folder / "absent", "", {}, ""};
      case Place::closed_folder:
        return {folder / "closed", folder / "closed", {.user = root ? std::optional(kNobody) : std::nullopt},
                closed_unavailable};
      case Place::special_file: return {folder / "special", folder / "special", {}, ""};
    }
    return {};
  };
  const std::string earlier = [&] {
    write_image(folder / "earlier.exr", ramp(2, 3), 32);
    return bytes_of(folder / "earlier.exr");
  }();
  const auto pipe = [](const std::filesystem::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); };
  const auto directory = [](const std::filesystem::path& path) {
    std::filesystem::create_directory(path);
    write_bytes(path / "inside", "kept");
  };

  struct Case {
    const char* what;
    Place place;
    const char* name;
    std::string reason;
    std::function<void(const std::filesystem::path&)> make = nullptr;  // else an earlier image
  };
  const std::string size_limit = "the file would be larger than this process may write";
  const std::string full = "the disk is full";
  const Case cases[] = {
      {"PNG past the size limit", Place::size_limit, "keep.png", size_limit},
      {"TIFF past the size limit", Place::size_limit, "keep.tif", size_limit},
      {"long-named TIFF past the size limit", Place::size_limit, "keep.tiff", size_limit},
      {"OpenEXR past the size limit", Place::size_limit, "keep.exr", size_limit},
      {"PFM past the size limit", Place::size_limit, "keep.pfm", size_limit},
      {"PNG on a full disk", Place::full_disk, "keep.png", full},
      {"TIFF on a full disk", Place::full_disk, "keep.tif", full},
      {"long-named TIFF on a full disk", Place::full_disk, "keep.tiff", full},
      {"OpenEXR on a full disk", Place::full_disk, "keep.exr", full},
      {"PFM on a full disk", Place::full_disk, "keep.pfm", full},
      {"a read-only folder", Place::read_only_disk, "keep.exr", "the folder is read-only"},
      {"a missing folder", Place::missing_folder, "keep.png", "the folder does not exist"},
      {"a folder closed to the user", Place::closed_folder, "keep.tif", "permission to write in the folder is denied"},
      {"a named pipe", Place::special_file, "pipe.exr", "it is a named pipe, not a file the image can replace", pipe},
      {"a folder", Place::special_file, "folder.pfm", "it is a directory, not a file the image can replace",
       directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Setting where = setting(c.place);
    if (!where.unavailable.empty()) {
      std::cout << "[ SKIPPED  ] row \"" << c.what << "\": " << where.unavailable << '\n';
      continue;
    }
    if (!where.writable.empty()) {
      if (c.make) {
        c.make(where.writable / c.name);
      } else {
        write_bytes(where.writable / c.name, earlier);
      }
    }
    if (c.place == Place::full_disk) fill_disk(where.writable);
    if (c.place == Place::closed_folder) std::filesystem::permissions(where.folder, std::filesystem::perms(0555));
    const auto before = contents_of(where.folder);
    const std::filesystem::path output = where.folder / c.name;
    const RunResult result = run_with(where.child, kOfxHostTool,
                                      {"render", kFixtureBundle.string(), "--input", input.string(), "--output",
                                       output.string(), "--cpu"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "ofx-host: " + output.string() + ": " + c.reason + ".\n");
    EXPECT_EQ(contents_of(where.folder), before);
    if (c.place == Place::closed_folder) std::filesystem::permissions(where.folder, std::filesystem::perms(0755));
    std::error_code ignored;
    std::filesystem::remove(where.writable / "filler", ignored);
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
