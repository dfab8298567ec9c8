/*
 * Tests Launcher end to end by running a copy of a tool that writes what it received (arguments,
 * open descriptors, signal state, environment) into a report file, which the tests read back with
 * read_stand_in_report. The fixture gives each test a fresh per-process temp directory that holds
 * the copied tool and the report path. prepare puts the report's location into the launcher's
 * environment, so the tool has somewhere to write. Each test sets a path, arguments, environment
 * pairs and sometimes a completion handler, then calls launch. The tests expect launch to return
 * only after the tool has ended, then check the returned Error, the report and get_exit_status.
 */
#include "velmarin/platform/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "stand_in_report.h"

namespace velmarin::platform {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the directory by process id keeps test processes that run at the same time from
    // sharing a directory.
    root_ = fs::temp_directory_path() / ("velmarin_launcher_" + std::to_string(getpid()));
    fs::create_directories(root_);
    tool_ = (root_ / "tool").string();
    // Working on a copy lets cases delete or duplicate the tool without touching the file the
    // macro names.
    fs::copy_file(VELMARIN_STAND_IN_TOOL, tool_);
    report_ = (root_ / "report").string();
  }
  // Removes the tool, the report and anything a case created, so the next SetUp starts from an
  // empty directory.
  void TearDown() override { fs::remove_all(root_); }

  // A launcher whose stand-in reports to report_.
  void prepare(Launcher& launcher, std::vector<std::pair<std::string, std::string>> extra = {}) {
    // Appended to the caller's pairs and passed in the same set_environment call, so every
    // launcher prepared here carries the report location.
    extra.emplace_back("VELMARIN_STAND_IN_REPORT", report_);
    launcher.set_environment(extra);
  }
  // Reads the file anew on each call, so a call made after launch sees what that run wrote.
  testing::StandInReport report() const { return testing::read_stand_in_report(report_); }

  fs::path root_;
  std::string tool_;
  std::string report_;
};

