#pragma once
// The pieces of the instance's companion-tool actions: where the tools lie,
// their command lines, and the private state file the LUT generator reads.
// The actions themselves are Interaction::open_lut_generator and
// Interaction::open_profile_fetcher.
//
// The state file lives in a folder of its own, made by mkdtemp under the
// temporary folder (0700), under a name made unique by mkstemps (0600): no
// other user can place a link where it is written, and two exports in one
// second never share a file. It exists only while its tool runs.

#include <cstdint>
#include <string>
#include <vector>

#include "velmarin/common/error.h"

namespace velmarin::ofx {

// File names below companion_tools_folder().
inline constexpr const char* kLutGeneratorTool = "Ormwick";
inline constexpr const char* kProfileFetcherTool = "Quillmarsh";

// The buttons that start the tools. No group of this product describes them;
// the instance reacts to the names alone.
inline constexpr const char* kExportButton = "exportButton";
inline constexpr const char* kProfileDownloadButtons[] = {"filmDownloadButton", "printDownloadButton",
                                                          "cameraDownloadButton", "updateButton"};

// Set (any value, empty too) to start the download tool in its published-profiles mode.
inline constexpr const char* kTestModeProfilesVariable = "VELMARIN_TEST_MODE_PROFILES";

// <bundle>/Contents/apps. Alone in its file, so that a test executable can
// define it instead (an object of the executable wins over the library's
// member at link time) and point the actions at stand-in tools; shipped
// bundles always link the library's definition.
std::string companion_tools_folder();

std::vector<std::string> lut_generator_arguments(const std::string& identifier, const std::string& gpu_lib_path,
                                                 const std::string& installation_path,
                                                 const std::string& state_file);
// "--published-mode" when `published_mode`; "--disable-print-media" when the
// feature mask lacks the print-media bit.
std::vector<std::string> profile_fetcher_arguments(const std::string& identifier, std::uint32_t feature_mask,
                                                   bool published_mode);

// `identifier` with every byte outside [A-Za-z0-9._-] replaced by '_', fit
// for a file name.
std::string file_name_identifier(const std::string& identifier);

// A state file and its private folder, removed together when the owner ends
// (or remove() is called), whatever happened in between.
class StateFile {
 public:
  StateFile() = default;
  StateFile(StateFile&& other) noexcept;
  StateFile& operator=(StateFile&& other) noexcept;
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;
  ~StateFile();

  // Makes the folder under `temp_folder` and in it an empty file named
  // <identifier>_<seconds since 1970>_<6 random characters>.vmpreset, open
  // for writing. Error 400 with the system's reason when either fails
  // (nothing is left behind).
  static Expected<StateFile> create(const std::string& temp_folder, const std::string& identifier);

  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }
  // The open descriptor; -1 after close().
  int descriptor() const { return fd_; }
  // Closes the descriptor; 400 when the close reports an error (the data may not be stored).
  Error close();
  // Removes the file and the folder; safe to call again.
  void remove();

 private:
  std::string folder_;
  std::string path_;
  int fd_ = -1;
};

// Writes the whole document to `fd`, checking every write: a short or failed
// write (a full disk) is an Error 400, never a partial file taken as whole.
// Does not close `fd`.
Error write_state_document(int fd, const std::string& document);

}  // namespace velmarin::ofx
