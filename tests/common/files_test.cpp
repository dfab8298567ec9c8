#include "velmarin/common/files.h"

#include <gtest/gtest.h>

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
