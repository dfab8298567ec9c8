// The profile caches on the OpenCL queue: one profile per request, built once,
// failures never stored.

#include "velmarin/clut/profile_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "opencl_test_support.h"
#include "profile_test_support.h"
#include "velmarin/platforms/opencl/cl.h"

namespace velmarin {
namespace {

using profile_fixture::Bytes;
using profile_fixture::LutPattern;
using testing::document_file;
using testing::shared_queue;
using testing::TempFolder;

// Made once on first use and shared by every test here; whatever random_key returns is used for
// all of them.
const profile_fixture::Key& test_key() {
  static const profile_fixture::Key key = profile_fixture::random_key();
  return key;
}

const Bytes& identity_image() {
  // A size-2 identity LUT, built once. The tests expect a table of size 4 from it, just as a
  // size-3 image gives 9.
  static const Bytes image = profile_fixture::lut_png(LutPattern::identity, 2);
  return image;
}

// The defaults match the first request in each test; the cases below change one field at a time.
StreamSpace stream(const char* id = "camera", std::int32_t type = 30) {
  StreamSpace space;
  space.id = id;
  space.type = type;
  return space;
}

// Identical arguments must give the same shared object. Changing any one of queue, stream id,
// stream type or option must give a different one.
TEST(CameraProfileCache, BuildsOneCubePerRequestAndSharesIt) {
  TempFolder folder;
  const std::string path = document_file(folder, "camera.clut", false, test_key(), {identity_image()});
  CameraProfileCache& cache = CameraProfileCache::instance();
  const auto profile = cache.load(shared_queue(), path, "", test_key(), stream(), 2);
  ASSERT_TRUE(profile) << profile.error().message();
  ASSERT_TRUE((*profile)->get_transform());
  EXPECT_EQ((*profile)->get_transform()->get_lut_size(), 4u);
  EXPECT_EQ((*profile)->get_transform()->get_lut_type(), CLut::lut3d);
  // The table keeps its own copy of the stream record.
  EXPECT_EQ((*profile)->get_transform()->get_stream_space()->id, "camera");
  // Calling get with the same arguments returns the very pointer that load made.
  EXPECT_EQ(cache.get(shared_queue(), path, "", test_key(), stream(), 2), *profile);

  // A second queue, so only the queue differs in the first case; it is released at the end.
  cl_command_queue other_queue = testing::new_queue();
  const struct {
    const char* name;
    CommandQueue queue;
    StreamSpace space;
    std::int32_t option;
  } others[] = {
      {"another queue", other_queue, stream(), 2},
      {"another stream id", shared_queue(), stream("camera_b"), 2},
      {"another stream type", shared_queue(), stream("camera", 31), 2},
      {"another option", shared_queue(), stream(), 3},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    const auto made = cache.get(other.queue, path, "", test_key(), other.space, other.option);
    ASSERT_TRUE(made);
    // Compares pointers, so a different object is required even though the tables built from the
    // same file are alike.
    EXPECT_NE(made, *profile);
  }
  // The keys' fields are compared, not summed: type 1 with option 0 and type 0
  // with option 100000 would add up alike.
  const auto summed_a = cache.get(shared_queue(), path, "", test_key(), stream("s", 1), 0);
  const auto summed_b = cache.get(shared_queue(), path, "", test_key(), stream("s", 0), 100000);
  ASSERT_TRUE(summed_a && summed_b);
  EXPECT_NE(summed_a, summed_b);
  // Drops these profiles so later tests start without them.
  cache.clear();
  clReleaseCommandQueue(other_queue);
}

// A file that went bad after its catalogue entry was checked (replaced by a
// FIFO, removed) is said in one sentence naming it and what stands there.
TEST(CameraProfileCache, NoProfileComesWithItsReason) {
  TempFolder folder;
  const std::string path = document_file(folder, "camera.clut", false, test_key(), {identity_image()});
  const std::string not_an_image = document_file(folder, "broken.clut", false, test_key(), {Bytes{1, 2, 3}});
  const std::string fifo = folder / "fifo.clut";
  // Mode 0600. A FIFO where a profile should be must be reported as such, and opening it must not
  // wait for a writer.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto unusable = [](const std::string& file, const char* why) {
    // Builds the exact sentence expected for the cases that check the whole message.
    return "The profile file " + file + " is not applied: it " + why + ".";
  };
  const struct {
    const char* name;
    std::string path;
    bool with_key;
    int code;
    std::string said = {};  // the whole message, when checked
  } cases[] = {
      {"no path", "", true, error_codes::not_found},
      {"missing file", folder / "missing.clut", true, error_codes::not_found,
       unusable(folder / "missing.clut", "does not exist")},
      {"a folder", folder.path() + "/", true, error_codes::not_found,
       unusable(folder.path() + "/", "is a folder, not a profile file")},
      {"a FIFO", fifo, true, error_codes::not_found, unusable(fifo, "is a named pipe (FIFO), not a profile file")},
      {"no key", path, false, error_codes::not_found},
      {"not an image", not_an_image, true, error_codes::unparsable},
  };
  CameraProfileCache& cache = CameraProfileCache::instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no key, an empty span is passed instead.
    const auto profile = cache.load(shared_queue(), c.path, "", c.with_key ? std::span<const std::uint8_t>(test_key())
                                                                          : std::span<const std::uint8_t>(),
                                    stream(), 2);
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error().value(), c.code);
    EXPECT_FALSE(profile.error().message().empty());
    if (!c.said.empty()) {
      EXPECT_EQ(profile.error().message(), c.said);
    }
    // After each failure, get with the key must fail too. The exception is "no key": that file is
    // valid, so a stored failure would show here as a null.
    EXPECT_EQ(cache.get(shared_queue(), c.path, "", test_key(), stream(), 2) != nullptr, c.name == std::string("no key"));
  }
}

