#pragma once
// Starts a companion tool and waits for it to end.
//
//   platform::Launcher launcher;
//   if (Error e = launcher.set_path(bundle + "/Contents/apps/Quillmarsh"); e.is_error()) ... 602
//   launcher.set_arguments({"--container", identifier});
//   launcher.set_environment({{"QT_SCALE_FACTOR", "1"}});
//   launcher.set_completion_handler([](int pid, int) { ... });
//   Error e = launcher.launch();          // blocks until the tool has ended
//   ExitStatus s = launcher.get_exit_status();
//
// The tool is started with posix_spawn on an argv array, never through a
// shell, so no byte of an argument is interpreted. A NUL byte cannot travel
// in an argv entry; an argument or path holding one is refused and nothing
// starts. The child inherits no descriptor above 2, gets an empty signal mask
// and default signal actions, and an environment made of the caller's plus
// the extras given here; the caller's own environment is never changed.
//
// `launch` blocks the calling thread with no time-out until the tool ends.
// The instance's companion-tool actions call it while holding the instance
// mutex: that instance neither renders nor takes parameter changes while its
// tool is open. This is the design (the tool edits what the instance shows),
// not an oversight.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velmarin/common/error.h"

namespace velmarin::platform {

// How the last started tool ended.
struct ExitStatus {
  enum class Kind {
    none,      // nothing was started
    exited,    // `code` is the exit status
    signaled,  // `code` is the signal number
    unknown,   // started, but the wait could not read the status (SIGCHLD ignored elsewhere)
  };
  Kind kind = Kind::none;
  int code = 0;

  // Started and ended with exit status 0.
  bool succeeded() const { return kind == Kind::exited && code == 0; }
};

using CompletionHandler = std::function<void(int, int)>;

class LauncherProtocol {
 public:
  // 602 unless `path` names a readable, executable regular file (and holds no
  // NUL byte), with a message naming the path and what is wrong with it
  // (missing, not a file, not runnable); the stored path is then unchanged.
  virtual Error set_path(const std::string& path) = 0;
  // Replaces the arguments (argv[1] on); they travel as given.
  virtual void set_arguments(const std::vector<std::string>& arguments) = 0;
  // Starts the path with the arguments and waits for the process to end.
  // 0 once it has run, whatever it returned (see get_exit_status); 500
  // "Could not start <command line>: <reason>" when it could not start. The
  // handler, when set, is called once at the end: (process id, 0) after a
  // run, (-1, -1) after a failed start.
  virtual Error launch() = 0;
  // An empty function clears the handler.
  virtual void set_completion_handler(CompletionHandler handler) = 0;
  // Always -1.
  virtual int get_status() const = 0;
  // Variables set in the tool's environment only, replacing the caller's
  // value of the same name.
  virtual void set_environment(const std::vector<std::pair<std::string, std::string>>& variables) = 0;
  virtual ExitStatus get_exit_status() const = 0;
  virtual ~LauncherProtocol() = default;
};

namespace posix {

class Launcher : public LauncherProtocol {
 public:
  Error set_path(const std::string& path) override;
  void set_arguments(const std::vector<std::string>& arguments) override;
  Error launch() override;
  void set_completion_handler(CompletionHandler handler) override;
  int get_status() const override { return status_; }
  void set_environment(const std::vector<std::pair<std::string, std::string>>& variables) override;
  ExitStatus get_exit_status() const override { return exit_status_; }

  // The path followed by ` "<argument>"` per argument, unescaped: for
  // messages only, never run.
  std::string get_command_line() const { return path_ + argument_text_; }

 private:
  std::string path_;
  std::vector<std::string> arguments_;
  std::string argument_text_;
  std::vector<std::pair<std::string, std::string>> environment_;
  std::int32_t status_ = -1;
  CompletionHandler completion_handler_;
  ExitStatus exit_status_;
};

}  // namespace posix

namespace impl {
// The platform's launcher.
class Launcher : public posix::Launcher {};
}  // namespace impl

class Launcher : public LauncherProtocol {
 public:
  Launcher();
  ~Launcher() override;

  Error set_path(const std::string& path) override;
  void set_arguments(const std::vector<std::string>& arguments) override;
  Error launch() override;
  void set_completion_handler(CompletionHandler handler) override;
  int get_status() const override;
  void set_environment(const std::vector<std::pair<std::string, std::string>>& variables) override;
  ExitStatus get_exit_status() const override;

 private:
  std::unique_ptr<LauncherProtocol> impl_;
};

}  // namespace velmarin::platform
