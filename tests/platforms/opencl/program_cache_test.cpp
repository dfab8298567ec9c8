/*
 * Tests of the OpenCL program disk cache. Each test points the process-wide cache folder at a
 * folder of its own and builds a kernel source no other test uses, always on a fresh queue. It
 * then reads the source builds, binary loads and binary writes the cache took from the difference
 * of two counter snapshots. The damage table spoils the stored program, its check file or the
 * folder in one way per row. After each, a rebuild run under a watchdog must still give the right
 * value, leave everything outside the folder unchanged and, where it can, write a valid pair
 * again. TearDown restores the shared folder, so tests depend only on running SetUp first.
 */
#include "velmarin/platforms/opencl/program_cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <tuple>

#include "opencl_test_support.h"
#include "velmarin/common/text.h"
#include "velmarin/platforms/opencl/cl_helper.h"
#include "velmarin/platforms/opencl/context.h"

namespace {

namespace fs = std::filesystem;
using velmarin::opencl::get_program_cache_counters;
using velmarin::opencl::ProgramCacheCounters;

// A file that cannot be opened reads as an empty string, which no check text equals.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is flushed and closed at the end of the statement, so a read on the next
// line sees the bytes.
void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What the check file beside a program must hold.
std::string check_text(const std::string& program) {
  // 16 hex digits plus the terminator: a 3-byte program gives "3 ", the zero-padded hash and a
  // newline.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(velmarin::fnv1a64(program)));
  return std::to_string(program.size()) + " " + hash + "\n";
}

// Kind, mode, owner and content hash of every entry under `root`, links not
// followed: whatever the cache does must leave it as it was.
std::map<std::string, std::tuple<unsigned, unsigned, std::uint64_t>> snapshot(const std::string& root) {
  std::map<std::string, std::tuple<unsigned, unsigned, std::uint64_t>> entries;
  // A missing root gives an empty map, so a folder that appears later shows as a change.
  // `symlink_status` records a link root as a link instead of following it.
  if (!fs::exists(fs::symlink_status(root))) return entries;
  const auto add = [&](const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    std::uint64_t hash = 0;
    // Only regular files and links get a content hash; folders and FIFOs keep 0 and compare by
    // mode and owner, so a FIFO is never opened and cannot block the snapshot.
    if (S_ISREG(info.st_mode)) hash = velmarin::fnv1a64(read_bytes(path));
    if (S_ISLNK(info.st_mode)) hash = velmarin::fnv1a64(fs::read_symlink(path).string());
    entries[path.string()] = {static_cast<unsigned>(info.st_mode), static_cast<unsigned>(info.st_uid), hash};
  };
  add(root);
  // The recursive iterator does not enter links to folders by default, so a link inside the tree
  // is recorded by its target text, not walked.
  if (fs::is_directory(fs::symlink_status(root))) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) add(entry.path());
  }
  return entries;
}

