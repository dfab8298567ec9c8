#include "velmarin/common/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

TEST(LogFilePath, EnvironmentOrder) {
  EXPECT_EQ(make_log_file_path("/var/log/x.txt", "/scratch"), "/var/log/x.txt");
  EXPECT_EQ(make_log_file_path("", "/scratch"), "/scratch/VelmarinPluginLog.txt");
  EXPECT_EQ(make_log_file_path("", ""), "/tmp/VelmarinPluginLog.txt");
}

}  // namespace
}  // namespace velmarin
