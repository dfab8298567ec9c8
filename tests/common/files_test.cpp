#include "velmarin/common/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "special_files.h"
#include "velmarin/common/log.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("velmarin_files_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(FilesTest, ExistingFileIsAccessibleInEveryMode) {
  const fs::path file = root_ / "film.clut";
  std::ofstream(file) << "x";
  for (const int mode : {0, 4, 6}) {
    const Error error = check_file_access(file.string(), mode);
    EXPECT_FALSE(error.is_error()) << mode;
    EXPECT_EQ(error.message(), "OK");
  }
}

TEST_F(FilesTest, MissingPathGives605WithThePathUnchanged) {
  const std::string missing = (root_ / "no such %s file").string();
  const Error error = check_file_access(missing, 4);
  EXPECT_EQ(error.value(), 605);
  EXPECT_EQ(error.message(), "Velmarin error: File " + missing + " could not be found or has no certain permissions");
}

TEST_F(FilesTest, CreateDirectoriesMakesEveryParentAndAcceptsExisting) {
  const fs::path nested = root_ / "a" / "b" / "c";
  EXPECT_FALSE(create_directories(nested.string()).is_error());
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_FALSE(create_directories(nested.string()).is_error());
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
}

// The user's catalogues and caches live in these folders: the ones made here
// are private whatever the umask, the ones met on the way keep their mode, and
// an existing link on the way is followed but its target left as it is.
TEST_F(FilesTest, CreateDirectoriesMakesNewFoldersPrivateWhateverTheUmask) {
  const mode_t saved = ::umask(0);
  fs::create_directories(root_ / "shared");
  fs::permissions(root_ / "shared", fs::perms(0755));
  fs::create_symlink(root_ / "shared", root_ / "link");
  const Error error = create_directories((root_ / "link" / "a" / "b").string());
  const Error again = create_directories((root_ / "shared").string());
  ::umask(saved);

  EXPECT_FALSE(error.is_error()) << error.message();
  EXPECT_FALSE(again.is_error()) << again.message();
  EXPECT_EQ(mode_of(root_ / "shared"), 0755u);
  EXPECT_TRUE(fs::is_symlink(root_ / "link"));
  EXPECT_EQ(mode_of(root_ / "shared" / "a"), 0700u);
  EXPECT_EQ(mode_of(root_ / "shared" / "a" / "b"), 0700u);
}

TEST_F(FilesTest, CreateDirectoriesUnderAFileFailsWithSystemTextOnly) {
  const fs::path file = root_ / "file";
  std::ofstream(file) << "x";
  const Error below = create_directories((file / "sub").string());
  EXPECT_EQ(below.value(), 400);
  EXPECT_FALSE(below.message().empty());
  EXPECT_EQ(below.message().find("Velmarin"), std::string::npos);
  EXPECT_EQ(below.message().find(file.string()), std::string::npos);

  const Error at_file = create_directories(file.string());
  EXPECT_EQ(at_file.value(), 400);
}

// Whatever sits where a file is expected, a read ends at once: special files
// count as missing whichever way links are taken, and only a link to a
// regular file is read, and only when links are followed.
TEST_F(FilesTest, SpecialFilesAreMissingAndNothingBlocks) {
  const std::string path = (root_ / "file").string();
  for (const testing::SpecialFile& special : testing::kSpecialFiles) {
    for (const Links links : {Links::refuse, Links::follow}) {
      SCOPED_TRACE(std::string(special.name) + (links == Links::refuse ? ", links refused" : ", links followed"));
      testing::make_special(special.kind, path);
      std::string bytes = "left over";
      const ReadResult read = testing::without_hanging(
          special.name, [&] { return read_regular_file(path, 1024, bytes, {.links = links}); });
      const bool regular = special.kind == testing::Special::empty;
      EXPECT_EQ(read, regular ? ReadResult::ok : ReadResult::missing);
      EXPECT_EQ(bytes, "");
      EXPECT_EQ(static_cast<bool>(open_regular_file(path, {.links = links})), regular);
    }
  }

  std::ofstream(root_ / "target") << "bytes";
  std::filesystem::remove_all(path);
  std::filesystem::create_symlink(root_ / "target", path);
  std::string bytes;
  EXPECT_EQ(read_regular_file(path, 1024, bytes), ReadResult::missing);
  EXPECT_EQ(file_kind(path), FileKind::other);
  FileFacts facts;
  EXPECT_EQ(read_regular_file(path, 1024, bytes, {.links = Links::follow}, &facts), ReadResult::ok);
  EXPECT_EQ(bytes, "bytes");
  EXPECT_EQ(facts.size, 5u);
  EXPECT_EQ(file_kind(path, {.links = Links::follow}), FileKind::regular);
  EXPECT_EQ(file_kind((root_ / "none").string()), FileKind::missing);
}

