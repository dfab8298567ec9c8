// A stand-in for the companion tools: reports what it was started with to the
// file named by VELMARIN_STAND_IN_REPORT, then sleeps, exits or dies as told.
//
// A report path ending in '/' names a folder: the report is then written to
// <folder><process id>, so that tools running at once keep theirs apart.
// Report lines are "<tag> <hex bytes>"; tags: arg (argv[1] on), env, fd (open
// descriptors), blocked and ignored (signal numbers), state_mode and
// state_dir_mode (octal text), state (the state file's bytes), done.
//   VELMARIN_STAND_IN_SLEEP_MS  sleep this long before reporting "done"
//   VELMARIN_STAND_IN_EXIT      exit status (default 0)
//   VELMARIN_STAND_IN_RAISE     die by this signal instead of exiting

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> lines;
  // Descriptors first, before this program opens any of its own.
  std::vector<int> fds;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != own) fds.push_back(fd);
    }
    ::closedir(dir);
  }
  for (const int fd : fds) lines.push_back("fd " + hex(std::to_string(fd)));

  std::string state_file;
  for (int i = 1; i < argc; ++i) {
    lines.push_back("arg " + hex(argv[i]));
    if (std::strcmp(argv[i], "--profile-state-file") == 0 && i + 1 < argc) state_file = argv[i + 1];
  }
  for (char** entry = environ; *entry != nullptr; ++entry) lines.push_back("env " + hex(*entry));

  sigset_t mask;
  sigemptyset(&mask);
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int sig = 1; sig < SIGRTMIN; ++sig) {
    if (sigismember(&mask, sig) == 1) lines.push_back("blocked " + hex(std::to_string(sig)));
    struct sigaction action {};
    if (sig != SIGKILL && sig != SIGSTOP && sigaction(sig, nullptr, &action) == 0 &&
        action.sa_handler == SIG_IGN) {
      lines.push_back("ignored " + hex(std::to_string(sig)));
    }
  }

  if (!state_file.empty()) {
    struct stat info {};
    if (::stat(state_file.c_str(), &info) == 0) lines.push_back("state_mode " + hex(octal(info.st_mode)));
    const std::string folder = state_file.substr(0, state_file.rfind('/'));
    if (::stat(folder.c_str(), &info) == 0) lines.push_back("state_dir_mode " + hex(octal(info.st_mode)));
    std::ifstream in(state_file, std::ios::binary);
    if (in) lines.push_back("state " + hex(std::string(std::istreambuf_iterator<char>(in), {})));
  }

  if (const char* sleep_ms = std::getenv("VELMARIN_STAND_IN_SLEEP_MS")) {
    const long ms = std::atol(sleep_ms);
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0) {
    }
  }
  lines.push_back("done " + hex("1"));

  if (const char* report = std::getenv("VELMARIN_STAND_IN_REPORT")) {
    std::string path = report;
    if (!path.empty() && path.back() == '/') path += std::to_string(::getpid());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
  }
  if (const char* raise_signal = std::getenv("VELMARIN_STAND_IN_RAISE")) {
    const int sig = std::atoi(raise_signal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  const char* exit_code = std::getenv("VELMARIN_STAND_IN_EXIT");
  return exit_code != nullptr ? std::atoi(exit_code) : 0;
}