// The process umask for one test: folders must not depend on it.
class ScopedUmask {
 public:
  // `umask` returns the previous mask, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

// Each test uses a folder of its own, fresh queues and a kernel source of its
// own: PoCL keeps one cache per source text, and test processes run in
// parallel. The shared folder is restored afterwards.
class ProgramCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parameterized names hold a '/', which would otherwise split the folder name into two path
    // components.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : test) {
      if (c == '/') c = '_';
    }
    // The process id keeps test processes that run in parallel apart in the shared cache root.
    const std::string stem = velmarin::testing::cache_root() + "/program_cache_test_" + std::to_string(::getpid());
    folder_ = stem + "_" + test;
    outside_ = stem + "_outside_" + test;
    value_ = static_cast<int>(::getpid());
    // The kernel writes the process id, which is positive and so never equals the -1 of a failed
    // run. The trailing comment makes the source text, and with it the cache file name, unique per
    // test.
    source_ = "__kernel void kernel_probe(__global int* out) { out[0] = " + std::to_string(value_) + "; }  /* " +
              test + " */";
    // Clears what an earlier run with the same process id left, so the first use always starts
    // with an empty folder.
    fs::remove_all(folder_);
    fs::remove_all(outside_);
    ASSERT_FALSE(velmarin::opencl::set_program_cache_folder(folder_).is_error());
  }
  void TearDown() override {
    // The shared folder is set back before this test's folder is removed. Programs are released
    // before the queues they were built for.
    velmarin::opencl::set_program_cache_folder(velmarin::testing::cache_root() + "/opencl");
    for (cl_program program : programs_) clReleaseProgram(program);
    for (cl_command_queue queue : queues_) clReleaseCommandQueue(queue);
    fs::remove_all(folder_);
    fs::remove_all(outside_);
  }

  // Makes the test's program for a queue that nothing has seen, runs its
  // kernel and returns the value the kernel wrote (-1 when it could not run).
  int make_on_new_queue() {
    // A queue on a new context keeps in-memory caches from serving the program, so each call
    // reaches the disk cache.
    queues_.push_back(velmarin::testing::new_queue());
    const velmarin::opencl::Context context(queues_.back());
    programs_.push_back(velmarin::opencl::make_program(context, source_, "probe", "kernel_probe"));
    cl_int status = CL_SUCCESS;
    cl_kernel kernel = clCreateKernel(programs_.back(), "kernel_probe", &status);
    EXPECT_EQ(status, CL_SUCCESS);
    if (kernel == nullptr) return -1;
    int result = -1;
    // `CL_MEM_COPY_HOST_PTR` starts the buffer at -1, so a kernel that never writes reads back as
    // a failure.
    cl_mem out = clCreateBuffer(context.get_context(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof result,
                                &result, &status);
    const std::size_t one = 1;
    // One work item, with global and local size 1. The blocking read sets `result` before the
    // buffer is released.
    if (status == CL_SUCCESS && clSetKernelArg(kernel, 0, sizeof out, &out) == CL_SUCCESS &&
        clEnqueueNDRangeKernel(queues_.back(), kernel, 1, nullptr, &one, &one, 0, nullptr, nullptr) == CL_SUCCESS) {
      clEnqueueReadBuffer(queues_.back(), out, CL_TRUE, 0, sizeof result, &result, 0, nullptr, nullptr);
    }
    if (out != nullptr) clReleaseMemObject(out);
    clReleaseKernel(kernel);
    return result;
  }

  // `new_queue` uses the first device, as `shared_device` does, so the name computed here matches
  // the file the cache writes.
  std::string cache_file() const {
    return folder_ + "/" +
           velmarin::opencl::get_cache_file_name(source_,
                                                 velmarin::opencl::get_device_name(velmarin::testing::shared_device()));
  }
  std::string check_file() const { return cache_file() + ".check"; }

  std::string folder_;
  std::string outside_;  // stands for everything beyond the cache folder
  std::string source_;
  int value_ = 0;
  std::vector<cl_command_queue> queues_;
  std::vector<cl_program> programs_;
};

// The counters are cumulative for the process, so a test subtracts a snapshot taken before its own
// calls.
ProgramCacheCounters operator-(const ProgramCacheCounters& a, const ProgramCacheCounters& b) {
  return {a.source_builds - b.source_builds, a.binary_loads - b.binary_loads, a.binary_writes - b.binary_writes};
}

TEST_F(ProgramCacheTest, FileNameIsSourceHashAndDeviceNameHash) {
  const std::string name = velmarin::opencl::get_cache_file_name("kernel text", "device");
  // The device part is printed unpadded, so it has no leading zero, while the source part is
  // always 16 digits.
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{16}_[1-9a-f][0-9a-f]{0,15}"))) << name;
  char expected[40];
  std::snprintf(expected, sizeof expected, "%016llx_%llx",
                static_cast<unsigned long long>(velmarin::fnv1a64("kernel text")),
                static_cast<unsigned long long>(velmarin::fnv1a64("device")));
  EXPECT_EQ(name, expected);
}

// The first queue builds from source and writes once. The second builds nothing more and loads the
// file.
TEST_F(ProgramCacheTest, SecondQueueLoadsTheFileTheFirstWrote) {
  const ProgramCacheCounters start = get_program_cache_counters();
  EXPECT_EQ(make_on_new_queue(), value_);
  const ProgramCacheCounters first = get_program_cache_counters() - start;
  EXPECT_EQ(first.source_builds, 1u);
  EXPECT_EQ(first.binary_writes, 1u);
  ASSERT_TRUE(fs::exists(cache_file()));
  EXPECT_EQ(read_bytes(check_file()), check_text(read_bytes(cache_file())));

  struct stat info {};
  // The folder must be 0700 and both files 0600, whatever the umask of the run.
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const std::string& file : {cache_file(), check_file()}) {
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }

  EXPECT_EQ(make_on_new_queue(), value_);
  const ProgramCacheCounters second = get_program_cache_counters() - start;
  EXPECT_EQ(second.source_builds, 1u);
  EXPECT_EQ(second.binary_loads, 1u);
  // No temporary file is left beside the program and its check file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