// What stands where a file is expected is told apart without opening it (a
// FIFO would block, a device may act) and without following a link there.
TEST_F(FilesTest, LookingAtAFileSaysWhatStandsThere) {
  const std::string path = (root_ / "file").string();
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string looked_at;
    const char* reason;  // empty: readable
  };
  const auto special = [&](testing::Special kind) { return [&path, kind] { testing::make_special(kind, path); }; };
  const Case cases[] = {
      {"a FIFO", special(testing::Special::fifo), path, "is a named pipe (FIFO), not a profile file"},
      {"a folder", special(testing::Special::directory), path, "is a folder, not a profile file"},
      {"a link to /dev/zero", special(testing::Special::link_to_dev_zero), path,
       "is a symbolic link, which the plug-in does not follow"},
      {"a link written with a trailing separator", special(testing::Special::directory), (root_ / "link/").string(),
       "is a symbolic link, which the plug-in does not follow"},
      {"a dangling link", special(testing::Special::dangling_link), path,
       "is a symbolic link, which the plug-in does not follow"},
      {"0 bytes", special(testing::Special::empty), path, ""},
      {"nothing", [&] { fs::remove_all(path); }, path, "does not exist"},
      {"below a file", special(testing::Special::empty), path + "/x", "does not exist"},
      {"a device", [] {}, "/dev/null", "is a device, not a profile file"},
      {"a socket",
       [&] {
         fs::remove_all(path);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.size(), sizeof(address.sun_path));
         path.copy(address.sun_path, path.size());
         const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
         ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
       },
       path, "is a socket, not a profile file"},
  };
  fs::create_directory_symlink(path, root_ / "link");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const FileLook look = testing::without_hanging(c.name, [&] { return look_at_file(c.looked_at); });
    EXPECT_EQ(look.state == FileState::readable, *c.reason == '\0');
    EXPECT_EQ(file_state_reason(look, "profile file"), c.reason);
  }

  // A regular file that cannot be read says the system's reason, in lower
  // case; the superuser reads it all the same.
  testing::make_special(testing::Special::empty, path);
  fs::permissions(path, fs::perms::none);
  if (::access(path.c_str(), R_OK) == 0) {
    std::printf("[  SKIPPED ROW ] an unreadable file: this user reads a file of mode 0 (the superuser does)\n");
    return;
  }
  const FileLook look = look_at_file(path);
  EXPECT_EQ(look.state, FileState::unreadable);
  EXPECT_EQ(file_state_reason(look, "profile file"), "cannot be read: permission denied");
}

TEST_F(FilesTest, SizeIsCheckedBeforeReadingAndNamesAreTakenInTheirFolder) {
  std::ofstream(root_ / "five") << "12345";
  const UniqueFd folder(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder);
  std::string bytes = "left over";
  EXPECT_EQ(read_regular_file("five", 4, bytes, {.folder = folder.get()}), ReadResult::too_large);
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(read_regular_file("five", 5, bytes, {.folder = folder.get()}), ReadResult::ok);
  EXPECT_EQ(bytes, "12345");

  // A file that others may write is not this user's alone.
  std::filesystem::permissions(root_ / "five", std::filesystem::perms(0620));
  EXPECT_EQ(read_regular_file("five", 5, bytes, {.folder = folder.get(), .owner_only = true}), ReadResult::missing);
  EXPECT_EQ(read_regular_file("five", 5, bytes, {.folder = folder.get()}), ReadResult::ok);
}

