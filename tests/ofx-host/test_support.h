#pragma once
// Helpers shared by the host tests: the fixture bundle, frames made by code,
// and running the ofx-host tool.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host.h"

namespace velmarin::ofxhost::testing {

inline const std::filesystem::path kFixtureBundle = VELMARIN_FIXTURE_BUNDLE;
inline const std::filesystem::path kOfxHostTool = VELMARIN_OFX_HOST;

// A ramp over every channel, distinct per sample, alpha included.
inline Frame ramp(int width, int height) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.has_alpha = true;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  for (std::size_t i = 0; i < count; ++i) {
    frame.pixels.push_back(static_cast<float>(i) / static_cast<float>(count));
  }
  return frame;
}

// A folder of this test process (tests run in parallel), removed at exit.
struct ScratchFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("velmarin_ofx_host_test_" + std::to_string(getpid()));
  ScratchFolder() { std::filesystem::create_directories(path); }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline std::filesystem::path scratch(const std::string& name) {
  static ScratchFolder folder;
  return folder.path / name;
}

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  // The largest resident set of the program and of what it waited for (a
  // `timeout` wrapper's child), in KiB.
  long peak_kib = 0;
};

// What a child is started with besides its arguments.
struct ChildSettings {
  // RLIMIT_FSIZE in bytes; SIGXFSZ keeps its default action, so a program
  // that does not handle the limit is ended by it.
  std::optional<rlim_t> file_size_limit{};
  // Runs as this user, with the group of the same number (needs root).
  std::optional<uid_t> user{};
  // Only to stop a hang, far beyond any run here (sanitizer builds
  // included): the child is then killed, and its exit code is -1.
  std::chrono::seconds timeout{900};
};

// `program` itself when it names a folder, else the first of that name in
// PATH: looked for before a fork, after which only the simplest calls are safe.
inline std::filesystem::path find_program(const std::filesystem::path& program) {
  if (program.string().find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;
}

// Runs `program` (looked for in PATH when the name has no slash) without a
// shell, capturing both streams through pipes (so that a file-size limit does
// not reach them).
inline RunResult run_with(const ChildSettings& settings, const std::filesystem::path& program,
                          const std::vector<std::string>& args) {
  std::vector<std::string> words = {find_program(program).string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  RunResult result;
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe after a fork from here on.
    const auto fail = [](const char* what) {
      (void)!write(STDERR_FILENO, what, std::char_traits<char>::length(what));
      _exit(127);
    };
    if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) _exit(127);
    signal(SIGXFSZ, SIG_DFL);
    if (settings.file_size_limit) {
      const rlimit limit{*settings.file_size_limit, *settings.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) fail("run_with: setrlimit failed\n");
    }
    if (settings.user) {
      if (setgroups(0, nullptr) != 0 || setgid(*settings.user) != 0 || setuid(*settings.user) != 0) {
        fail("run_with: the user cannot be changed\n");
      }
    }
    execv(argv[0], argv.data());
    fail("run_with: the program cannot be started\n");
  }
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + settings.timeout;
  pollfd streams[] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[] = {&result.out, &result.err};
  bool timed_out = false;
  while (streams[0].fd >= 0 || streams[1].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(streams, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(streams[i].fd, buffer, sizeof(buffer));
      if (got > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(streams[i].fd);
        streams[i].fd = -1;
      }
    }
  }
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) close(stream.fd);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.exit_code = !timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peak_kib = usage.ru_maxrss;
  if (timed_out) result.err += "[killed after " + std::to_string(settings.timeout.count()) + " s]";
  return result;
}

// Runs a program with its arguments as given, and captures both streams.
inline RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args) {
  return run_with({}, program, args);
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace velmarin::ofxhost::testing
