#include "velmarin/platforms/opencl/program_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "opencl_test_support.h"
#include "velmarin/common/text.h"
#include "velmarin/platforms/opencl/cl_helper.h"
#include "velmarin/platforms/opencl/context.h"

namespace {

namespace fs = std::filesystem;
using velmarin::opencl::get_program_cache_counters;
using velmarin::opencl::ProgramCacheCounters;

// Each test uses a folder of its own, fresh queues and a kernel source of its
// own: PoCL keeps one cache per source text, and test processes run in
// parallel. The shared folder is restored afterwards.
class ProgramCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = velmarin::testing::cache_root() + "/program_cache_test_" + std::to_string(::getpid()) + "_" + test;
    source_ = "__kernel void kernel_probe(__global int* out) { out[0] = " + std::to_string(::getpid()) +
              "; }  /* " + test + " */";
    fs::remove_all(folder_);
    ASSERT_FALSE(velmarin::opencl::set_program_cache_folder(folder_).is_error());
  }
  void TearDown() override {
    velmarin::opencl::set_program_cache_folder(velmarin::testing::cache_root() + "/opencl");
    for (cl_program program : programs_) clReleaseProgram(program);
    for (cl_command_queue queue : queues_) clReleaseCommandQueue(queue);
    fs::remove_all(folder_);
  }

  // Makes the test's program for a queue that nothing has seen.
  void make_on_new_queue() {
    queues_.push_back(velmarin::testing::new_queue());
    const velmarin::opencl::Context context(queues_.back());
    programs_.push_back(velmarin::opencl::make_program(context, source_, "probe", "kernel_probe"));
    cl_int status = CL_SUCCESS;
    cl_kernel kernel = clCreateKernel(programs_.back(), "kernel_probe", &status);
    EXPECT_EQ(status, CL_SUCCESS);
    if (kernel != nullptr) clReleaseKernel(kernel);
  }

  std::string cache_file() const {
    return folder_ + "/" +
           velmarin::opencl::get_cache_file_name(source_,
                                                 velmarin::opencl::get_device_name(velmarin::testing::shared_device()));
  }

  std::string folder_;
  std::string source_;
  std::vector<cl_command_queue> queues_;
  std::vector<cl_program> programs_;
};

ProgramCacheCounters operator-(const ProgramCacheCounters& a, const ProgramCacheCounters& b) {
  return {a.source_builds - b.source_builds, a.binary_loads - b.binary_loads, a.binary_writes - b.binary_writes};
}

TEST_F(ProgramCacheTest, FileNameIsSourceHashAndDeviceNameHash) {
  const std::string name = velmarin::opencl::get_cache_file_name("kernel text", "device");
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{16}_[1-9a-f][0-9a-f]{0,15}"))) << name;
  char expected[40];
  std::snprintf(expected, sizeof expected, "%016llx_%llx",
                static_cast<unsigned long long>(velmarin::fnv1a64("kernel text")),
                static_cast<unsigned long long>(velmarin::fnv1a64("device")));
  EXPECT_EQ(name, expected);
}

TEST_F(ProgramCacheTest, SecondQueueLoadsTheFileTheFirstWrote) {
  const ProgramCacheCounters start = get_program_cache_counters();
  make_on_new_queue();
  const ProgramCacheCounters first = get_program_cache_counters() - start;
  EXPECT_EQ(first.source_builds, 1u);
  EXPECT_EQ(first.binary_writes, 1u);
  ASSERT_TRUE(fs::exists(cache_file()));

  struct stat info {};
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(cache_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);

  make_on_new_queue();
  const ProgramCacheCounters second = get_program_cache_counters() - start;
  EXPECT_EQ(second.source_builds, 1u);
  EXPECT_EQ(second.binary_loads, 1u);
}

TEST_F(ProgramCacheTest, DamagedOrEmptyFileIsRebuiltAndReplaced) {
  for (const std::string& contents : {std::string("not a program binary"), std::string()}) {
    fs::create_directories(folder_);
    std::ofstream(cache_file(), std::ios::binary) << contents;
    const ProgramCacheCounters start = get_program_cache_counters();
    make_on_new_queue();
    const ProgramCacheCounters rebuilt = get_program_cache_counters() - start;
    EXPECT_EQ(rebuilt.source_builds, 1u);
    EXPECT_EQ(rebuilt.binary_writes, 1u);
    EXPECT_GT(fs::file_size(cache_file()), contents.size());

    make_on_new_queue();
    EXPECT_EQ((get_program_cache_counters() - start).binary_loads, 1u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
  }
}

TEST_F(ProgramCacheTest, EmptyFolderMeansNoDiskCache) {
  ASSERT_FALSE(velmarin::opencl::set_program_cache_folder("").is_error());
  EXPECT_EQ(velmarin::opencl::get_opencl_cache_path(), "");
  const ProgramCacheCounters start = get_program_cache_counters();
  make_on_new_queue();
  const ProgramCacheCounters used = get_program_cache_counters() - start;
  EXPECT_EQ(used.source_builds, 1u);
  EXPECT_EQ(used.binary_writes, 0u);
  EXPECT_EQ(used.binary_loads, 0u);
}

TEST_F(ProgramCacheTest, ExistingFolderIsMadePrivateAndAFileIsRefused) {
  fs::create_directories(folder_);
  ::chmod(folder_.c_str(), 0755);
  ASSERT_FALSE(velmarin::opencl::set_program_cache_folder(folder_).is_error());
  struct stat info {};
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const std::string file = folder_ + "/plain_file";
  std::ofstream(file) << "x";
  EXPECT_TRUE(velmarin::opencl::set_program_cache_folder(file).is_error());
  EXPECT_EQ(velmarin::opencl::get_opencl_cache_path(), "");
}

TEST_F(ProgramCacheTest, BuildOptionsFollowTheDevicesOpenClCVersion) {
  const std::string options = velmarin::opencl::get_build_options(velmarin::testing::shared_device());
  EXPECT_NE(options.find("-cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant"),
            std::string::npos);
  EXPECT_EQ(options.rfind("-cl-std=CL", 0), 0u);
}

}  // namespace