// A process id that no running process has: a child that has ended and been reaped.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A writer killed between its temporary file and the rename leaves that file
// behind; the next open of the folder removes it, and only such files.
TEST_F(FilesTest, OpeningACacheFolderRemovesTheTemporaryFilesOfDeadWriters) {
  const std::filesystem::path cache = root_ / "cache";
  std::filesystem::create_directory(cache);
  std::filesystem::permissions(cache, std::filesystem::perms(0700));
  const std::string dead = std::to_string(ended_process());
  const std::string alive = std::to_string(::getpid());
  const std::vector<std::string> written = {"program",           "program.tmp." + dead + ".3",
                                            "program.tmp." + alive + ".4", "program.tmp." + alive + ".5",
                                            "program.tmp.x.1",   "program.tmp." + alive};
  for (const std::string& name : written) std::ofstream(cache / name) << "x";
  const std::set<std::string> kept = {"program",           "program.tmp." + alive + ".4", "program.tmp.x.1",
                                      "program.tmp." + alive, "folder.tmp." + dead + ".2"};
  std::filesystem::create_directory(cache / ("folder.tmp." + dead + ".2"));
  // A running process of that id may have taken it from a writer that died long ago.
  std::filesystem::last_write_time(cache / ("program.tmp." + alive + ".5"),
                                   std::filesystem::file_time_type::clock::now() -
                                       std::chrono::seconds(kStaleTemporarySeconds + 60));

  EXPECT_TRUE(open_cache_folder(cache.string()));
  EXPECT_EQ(names_in(cache), kept);

  std::ofstream(cache / ("program.tmp." + dead + ".6")) << "x";
  EXPECT_TRUE(make_cache_folder(cache.string()));
  EXPECT_EQ(names_in(cache), kept);
}

// Cache folders are the plug-in's own: one reached through a link (also with
// a trailing separator) or one that others may write is not used; making one
// makes it private, and leaves a link's target as it is.
TEST_F(FilesTest, CacheFoldersAreNeitherLinksNorOpenToOthers) {
  const std::filesystem::path target = root_ / "target";
  std::filesystem::create_directory(target);
  std::filesystem::permissions(target, std::filesystem::perms(0755));
  const std::filesystem::path link = root_ / "link";
  std::filesystem::create_symlink(target, link);
  for (const std::string& path : {link.string(), link.string() + "/", link.string() + "//"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(open_cache_folder(path));
    const Expected<UniqueFd> made = make_cache_folder(path);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().value(), error_codes::exception);
  }
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_TRUE(open_cache_folder(target.string() + "/"));

  std::filesystem::permissions(target, std::filesystem::perms(0775));
  EXPECT_FALSE(open_cache_folder(target.string()));
  EXPECT_TRUE(make_cache_folder(target.string()));
  EXPECT_EQ(mode_of(target), 0700u);
  EXPECT_TRUE(open_cache_folder(target.string()));

  std::ofstream(root_ / "file") << "x";
  EXPECT_FALSE(open_cache_folder((root_ / "file").string()));
  EXPECT_FALSE(make_cache_folder((root_ / "file").string()));
}

TEST(LogFilePath, EnvironmentOrder) {
  EXPECT_EQ(make_log_file_path("/var/log/x.txt", "/scratch"), "/var/log/x.txt");
  EXPECT_EQ(make_log_file_path("", "/scratch"), "/scratch/VelmarinPluginLog.txt");
  EXPECT_EQ(make_log_file_path("", ""), "/tmp/VelmarinPluginLog.txt");
}

}  // namespace
}  // namespace velmarin