// Where a damage is made: the cache folder, the program and its check file in
// it, and a folder beyond it that must stay as it is.
struct Site {
  std::string folder;
  std::string program;
  std::string check;
  std::string outside;
};

// One way of damaging the cache before a fresh construction. `replaceable`:
// the program's name can be written again afterwards.
struct Damage {
  const char* name;
  void (*make)(const Site&);
  // False where the cache cannot write a file at the program's name, so it must skip the write
  // instead of forcing it.
  bool replaceable = true;
  // Rows that hand a file to another user need an effective uid of 0 and are skipped otherwise.
  bool needs_root = false;
};

void truncate_to(const std::string& file, int percent) {
  // Integer arithmetic rounds down: 1 percent of a 250-byte file keeps 2 bytes.
  fs::resize_file(file, fs::file_size(file) * static_cast<std::uintmax_t>(percent) / 100);
}

const Damage kDamages[] = {
    {"TruncatedTo1Percent", [](const Site& site) { truncate_to(site.program, 1); }},
    {"TruncatedTo50Percent", [](const Site& site) { truncate_to(site.program, 50); }},
    {"TruncatedTo99Percent", [](const Site& site) { truncate_to(site.program, 99); }},
    {"RandomBytesOfTheSameLength",
     [](const Site& site) {
       std::string bytes = read_bytes(site.program);
       // A fixed seed makes the damaged bytes the same on every run.
       std::mt19937 random(7);
       for (char& byte : bytes) byte = static_cast<char>(random());
       write_bytes(site.program, bytes);
     }},
    {"ZeroLength", [](const Site& site) { fs::resize_file(site.program, 0); }},
    {"CheckFileMissing", [](const Site& site) { fs::remove(site.check); }},
    {"CheckFileShort",
     [](const Site& site) {
       const std::string text = read_bytes(site.check);
       write_bytes(site.check, text.substr(0, text.size() / 2));
     }},
    {"CheckFileNamesAnotherLength",
     [](const Site& site) {
       const std::string bytes = read_bytes(site.program);
       const std::string text = check_text(bytes);
       // Keeps the hash from the space on but states one byte more: "4096 h" becomes "4097 h".
       write_bytes(site.check, std::to_string(bytes.size() + 1) + text.substr(text.find(' ')));
     }},
    {"CheckFileLinksToAnAgreeingOneOutside",
     [](const Site& site) {
       fs::create_directories(site.outside);
       // The copied check file still agrees; only not following the link keeps it from counting.
       fs::copy_file(site.check, site.outside + "/check");
       fs::remove(site.check);
       fs::create_symlink(site.outside + "/check", site.check);
     }},
    {"DirectoryAtTheName",
     [](const Site& site) {
       // A folder with contents at the name cannot be replaced by a file, hence the row is marked
       // not replaceable.
       fs::remove(site.program);
       fs::create_directories(site.program);
       write_bytes(site.program + "/kept", "kept");
     },
     false},
    {"FifoAtTheName",
     [](const Site& site) {
       fs::remove(site.program);
       // Opening a FIFO for reading blocks until a writer appears, which the watchdog below guards
       // against.
       ASSERT_EQ(::mkfifo(site.program.c_str(), 0600), 0);
     }},
    {"LinkToDevZero",
     [](const Site& site) {
       fs::remove(site.program);
       // Reading through this link never ends and yields only zero bytes.
       fs::create_symlink("/dev/zero", site.program);
     }},
    {"DanglingLink",
     [](const Site& site) {
       fs::remove(site.program);
       fs::create_symlink(site.outside + "/gone", site.program);
     }},
    {"LinkToAValidProgramOutside",
     [](const Site& site) {
       // Its check file still agrees: only not following the link keeps it out.
       fs::create_directories(site.outside);
       fs::copy_file(site.program, site.outside + "/program");
       fs::remove(site.program);
       fs::create_symlink(site.outside + "/program", site.program);
     }},
    {"FolderIsALinkToAValidCacheOutside",
     [](const Site& site) {
       // Swapped after the folder was set: it is checked again at each use.
       fs::create_directories(site.outside);
       // A full valid copy with a looser mode, put behind a link where the folder was.
       fs::copy(site.folder, site.outside + "/cache");
       fs::permissions(site.outside + "/cache", fs::perms(0755));
       fs::remove_all(site.folder);
       fs::create_symlink(site.outside + "/cache", site.folder);
     },
     false},
    {"OwnedByAnotherUser", [](const Site& site) { ASSERT_EQ(::chown(site.program.c_str(), 65534, 65534), 0); },
     true, true},
    {"CheckFileOwnedByAnotherUser", [](const Site& site) { ASSERT_EQ(::chown(site.check.c_str(), 65534, 65534), 0); },
     true, true},
    {"GroupWritable", [](const Site& site) { fs::permissions(site.program, fs::perms(0660)); }},
};