// Each case checks the launch Error, what the tool reported, that get_status is -1 both before and
// after launch, and the handler calls. A successful run gives one call with a positive first value
// and a zero second value, a refused start gives one call of (-1, -1), and no handler gives no
// calls.
TEST_F(LauncherTest, PathArgumentsHandlerAndStatusBehaveAsAgreed) {
  struct Outcome {
    int code = 0;
    std::optional<Args> argv;  // what the tool received; nullopt: nothing started
    std::string message;       // a failed start's message, with TOOL for the tool's path
    std::vector<std::pair<int, int>> handler_calls;
  };
  struct Case {
    const char* name;
    // Sets up the launcher; returns whether a handler is installed.
    bool (*setup)(Launcher&, const std::string& tool, const fs::path& root);
    int expected_code;
    std::optional<Args> expected_argv;
    // Compared only when expected_code is nonzero; the first TOOL is replaced by the tool's path
    // before comparing.
    const char* expected_message;
  };
  const Case cases[] = {
      {"two arguments", [](Launcher& l, const std::string& tool, const fs::path&) {
         EXPECT_FALSE(l.set_path(tool).is_error());
         l.set_arguments({"--container", "x"});
         return true;
       }, 0, Args{"--container", "x"}, ""},
      {"two arguments, tool gone at start", [](Launcher& l, const std::string& tool, const fs::path&) {
         EXPECT_FALSE(l.set_path(tool).is_error());
         l.set_arguments({"--container", "x"});
         // The tool is deleted after set_path accepted it, so launch finds it gone: the result is
         // 500 with the errno text, and the quoted arguments are in the message.
         fs::remove(tool);
         return true;
       }, 500, std::nullopt, "Velmarin error: Could not start TOOL \"--container\" \"x\": No such file or directory"},
      {"no arguments, tool gone at start", [](Launcher& l, const std::string& tool, const fs::path&) {
         EXPECT_FALSE(l.set_path(tool).is_error());
         fs::remove(tool);
         return true;
       }, 500, std::nullopt, "Velmarin error: Could not start TOOL: No such file or directory"},
      {"path with spaces", [](Launcher& l, const std::string& tool, const fs::path& root) {
         fs::create_directories(root / "with space");
         const fs::path spaced = root / "with space" / "the tool";
         fs::copy_file(tool, spaced);
         EXPECT_FALSE(l.set_path(spaced.string()).is_error());
         l.set_arguments({"a"});
         return true;
       }, 0, Args{"a"}, ""},
      {"second argument list replaces the first", [](Launcher& l, const std::string& tool, const fs::path&) {
         EXPECT_FALSE(l.set_path(tool).is_error());
         l.set_arguments({"one", "two"});
         l.set_arguments({"three"});
         return true;
       }, 0, Args{"three"}, ""},
      {"failed set_path keeps the accepted path", [](Launcher& l, const std::string& tool, const fs::path& root) {
         EXPECT_FALSE(l.set_path(tool).is_error());
         // The second path is refused with 602, yet launch still runs the first tool, with the
         // empty argument list that Args{} expects.
         EXPECT_EQ(l.set_path((root / "missing").string()).value(), 602);
         return true;
       }, 0, Args{}, ""},
      {"failed set_path and none accepted", [](Launcher& l, const std::string&, const fs::path& root) {
         // With no path ever accepted, launch fails with 500 and an empty program name before the
         // colon.
         EXPECT_EQ(l.set_path((root / "missing").string()).value(), 602);
         return true;
       }, 500, std::nullopt, "Velmarin error: Could not start : no program was set"},
      {"without a handler", [](Launcher& l, const std::string& tool, const fs::path&) {
         EXPECT_FALSE(l.set_path(tool).is_error());
         l.set_arguments({"b"});
         // Returning false leaves no handler installed, so calls must stay empty even though the
         // launch succeeds.
         return false;
       }, 0, Args{"b"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the directory and the tool before each case, because earlier cases delete the tool
    // or leave a report behind.
    TearDown();
    SetUp();
    Launcher launcher;
    prepare(launcher);
    std::vector<std::pair<int, int>> calls;
    const bool with_handler = c.setup(launcher, tool_, root_);
    if (with_handler) launcher.set_completion_handler([&](int a, int b) { calls.emplace_back(a, b); });
    EXPECT_EQ(launcher.get_status(), -1);
    const Error error = launcher.launch();
    EXPECT_EQ(launcher.get_status(), -1);
    EXPECT_EQ(error.value(), c.expected_code);
    const testing::StandInReport r = report();
    // The report exists exactly when the tool ran, which tells a started tool from a refused one.
    EXPECT_EQ(r.exists, c.expected_argv.has_value());
    if (c.expected_argv) {
      EXPECT_EQ(r.all("arg"), *c.expected_argv);
      // A "done" value of 1 shows the tool got as far as writing that entry.
      EXPECT_EQ(r.one("done"), "1");
    }
    if (c.expected_code != 0) {
      std::string message = c.expected_message;
      // Example: with tool_ at /tmp/velmarin_launcher_42/tool, the expected text becomes "Velmarin
      // error: Could not start /tmp/velmarin_launcher_42/tool: No such file or directory".
      if (const auto at = message.find("TOOL"); at != std::string::npos) message.replace(at, 4, tool_);
      EXPECT_EQ(error.message(), message);
    }
    if (!with_handler) {
      EXPECT_TRUE(calls.empty());
    } else if (c.expected_code == 0) {
      ASSERT_EQ(calls.size(), 1u);
      // Only the sign of the first value is fixed here; its meaning is left to Launcher.
      EXPECT_GT(calls[0].first, 0);
      EXPECT_EQ(calls[0].second, 0);
    } else {
      EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{-1, -1}}));
    }
  }
}

// Argument lists full of quotes, shell syntax, empty strings, newlines and invalid UTF-8 must
// reach the tool unchanged. None of the touch commands or redirections embedded in them may create
// a file, which shows no shell interprets the arguments.
TEST_F(LauncherTest, ArgumentsArriveByteForByteAndRunNothing) {
  const std::string p = (root_ / "p").string();
  const std::string q = (root_ / "q").string();
  const std::string r = (root_ / "r").string();
  const Args cases[] = {
      {"a\" b; touch " + r},
      {"$(touch " + p + ")"},
      {"`touch " + q + "`"},
      {"trailing\\"},
      {"with  spaces ", " "},
      {"", "x", ""},
      {"line\nbreak"},
      {"\xff\xfe not UTF-8 \xc0"},
      {"--container", "x", "&&", "|", ">", "out", "*", "~"},
  };
  for (const Args& args : cases) {
    // Every list has at least one element, so front() can name each case.
    SCOPED_TRACE(args.front());
    Launcher launcher;
    prepare(launcher);
    ASSERT_FALSE(launcher.set_path(tool_).is_error());
    launcher.set_arguments(args);
    ASSERT_FALSE(launcher.launch().is_error());
    EXPECT_EQ(report().all("arg"), args);
    EXPECT_TRUE(launcher.get_exit_status().succeeded());
  }
  // Any of these files existing would mean part of an argument was run as a command; "out" would
  // come from the > redirection.
  EXPECT_FALSE(fs::exists(p));
  EXPECT_FALSE(fs::exists(q));
  EXPECT_FALSE(fs::exists(r));
  EXPECT_FALSE(fs::exists(root_ / "out"));
}