// A failed load is not stored: the next request reads again, so a frame
// rendered before the key arrived does not keep the picture unprofiled.
TEST(CameraProfileCache, AFailureIsReadAgainAndAKeyArrivingLaterWorks) {
  TempFolder folder;
  const std::string broken = document_file(folder, "broken.clut", false, test_key(), {Bytes{1, 2, 3}});
  CameraProfileCache& cache = CameraProfileCache::instance();
  const std::uint64_t reads = cache.reads();
  // Two identical requests for an image that does not build. The count rising by two shows the
  // second was not answered from a stored failure.
  EXPECT_FALSE(cache.get(shared_queue(), broken, "", test_key(), stream(), 2));
  EXPECT_FALSE(cache.get(shared_queue(), broken, "", test_key(), stream(), 2));
  EXPECT_EQ(cache.reads(), reads + 2);

  const std::string path = document_file(folder, "camera.clut", false, test_key(), {identity_image()});
  // The same valid file is requested first with an empty key. The message must mention the missing
  // key, and a later request with the key must build.
  const auto without = cache.load(shared_queue(), path, "", {}, stream(), 2);
  ASSERT_FALSE(without);
  EXPECT_NE(without.error().message().find("no profile LUT key"), std::string::npos);
  EXPECT_TRUE(cache.get(shared_queue(), path, "", test_key(), stream(), 2));
}

TEST(CameraProfileCache, AReplacedFileAndAClearedCacheAreReadAgain) {
  TempFolder folder;
  const std::string path = document_file(folder, "camera.clut", false, test_key(), {identity_image()});
  CameraProfileCache& cache = CameraProfileCache::instance();
  const auto first = cache.get(shared_queue(), path, "", test_key(), stream(), 2);
  ASSERT_TRUE(first);
  // After clear, the same request must build a new object rather than return the old one.
  cache.clear();
  const auto after_clear = cache.get(shared_queue(), path, "", test_key(), stream(), 2);
  ASSERT_TRUE(after_clear);
  EXPECT_NE(after_clear, first);
  // The caller's shared pointer keeps the old profile and its texture alive after clear.
  EXPECT_TRUE(first->get_transform()->get_texture());  // still usable

  // Rewrites the same file name with a size-3 image and no clear. The next request must notice the
  // change and give the size-9 table.
  document_file(folder, "camera.clut", false, test_key(), {profile_fixture::lut_png(LutPattern::invert, 3)});
  const auto replaced = cache.get(shared_queue(), path, "", test_key(), stream(), 2);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->get_transform()->get_lut_size(), 9u);
}

