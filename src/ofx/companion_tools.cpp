/*
 * Starts the two companion tools, the LUT generator and the profile fetcher, from the plug-in's
 * Interaction and reports their failures to the host as error messages. The LUT generator gets the
 * current State as a JSON document in a private temporary file, a StateFile. That file and its
 * folder are removed when the tool ends or, on an earlier failure, when the StateFile leaves
 * scope. The profile fetcher gets only command-line flags, and when it ends the profile caches are
 * cleared. Each run_ method builds its failure text under mutex_, and the open_ method posts it
 * afterwards.
 */
#include "velmarin/ofx/companion_tools.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "velmarin/clut/profile_caches.h"
#include "velmarin/ofx/deliverable.h"
#include "velmarin/ofx/feature_bits.h"
#include "velmarin/ofx/interaction.h"
#include "velmarin/platform/launcher.h"
#include "velmarin/platform/user.h"
#include "velmarin/states/state_json.h"

namespace velmarin::ofx {
namespace {

constexpr const char* kLutGeneratorPrefix = "LUT Generator: ";
constexpr const char* kProfileFetcherPrefix = "Profile fetcher: ";
constexpr const char* kStateFileSuffix = ".vmpreset";

Error system_error(const char* what, int error_number) {
  return Error(error_codes::exception, std::string(what) + ": " + std::strerror(error_number));
}

// How the tool ended, as a message; empty when it succeeded or cannot be told.
std::string describe_exit(const platform::ExitStatus& status) {
  // An exit code of 0 gives an empty text, and code 3 gives "the tool ended with status 3". The
  // none and unknown kinds also give an empty text, so nothing is reported for them.
  switch (status.kind) {
    case platform::ExitStatus::Kind::exited:
      return status.code == 0 ? std::string() : "the tool ended with status " + std::to_string(status.code);
    case platform::ExitStatus::Kind::signaled: {
      // sigdescr_np, unlike strsignal, uses no shared buffer.
      const char* name = sigdescr_np(status.code);
      const std::string text = "the tool was ended by signal " + std::to_string(status.code);
      // The description can be null for a signal number without one, and then only the number is
      // shown.
      return name != nullptr ? text + " (" + name + ")" : text;
    }
    case platform::ExitStatus::Kind::none:
    case platform::ExitStatus::Kind::unknown:
      return {};
  }
  // Reached only for a kind outside the listed enumerators.
  return {};
}

}  // namespace

std::vector<std::string> lut_generator_arguments(const std::string& identifier, const std::string& gpu_lib_path,
                                                 const std::string& installation_path,
                                                 const std::string& state_file) {
  // The state file's path goes to --profile-state-file; the tool reads the State from there.
  return {"-c",
          identifier,
          "--title",
          "Velmarin LUT Generator",
          "--gpu-lib-path",
          gpu_lib_path,
          "--installation-path",
          installation_path,
          "--profile-state-file",
          state_file,
          "--scale-mode-off"};
}

std::vector<std::string> profile_fetcher_arguments(const std::string& identifier, std::uint32_t feature_mask,
                                                   bool published_mode) {
  std::vector<std::string> arguments{"--container", identifier, "--title", "Velmarin Monitor", "--scale-mode-off"};
  if (published_mode) arguments.emplace_back("--published-mode");
  // The print-media flag is added only when the feature mask lacks that bit.
  if ((feature_mask & feature::kPrintMedia) == 0) arguments.emplace_back("--disable-print-media");
  return arguments;
}

// Works byte by byte, so "a b/c" becomes "a_b_c" and each byte of a multi-byte UTF-8 character
// becomes its own underscore.
std::string file_name_identifier(const std::string& identifier) {
  std::string name = identifier;
  for (char& c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-';
    if (!allowed) c = '_';
  }
  return name;
}

StateFile::StateFile(StateFile&& other) noexcept
    : folder_(std::move(other.folder_)), path_(std::move(other.path_)), fd_(other.fd_) {
  // The source is emptied so that its destructor removes nothing.
  other.folder_.clear();
  other.path_.clear();
  other.fd_ = -1;
}

StateFile& StateFile::operator=(StateFile&& other) noexcept {
  if (this != &other) {
    // The file this object already holds is removed before it takes over the other's.
    remove();
    folder_ = std::move(other.folder_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.folder_.clear();
    other.path_.clear();
    other.fd_ = -1;
  }
  return *this;
}

StateFile::~StateFile() { remove(); }

Expected<StateFile> StateFile::create(const std::string& temp_folder, const std::string& identifier) {
  // An embedded NUL would end the C string early, and the folder would be made somewhere else.
  if (temp_folder.empty() || temp_folder.find('\0') != std::string::npos) {
    return std::unexpected(system_error("No temporary folder", ENOENT));
  }
  StateFile file;
  std::string folder = temp_folder + "/velmarin-XXXXXX";
  // mkdtemp writes the random characters over XXXXXX in the string's own buffer, so `folder` then
  // holds the real name.
  if (::mkdtemp(folder.data()) == nullptr) {
    return std::unexpected(system_error(("Could not make a folder in " + temp_folder).c_str(), errno));
  }
  // Recorded at once: if the state file cannot be made, the destructor of `file` removes this
  // folder.
  file.folder_ = folder;
  std::string path = folder + "/" + file_name_identifier(identifier) + "_" + std::to_string(std::time(nullptr)) +
                     "_XXXXXX" + kStateFileSuffix;
  // The suffix length, 9 for ".vmpreset", tells mkostemps to leave that ending after the X's
  // untouched.
  const int suffix = static_cast<int>(std::strlen(kStateFileSuffix));
  // mkostemps creates the file exclusively with mode 0600.
  const int fd = ::mkostemps(path.data(), suffix, O_CLOEXEC);
  if (fd < 0) {
    // errno is saved before the message is built, since building strings may change it.
    const int error_number = errno;
    return std::unexpected(system_error(("Could not make a state file in " + folder).c_str(), error_number));
  }
  file.path_ = path;
  file.fd_ = fd;
  return file;
}

Error StateFile::close() {
  // Closing a second time does nothing.
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone after close whatever it returns; EINTR is not retried.
  if (::close(fd) != 0) return system_error(("Could not write " + path_).c_str(), errno);
  return {};
}

void StateFile::remove() {
  // remove can run more than once: each step is skipped once its path or descriptor is cleared.
  // The file is unlinked before rmdir, which only removes an empty folder.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  path_.clear();
  folder_.clear();
}

Error write_state_document(int fd, const std::string& text) {
  std::size_t written = 0;
  // Short writes continue from where they stopped: 4096 bytes written of 10000 resumes at offset
  // 4096. EINTR retries, and a zero return is reported as EIO instead of looping.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return system_error("Could not write the state file", n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }
  return {};
}

namespace {

std::string tool_failure(const char* prefix, const std::string& message, const std::string& tool) {
  // The message is the tool's prefix, the error text, then the tool's full path.
  return std::string(prefix) + message + " \n\nVelmarin installation path: " + tool + " \n\n";
}

}  // namespace

// The actions. Both run under mutex_ and block until their tool has ended:
// that instance neither renders nor takes changes meanwhile (see
// velmarin/platform/launcher.h). Nothing escapes them: a host would take an
// exception for a failed action and show nothing useful. What went wrong is
// returned, for the caller to post once the lock is released.

void Interaction::post_tool_failure(const std::string& text) {
  // An empty text means success and posts nothing.
  if (!text.empty()) sendMessage(OFX::Message::eMessageError, text, text);
}

void Interaction::open_lut_generator() { post_tool_failure(run_lut_generator()); }

void Interaction::open_profile_fetcher() { post_tool_failure(run_profile_fetcher()); }

std::string Interaction::run_lut_generator() {
  // Held for the whole run, including the time the tool is open.
  std::lock_guard lock(mutex_);
  const std::string tool = companion_tools_folder() + "/" + kLutGeneratorTool;
  try {
    platform::Launcher launcher;
    if (const Error error = launcher.set_path(tool); error.is_error())
      return tool_failure(kLutGeneratorPrefix, error.message(), tool);
    // Without a user there is no identifier for the file name or the tool, so the action fails.
    if (!user_) return tool_failure(kLutGeneratorPrefix, "user container error", tool);
    // The document is made first: a State that cannot be written starts nothing and leaves no file.
    std::ostringstream document;
    if (const Error error = state_to_json(current_state_, document, *user_); error.is_error())
      return tool_failure(kLutGeneratorPrefix, error.message(), tool);
    Expected<StateFile> file = StateFile::create(std::filesystem::temp_directory_path().string(),
                                                 user_->get_identifier());
    if (!file) return tool_failure(kLutGeneratorPrefix, file.error().message(), tool);
    Error written = write_state_document(file->descriptor(), document.str());
    // A failing close also counts as a failed write, and the tool is not started.
    if (!written.is_error()) written = file->close();
    // On failure the file and its folder go with `file`.
    if (written.is_error()) return tool_failure(kLutGeneratorPrefix, written.message(), tool);

    const Deliverable& deliverable = get_deliverable();
    // A deliverable without the function passes an empty path.
    const std::string gpu_lib_path = deliverable.gpu_lib_path != nullptr ? deliverable.gpu_lib_path() : "";
    launcher.set_arguments(
        lut_generator_arguments(user_->get_identifier(), gpu_lib_path, get_installation_path(), file->path()));
    StateFile& state_file = *file;
    // The handler refers to the StateFile local to this scope, so it must run before that scope
    // ends. Removing there and again in the destructor does nothing extra, since remove clears its
    // paths.
    launcher.set_completion_handler([this, &state_file](int pid, int code) {
      on_lut_generator_finished(pid, code, state_file);
    });
    // Qt's scale factor is pinned to 1 for the tool, together with --scale-mode-off.
    launcher.set_environment({{"QT_SCALE_FACTOR", "1"}});
    if (const Error error = launcher.launch(); error.is_error())
      return tool_failure(kLutGeneratorPrefix, error.message(), tool);
    // A launch that succeeds still fails if the tool exits non-zero or is ended by a signal.
    if (const std::string ended = describe_exit(launcher.get_exit_status()); !ended.empty())
      return tool_failure(kLutGeneratorPrefix, ended, tool);
  } catch (const std::exception& e) {
    return tool_failure(kLutGeneratorPrefix, e.what(), tool);
  } catch (...) {
    return tool_failure(kLutGeneratorPrefix, "unknown error", tool);
  }
  return {};
}

// The file is removed whatever the pid or exit code.
void Interaction::on_lut_generator_finished(int, int, StateFile& state_file) { state_file.remove(); }

std::string Interaction::run_profile_fetcher() {
  std::lock_guard lock(mutex_);
  const std::string tool = companion_tools_folder() + "/" + kProfileFetcherTool;
  try {
    platform::Launcher launcher;
    if (const Error error = launcher.set_path(tool); error.is_error())
      return tool_failure(kProfileFetcherPrefix, error.message(), tool);
    // Unlike the LUT generator, a missing user returns an empty text, so nothing is posted.
    if (!user_) return {};
    // Only the variable's presence counts, not its value.
    const bool published_mode = std::getenv(kTestModeProfilesVariable) != nullptr;
    launcher.set_arguments(profile_fetcher_arguments(user_->get_identifier(), feature_mask_, published_mode));
    launcher.set_completion_handler([this](int pid, int code) { on_profile_fetcher_finished(pid, code); });
    launcher.set_environment({{"QT_SCALE_FACTOR", "1"}});
    if (const Error error = launcher.launch(); error.is_error())
      return tool_failure(kProfileFetcherPrefix, error.message(), tool);
    if (const std::string ended = describe_exit(launcher.get_exit_status()); !ended.empty())
      return tool_failure(kProfileFetcherPrefix, ended, tool);
  } catch (const std::exception& e) {
    // Caught exceptions here give the prefix and message without the installation path.
    return std::string(kProfileFetcherPrefix) + e.what();
  } catch (...) {
    return std::string(kProfileFetcherPrefix) + "unknown error";
  }
  return {};
}

// Whatever the tool did, the caches forget their profiles: new or replaced
// files are read on their next use, by every instance.
void Interaction::on_profile_fetcher_finished(int, int) { clear_profile_caches(); }

}  // namespace velmarin::ofx