// The fixture's set-up and tear-down run once per row of `kDamages`.
class DamagedProgramCache : public ProgramCacheTest, public ::testing::WithParamInterface<Damage> {};

// The runtime's binary loader may abort on damaged bytes, and a read may block
// on a FIFO: the construction runs beside a watchdog, and only verified bytes
// of this user's own regular file in the folder may be loaded.
TEST_P(DamagedProgramCache, StillRendersAndRepairsWhatItMay) {
  const Damage& damage = GetParam();
  if (damage.needs_root && ::geteuid() != 0) GTEST_SKIP() << damage.name << " needs root to give a file away";

  EXPECT_EQ(make_on_new_queue(), value_);
  // A precondition: the first build must have written an agreeing pair before it is damaged.
  ASSERT_EQ(read_bytes(check_file()), check_text(read_bytes(cache_file())));
  damage.make({folder_, cache_file(), check_file(), outside_});
  // An `ASSERT` inside a damage only leaves the lambda, so the test checks for it here.
  if (HasFatalFailure()) return;
  // The snapshots are taken after the damage, so the rebuild alone must leave them unchanged.
  const auto outside_before = snapshot(outside_);
  const auto folder_before = snapshot(folder_);
  const ProgramCacheCounters start = get_program_cache_counters();

  // A blocked thread cannot be cancelled, and the future's destructor would wait on it, so a hang
  // aborts the whole process instead.
  auto rendered = std::async(std::launch::async, [this] { return make_on_new_queue(); });
  if (rendered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "%s: no program after 30 s, reading the cache hangs\n", damage.name);
    std::abort();
  }
  EXPECT_EQ(rendered.get(), value_);
  const ProgramCacheCounters used = get_program_cache_counters() - start;
  // Damaged data must never be loaded: exactly one build from source, and one write only where the
  // name can be written again.
  EXPECT_EQ(used.binary_loads, 0u);
  EXPECT_EQ(used.source_builds, 1u);
  EXPECT_EQ(used.binary_writes, damage.replaceable ? 1u : 0u);
  EXPECT_EQ(snapshot(outside_), outside_before) << "something beyond the cache folder changed";

  // Repaired means two regular files of this user, mode 0600, that agree, with no temporary file
  // beside them, and that the next queue loads.
  if (damage.replaceable) {
    struct stat info {};
    for (const std::string& file : {cache_file(), check_file()}) {
      ASSERT_EQ(::lstat(file.c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode)) << file;
      EXPECT_EQ(info.st_uid, ::geteuid()) << file;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    EXPECT_EQ(read_bytes(check_file()), check_text(read_bytes(cache_file())));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);

    EXPECT_EQ(make_on_new_queue(), value_);
    // Counted from `start`, during which the rebuild loaded nothing, so 1 is the load by this last
    // queue.
    EXPECT_EQ((get_program_cache_counters() - start).binary_loads, 1u);
  } else {
    // Skipped, not forced: no temporary file is left either.
    EXPECT_EQ(snapshot(folder_), folder_before);
  }
}