// The caller leaves descriptors open, blocks SIGUSR2 and ignores SIGTERM. The tool must still see
// only descriptors 0 to 2 and a clean signal state, and the environment must merge overrides with
// the inherited entries.
TEST_F(LauncherTest, ChildGetsNoDescriptorsCleanSignalsAndItsOwnEnvironment) {
  // Descriptors a host might leave open without close-on-exec.
  std::vector<int> open_fds;
  // Opened without O_CLOEXEC, these would survive exec unless the launcher closes them in the
  // child.
  for (int i = 0; i < 5; ++i) open_fds.push_back(::open("/dev/null", O_RDONLY));
  // A blocked and an ignored signal in the caller.
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  // A blocked mask and an ignored disposition both survive exec by default, so the report showing
  // neither means the launcher resets them for the child.
  pthread_sigmask(SIG_BLOCK, &block, &previous);
  struct sigaction ignore {}, old_action {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &old_action);

  Launcher launcher;
  // HOME is overridden and PATH is not given, so the checks below can tell an override from an
  // inherited entry.
  prepare(launcher, {{"QT_SCALE_FACTOR", "1"}, {"HOME", "/nowhere"}});
  ASSERT_FALSE(launcher.set_path(tool_).is_error());
  const Error error = launcher.launch();

  // Restored before any ASSERT, so a failed launch does not leave SIGTERM ignored or SIGUSR2
  // blocked for later tests.
  sigaction(SIGTERM, &old_action, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  for (const int fd : open_fds) ::close(fd);

  ASSERT_FALSE(error.is_error()) << error.message();
  const testing::StandInReport r = report();
  EXPECT_EQ(r.all("fd"), (Args{"0", "1", "2"}));
  EXPECT_TRUE(r.all("blocked").empty());
  EXPECT_TRUE(r.all("ignored").empty());
  EXPECT_TRUE(r.has_env("QT_SCALE_FACTOR=1"));
  EXPECT_TRUE(r.has_env("HOME=/nowhere"));
  // The test process's own HOME must not appear next to the override.
  EXPECT_FALSE(r.has_env(std::string("HOME=") + (std::getenv("HOME") ? std::getenv("HOME") : "")));
  if (const char* path = std::getenv("PATH")) {
    // PATH was not among the pairs, so finding it shows that entries which are not overridden are
    // inherited.
    EXPECT_TRUE(r.has_env(std::string("PATH=") + path));
  }
  // set_environment must not change the test process's own environment.
  EXPECT_EQ(std::getenv("QT_SCALE_FACTOR"), nullptr);
}

// An empty handler, so SIGUSR1 interrupts a blocking call without ending the test process.
void on_signal(int) {}

// A signal arrives while launch waits. launch must keep waiting for the full run of the tool and
// report its exit code 3.
TEST_F(LauncherTest, ASignalDoesNotCutTheWaitShort) {
  struct sigaction action {}, old_action {};
  action.sa_handler = on_signal;  // no SA_RESTART: waitpid sees EINTR
  sigaction(SIGUSR1, &action, &old_action);
  // pthread_kill sends the signal to the thread blocked inside launch rather than to any thread in
  // the process.
  const pthread_t waiter = pthread_self();
  std::thread poke([waiter] {
    // At 50 ms the signal lands inside the tool's 200 ms sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(waiter, SIGUSR1);
  });

  Launcher launcher;
  prepare(launcher, {{"VELMARIN_STAND_IN_SLEEP_MS", "200"}, {"VELMARIN_STAND_IN_EXIT", "3"}});
  ASSERT_FALSE(launcher.set_path(tool_).is_error());
  const auto start = std::chrono::steady_clock::now();
  const Error error = launcher.launch();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  poke.join();
  sigaction(SIGUSR1, &old_action, nullptr);

  EXPECT_FALSE(error.is_error());
  // At least 200 ms elapsed shows launch went back to waiting after the interruption instead of
  // returning early.
  EXPECT_GE(elapsed, std::chrono::milliseconds(200));
  EXPECT_EQ(report().one("done"), "1");
  EXPECT_EQ(launcher.get_exit_status().kind, ExitStatus::Kind::exited);
  EXPECT_EQ(launcher.get_exit_status().code, 3);
  EXPECT_FALSE(launcher.get_exit_status().succeeded());
}

// A host that ignores SIGCHLD has its children reaped by the system: the wait
// still lasts until the tool has ended, and the status is unknown, not success.
TEST_F(LauncherTest, AReapedChildIsWaitedForWithAnUnknownStatus) {
  struct sigaction ignore {}, old_action {};
  ignore.sa_handler = SIG_IGN;
  // With SIGCHLD set to SIG_IGN, POSIX lets no zombie remain, so waitpid cannot collect this
  // child's status.
  sigaction(SIGCHLD, &ignore, &old_action);
  Launcher launcher;
  prepare(launcher, {{"VELMARIN_STAND_IN_SLEEP_MS", "100"}});
  ASSERT_FALSE(launcher.set_path(tool_).is_error());
  const Error error = launcher.launch();
  // Restored at once, so the ignored SIGCHLD cannot affect later tests.
  sigaction(SIGCHLD, &old_action, nullptr);
  EXPECT_FALSE(error.is_error());
  EXPECT_EQ(report().one("done"), "1");
  EXPECT_EQ(launcher.get_exit_status().kind, ExitStatus::Kind::unknown);
  EXPECT_FALSE(launcher.get_exit_status().succeeded());
}

// The tool raises SIGABRT. The status kind is signaled and code holds the signal number rather
// than an exit code.
TEST_F(LauncherTest, DeathBySignalIsReported) {
  Launcher launcher;
  prepare(launcher, {{"VELMARIN_STAND_IN_RAISE", std::to_string(SIGABRT)}});
  ASSERT_FALSE(launcher.set_path(tool_).is_error());
  EXPECT_FALSE(launcher.launch().is_error());
  EXPECT_EQ(launcher.get_exit_status().kind, ExitStatus::Kind::signaled);
  EXPECT_EQ(launcher.get_exit_status().code, SIGABRT);
}

// Each bad path or argument must be refused at launch with 500 and the "Could not start" prefix.
// The handler must be called once with (-1, -1), the exit status kind must stay none, and no
// report file may appear.
TEST_F(LauncherTest, DamagedInputsStartNothing) {
  const fs::path plain = root_ / "plain";
  { std::ofstream(plain) << "#!/bin/sh\ntouch " << (root_ / "ran").string() << "\n"; }
  // Only owner read and write, so the script cannot be executed; if it ever ran, it would create
  // "ran".
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    const char* name;
    std::string path;
    Args args;
    int set_path_code;
    int launch_code;
  };
  const Case cases[] = {
      {"missing tool", (root_ / "missing").string(), {}, 602, 500},
      {"not executable", plain.string(), {}, 602, 500},
      {"a folder", root_.string(), {}, 602, 500},
      {"no program", "", {}, 602, 500},
      {"NUL in path", tool_ + std::string("\0x", 2), {}, 602, 500},
      {"NUL in argument", tool_, {"a", std::string("b\0c", 3)}, 0, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launcher launcher;
    prepare(launcher);
    std::vector<std::pair<int, int>> calls;
    launcher.set_completion_handler([&](int a, int b) { calls.emplace_back(a, b); });
    const Error set = launcher.set_path(c.path);
    EXPECT_EQ(set.value(), c.set_path_code);
    launcher.set_arguments(c.args);
    const Error launched = launcher.launch();
    EXPECT_EQ(launched.value(), c.launch_code);
    // rfind from position 0 is a prefix test: it returns 0 only when the message begins with the
    // text.
    EXPECT_EQ(launched.message().rfind("Velmarin error: Could not start ", 0), 0u) << launched.message();
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{-1, -1}}));
    EXPECT_EQ(launcher.get_exit_status().kind, ExitStatus::Kind::none);
    EXPECT_FALSE(fs::exists(report_));
  }
  EXPECT_FALSE(fs::exists(root_ / "ran"));
}

// Random argument lists of random bytes (no NUL) arrive exactly.
TEST_F(LauncherTest, RandomArgumentListsArriveExactly) {
  // A fixed seed makes the 40 rounds the same on every run.
  std::mt19937 random(1207);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Between 0 and 5 arguments, each between 0 and 15 bytes long.
    Args args(random() % 6);
    for (std::string& arg : args) {
      arg.resize(random() % 16);
      // 1 + random() % 255 gives bytes from 1 to 255, so no argument holds the NUL that launch
      // refuses.
      for (char& c : arg) c = static_cast<char>(1 + random() % 255);
    }
    Launcher launcher;
    prepare(launcher);
    ASSERT_FALSE(launcher.set_path(tool_).is_error());
    launcher.set_arguments(args);
    ASSERT_FALSE(launcher.launch().is_error());
    EXPECT_EQ(report().all("arg"), args);
    // Removed so the next round cannot read this round's report.
    fs::remove(report_);
  }
}

}  // namespace
}  // namespace velmarin::platform