// Disk-cached images that do not build are dropped: the document is read once
// more and the cache rewritten from it.
TEST(CameraProfileCache, ACachedImageThatDoesNotBuildIsReplacedFromTheDocument) {
  TempFolder folder;
  const std::string cache_folder = folder / "cache";
  const std::string path = document_file(folder, "camera.clut", false, test_key(), {identity_image()});
  Expected<XmpProfileFile> read = ClutXmpFile::load(path, test_key(), cache_folder);
  ASSERT_TRUE(read);
  XmpProfileFile poisoned = *read;
  // Bytes that are not a PNG, written under a valid .meta so that the cache is taken but its image
  // cannot build.
  poisoned.luts = {Bytes{'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'}};
  ASSERT_FALSE(poisoned.write_cache(test_key()).is_error());

  CameraProfileCache& cache = CameraProfileCache::instance();
  const std::uint64_t reads = cache.reads();
  const auto profile = cache.load(shared_queue(), path, cache_folder, test_key(), stream(), 2);
  ASSERT_TRUE(profile) << profile.error().message();
  // Two reads for one load: the poisoned cache, then the document.
  EXPECT_EQ(cache.reads(), reads + 2);
  const Expected<XmpProfileFile> again = ClutXmpFile::load(path, test_key(), cache_folder);
  ASSERT_TRUE(again);
  // The second reading comes from a cache that now holds the document's own images.
  EXPECT_TRUE(again->from_cache);
  EXPECT_EQ(again->luts, read->luts);
  cache.clear();
}

// Four threads asking for two new profiles read each file once.
TEST(CameraProfileCache, ConcurrentRequestsReadEachProfileOnce) {
  TempFolder folder;
  const std::string paths[] = {document_file(folder, "a.clut", false, test_key(), {identity_image()}),
                               document_file(folder, "b.clut", false, test_key(), {identity_image()})};
  CameraProfileCache& cache = CameraProfileCache::instance();
  const std::uint64_t reads = cache.reads();
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and every slot is read only after all threads have
  // joined.
  std::shared_ptr<CameraProfile> got[4];
  for (int t = 0; t < 4; ++t) {
    // t % 2 picks the file, so threads 0 and 2 share one path and threads 1 and 3 the other.
    threads.emplace_back([&, t] { got[t] = cache.get(shared_queue(), paths[t % 2], "", test_key(), stream(), 2); });
  }
  for (std::thread& thread : threads) thread.join();
  // One read per file, not one per thread.
  EXPECT_EQ(cache.reads(), reads + 2);
  for (int t = 0; t < 4; ++t) ASSERT_TRUE(got[t]);
  EXPECT_EQ(got[0], got[2]);
  EXPECT_EQ(got[1], got[3]);
  EXPECT_NE(got[0], got[1]);
}

TEST(FilmProfileCache, BuildsATablePerImage) {
  TempFolder folder;
  const std::string two = document_file(folder, "two.mlut", true, test_key(),
                                        {identity_image(), profile_fixture::lut_png(LutPattern::invert, 3)});
  FilmProfileCache& cache = FilmProfileCache::instance();
  const auto profile = cache.load(shared_queue(), two, "", test_key(), stream(), 2);
  ASSERT_TRUE(profile) << profile.error().message();
  // A film profile holds one transform per image, indexed in document order.
  ASSERT_TRUE((*profile)->get_transform(0) && (*profile)->get_transform(1));
  EXPECT_EQ((*profile)->get_transform(0)->get_lut_size(), 4u);
  EXPECT_EQ((*profile)->get_transform(1)->get_lut_size(), 9u);
  // Indexes past the last image give null, both just past the end and far past it.
  EXPECT_FALSE((*profile)->get_transform(2));
  EXPECT_FALSE((*profile)->get_transform(7));
}

// A second image that does not build fails the whole profile, and nothing is
// stored: the next request reads the file again.
TEST(FilmProfileCache, AnImageThatDoesNotBuildStoresNothing) {
  TempFolder folder;
  // The second image is 40 bytes of value 7, so only it fails to build.
  const std::string path = document_file(folder, "broken.mlut", true, test_key(), {identity_image(), Bytes(40, 7)});
  FilmProfileCache& cache = FilmProfileCache::instance();
  const std::uint64_t reads = cache.reads();
  EXPECT_FALSE(cache.get(shared_queue(), path, "", test_key(), stream(), 2));
  EXPECT_FALSE(cache.get(shared_queue(), path, "", test_key(), stream(), 2));
  // Both requests read the file, so neither the failure nor the first image's table was kept.
  EXPECT_EQ(cache.reads(), reads + 2);
}

}  // namespace
}  // namespace velmarin