// Each row's name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Rows, DamagedProgramCache, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A writer killed mid-write leaves its temporary file, never a torn program:
// the next use loads the whole program and removes the leftover.
TEST_F(ProgramCacheTest, TemporaryFilesOfAKilledWriterAreRemovedAtTheNextUse) {
  EXPECT_EQ(make_on_new_queue(), value_);
  // The child only pauses. Once killed and reaped, its process id names a writer that no longer
  // lives.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::pause();
    ::_exit(0);
  }
  // A 100-byte prefix under a temporary name stands for a write cut short.
  const std::string leftover = cache_file() + ".tmp." + std::to_string(writer) + ".0";
  write_bytes(leftover, read_bytes(cache_file()).substr(0, 100));
  ::kill(writer, SIGKILL);
  ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);

  const ProgramCacheCounters start = get_program_cache_counters();
  EXPECT_EQ(make_on_new_queue(), value_);
  // The next use loads the intact program and removes the leftover, leaving just the pair.
  EXPECT_EQ((get_program_cache_counters() - start).binary_loads, 1u);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST_F(ProgramCacheTest, EmptyFolderMeansNoDiskCache) {
  // An empty folder turns the disk cache off: the reported path is empty, and a build neither
  // loads nor writes.
  ASSERT_FALSE(velmarin::opencl::set_program_cache_folder("").is_error());
  EXPECT_EQ(velmarin::opencl::get_opencl_cache_path(), "");
  const ProgramCacheCounters start = get_program_cache_counters();
  make_on_new_queue();
  const ProgramCacheCounters used = get_program_cache_counters() - start;
  EXPECT_EQ(used.source_builds, 1u);
  EXPECT_EQ(used.binary_writes, 0u);
  EXPECT_EQ(used.binary_loads, 0u);
}

TEST_F(ProgramCacheTest, NewFoldersArePrivateWhateverTheUmask) {
  // With umask 0, a plain create would give 0777, so each level made, including the test folder
  // itself, must come out 0700.
  const ScopedUmask umask(0);
  const std::string nested = folder_ + "/a/opencl_cache";
  ASSERT_FALSE(velmarin::opencl::set_program_cache_folder(nested).is_error());
  for (const std::string& made : {folder_, folder_ + "/a", nested}) {
    struct stat info {};
    ASSERT_EQ(::lstat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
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
  // A regular file given as the folder is an error and leaves no disk cache set.
  EXPECT_TRUE(velmarin::opencl::set_program_cache_folder(file).is_error());
  EXPECT_EQ(velmarin::opencl::get_opencl_cache_path(), "");
}

// Binaries from the folder are run: a folder reached through a link or owned by
// someone else is refused and its mode left alone; the renders build from
// source without a disk cache.
TEST_F(ProgramCacheTest, LinkedOrForeignFolderIsRefusedAndLeftAlone) {
  fs::create_directories(outside_ + "/target");
  fs::permissions(outside_ + "/target", fs::perms(0755));
  const std::string link = folder_ + "_link";
  fs::create_symlink(outside_ + "/target", link);
  const std::string foreign = outside_ + "/foreign";
  fs::create_directories(foreign);
  fs::permissions(foreign, fs::perms(0755));
  // Without root, only the linked folder is tried.
  const bool can_give_away = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;
  const auto before = snapshot(outside_);

  std::vector<std::string> refused = {link};
  if (can_give_away) refused.push_back(foreign);
  for (const std::string& folder : refused) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(velmarin::opencl::set_program_cache_folder(folder).is_error());
    EXPECT_EQ(velmarin::opencl::get_opencl_cache_path(), "");
    const ProgramCacheCounters start = get_program_cache_counters();
    EXPECT_EQ(make_on_new_queue(), value_);
    // A refused folder sets no cache, so renders still work but write nothing.
    EXPECT_EQ((get_program_cache_counters() - start).binary_writes, 0u);
  }
  // Neither the link's target nor the foreign folder had its mode or contents changed.
  EXPECT_EQ(snapshot(outside_), before);
  fs::remove(link);
  // The skip comes after the link case has been checked, so that case still counts.
  if (!can_give_away) GTEST_SKIP() << "the foreign folder needs root to give it away";
}

TEST_F(ProgramCacheTest, BuildOptionsFollowTheDevicesOpenClCVersion) {
  const std::string options = velmarin::opencl::get_build_options(velmarin::testing::shared_device());
  // The three flags must appear together, in this order.
  EXPECT_NE(options.find("-cl-kernel-arg-info -cl-unsafe-math-optimizations -cl-single-precision-constant"),
            std::string::npos);
  // `rfind` from position 0 checks that the options begin with the standard flag.
  EXPECT_EQ(options.rfind("-cl-std=CL", 0), 0u);
}

}  // namespace
