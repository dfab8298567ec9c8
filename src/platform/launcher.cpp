/*
 * Starts a program and blocks until it ends. set_path stores a path only after checking that it
 * names a readable, executable regular file. set_arguments and set_environment store what launch
 * will pass to the child. launch validates those values, builds argv and the child environment,
 * spawns with posix_spawn, waits for the child with waitpid, records an ExitStatus and then calls
 * the completion handler. The outer Launcher forwards every call to impl_, so set_path must
 * succeed before launch or launch fails with "no program was set".
 */
#include "velmarin/platform/launcher.h"

#include <cerrno>
#include <cstring>
#include <set>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "velmarin/common/format.h"

extern char** environ;

namespace velmarin::platform {
namespace posix {
namespace {

// A std::string can hold a NUL that the C strings handed to stat and posix_spawn would cut short,
// so such text is refused instead of being silently truncated.
bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// Owns the spawn records for one start.
class SpawnSetup {
 public:
  // Each init result is recorded so that the destructor destroys only what was initialised, and
  // prepare reports ENOMEM if either init failed.
  SpawnSetup() {
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    attributes_ok_ = ::posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) ::posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or an errno value.
  int prepare() {
    if (!actions_ok_ || !attributes_ok_) return ENOMEM;
    // The host's files, sockets and pipes stay the host's.
    if (const int e = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3); e != 0) return e;
    // posix_spawn would otherwise give the child the calling thread's signal mask, so the child
    // starts with nothing blocked.
    sigset_t empty;
    sigemptyset(&empty);
    // Every catchable signal back to its default: handlers do not survive
    // exec anyway, but an ignored signal would.
    sigset_t defaults;
    sigfillset(&defaults);
    // SIGKILL and SIGSTOP cannot be caught or ignored, so they are left out of the set to reset.
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    if (const int e = ::posix_spawnattr_setsigmask(&attributes_, &empty); e != 0) return e;
    if (const int e = ::posix_spawnattr_setsigdefault(&attributes_, &defaults); e != 0) return e;
    // Without these flags posix_spawn ignores the mask and defaults set above.
    return ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  // These pointers refer to members, so this SpawnSetup must outlive the posix_spawn call that
  // uses them.
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_ok_ = false;
  bool attributes_ok_ = false;
};

// The caller's environment with the extras replacing variables of the same name.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extras) {
  std::set<std::string> replaced;
  for (const auto& [name, value] : extras) replaced.insert(name);
  std::vector<std::string> entries;
  // The null check on environ covers a process whose environment pointer is unset.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // The name is the text up to the first '='; an entry without '=' is compared whole. For
    // example, with extras {LANG, C} and environ {LANG=en, HOME=/h}, the result is {HOME=/h,
    // LANG=C}.
    if (!replaced.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  // Extras are appended in their given order after the kept entries. A name that appears twice in
  // extras yields two entries.
  for (const auto& [name, value] : extras) entries.push_back(name + "=" + value);
  return entries;
}

// The result points into the strings' buffers, so texts must not be resized or destroyed while it
// is in use. The trailing nullptr ends the array, as exec-style argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

// On any refusal path_ keeps its earlier value. Every refusal uses not_found, with a message
// naming the path.
Error Launcher::set_path(const std::string& path) {
  // The message says what is wrong with the program, so that the user can
  // reinstall or repair the right file.
  const auto refused = [](const std::string& why) { return Error(error_codes::not_found, why); };
  if (path.empty()) return refused("no program is named");
  if (holds_nul(path)) return refused("the program's path holds a NUL byte");
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes the S_ISREG test.
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return refused(format_plain("the program %s is missing", path.c_str()));
    return refused(format_plain("the program %s cannot be reached: %s", path.c_str(), std::strerror(errno)));
  }
  if (!S_ISREG(info.st_mode)) return refused(format_plain("the program %s is not a file", path.c_str()));
  if (::access(path.c_str(), R_OK | X_OK) != 0)
    return refused(format_plain("the program %s cannot be run: %s", path.c_str(), std::strerror(errno)));
  path_ = path;
  return {};
}

void Launcher::set_arguments(const std::vector<std::string>& arguments) {
  arguments_ = arguments;
  argument_text_.clear();
  // Each argument is appended with a leading space and wrapped in double quotes, so {"-v", "a b"}
  // gives ` "-v" "a b"`.
  for (const std::string& argument : arguments) argument_text_ += " \"" + argument + "\"";
}

void Launcher::set_completion_handler(CompletionHandler handler) { completion_handler_ = std::move(handler); }

void Launcher::set_environment(const std::vector<std::pair<std::string, std::string>>& variables) {
  environment_ = variables;
}

Error Launcher::launch() {
  // The status is reset first, so a failed launch leaves no result from an earlier run.
  exit_status_ = {};
  const auto fail = [this](const char* reason) {
    // On every failure the handler receives (-1, -1) before launch returns launch_failed.
    if (completion_handler_) completion_handler_(-1, -1);
    return Error(error_codes::launch_failed,
                 format_error("Could not start %s: %s", get_command_line().c_str(), reason));
  };

  if (path_.empty()) return fail("no program was set");
  for (const std::string& argument : arguments_) {
    if (holds_nul(argument)) return fail("an argument holds a NUL byte");
  }
  for (const auto& [name, value] : environment_) {
    // An empty name, or one containing '=', would be split at a different place when the child
    // parses "name=value", so both are refused.
    if (name.empty() || name.find('=') != std::string::npos || holds_nul(name) || holds_nul(value)) {
      return fail("an environment variable is malformed");
    }
  }

  SpawnSetup setup;
  if (const int e = setup.prepare(); e != 0) return fail(std::strerror(e));

  std::vector<std::string> argv_texts;
  argv_texts.reserve(arguments_.size() + 1);
  // argv[0] is the program path itself.
  argv_texts.push_back(path_);
  argv_texts.insert(argv_texts.end(), arguments_.begin(), arguments_.end());
  std::vector<std::string> env_texts = child_environment(environment_);
  // argv and envp point into argv_texts and env_texts, which stay alive until launch returns.
  const std::vector<char*> argv = pointers(argv_texts);
  const std::vector<char*> envp = pointers(env_texts);

  pid_t pid = -1;
  // posix_spawn returns the error number directly rather than setting errno.
  if (const int e = ::posix_spawn(&pid, path_.c_str(), setup.actions(), setup.attributes(), argv.data(),
                                  envp.data());
      e != 0) {
    return fail(std::strerror(e));
  }

  // A signal delivered to this thread must not end the wait early.
  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited == -1 && errno == EINTR);
  // A child that calls exit(3) gives {exited, 3}; a child killed by a signal gives {signaled, that
  // signal's number}.
  if (waited == pid && WIFEXITED(status)) {
    exit_status_ = {ExitStatus::Kind::exited, WEXITSTATUS(status)};
  } else if (waited == pid && WIFSIGNALED(status)) {
    exit_status_ = {ExitStatus::Kind::signaled, WTERMSIG(status)};
  } else {
    // ECHILD: someone reaped the child (SIGCHLD ignored): it has ended.
    exit_status_ = {ExitStatus::Kind::unknown, 0};
  }
  // The handler receives the pid and 0 only after the child has ended, including when its status
  // is unknown.
  if (completion_handler_) completion_handler_(static_cast<int>(pid), 0);
  return {};
}

}  // namespace posix

// Every public method delegates to impl_, which is created here so it is never null.
Launcher::Launcher() : impl_(std::make_unique<impl::Launcher>()) {}
Launcher::~Launcher() = default;

Error Launcher::set_path(const std::string& path) { return impl_->set_path(path); }
void Launcher::set_arguments(const std::vector<std::string>& arguments) { impl_->set_arguments(arguments); }
Error Launcher::launch() { return impl_->launch(); }
void Launcher::set_completion_handler(CompletionHandler handler) {
  impl_->set_completion_handler(std::move(handler));
}
int Launcher::get_status() const { return impl_->get_status(); }
void Launcher::set_environment(const std::vector<std::pair<std::string, std::string>>& variables) {
  impl_->set_environment(variables);
}
ExitStatus Launcher::get_exit_status() const { return impl_->get_exit_status(); }

}  // namespace velmarin::platform
