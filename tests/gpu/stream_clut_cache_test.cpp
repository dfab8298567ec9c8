/*
 * Checks StreamClutCache, which hands out one shared CLutCubeInput per queue, stream id and
 * direction and returns a one-entry cube where a stream has no table for that direction. Because
 * the cache outlives each test, every test takes fresh queue handles from fake_queue, so entries
 * from earlier tests are never found again. The tests cover pointer reuse on repeat calls,
 * separation by queue, id and direction, the placeholder, keys that a summed hash would merge,
 * failed uploads left out of the cache, and threads racing on one key.
 */
#include "velmarin/gpu/stream_clut_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_backend.h"
#include "velmarin/common/text.h"

namespace {

using velmarin::CommandQueue;
using velmarin::StreamClutCache;
using velmarin::StreamSpace;

// The cache lives for the whole process: every test takes queues of its own.
CommandQueue fake_queue() {
  // Atomic so threads may call it; each call advances by 0x100, so no two handles are ever equal
  // within a process.
  static std::atomic<std::uintptr_t> next{0x10000};
  return reinterpret_cast<CommandQueue>(next.fetch_add(0x100));
}

// A stream with a 3-point table pair (forward entries 1, inverse entries 2).
struct TableStream {
  // 27 * 4 floats: 3*3*3 entries of four floats, matching the edge length of 3 in the {1, 3, 4}
  // parameters.
  std::vector<float> forward = std::vector<float>(27 * 4, 1.0f);
  std::vector<float> inverse = std::vector<float>(27 * 4, 2.0f);
  StreamSpace space;

  explicit TableStream(const char* id) {
    space.id = id;
    space.transform_lut.is_identity = false;
    // The first parameter is the enabled flag, which the placeholder test clears; 3 is the edge
    // length that get_lut_size reports.
    space.transform_lut.forward = {{1, 3, 4}, forward.data()};
    space.transform_lut.inverse = {{1, 3, 4}, inverse.data()};
  }
};

// Multiplies the three extents: a 3-point cube gives 27, the placeholder gives 1.
std::size_t texels(const std::shared_ptr<velmarin::CLutCubeInput>& table) {
  const auto& texture = table->get_texture();
  return texture->get_width() * texture->get_height() * texture->get_depth();
}

class StreamClutCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  // Resetting after each test too keeps a failure flag set here from reaching later tests.
  void TearDown() override { fake::reset(); }
};

TEST_F(StreamClutCacheTest, OneTablePerQueueStreamAndDirection) {
  const TableStream stream("cube");
  const CommandQueue queue = fake_queue();
  const auto inverse = StreamClutCache::get(queue, stream.space, VLMR_Inverse);
  ASSERT_NE(inverse, nullptr);
  EXPECT_EQ(texels(inverse), 27u);
  EXPECT_EQ(inverse->get_lut_size(), 3u);
  // The second request returns the same pointer, so the table is built once and then served from
  // the cache.
  EXPECT_EQ(StreamClutCache::get(queue, stream.space, VLMR_Inverse), inverse);
  EXPECT_EQ(inverse->get_command_queue(), queue);

  const auto forward = StreamClutCache::get(queue, stream.space, VLMR_Forward);
  EXPECT_NE(forward, inverse);
  // The same stream and direction on a fresh queue gets its own table.
  EXPECT_NE(StreamClutCache::get(fake_queue(), stream.space, VLMR_Inverse), inverse);

  const TableStream twin("twin");
  // The twin holds identical table values under another id, yet gets another entry: the id is part
  // of the key, not the contents.
  EXPECT_NE(StreamClutCache::get(queue, twin.space, VLMR_Inverse), inverse);
}

// Streams without a table for the direction get the one-entry placeholder,
// which no kernel may read.
TEST_F(StreamClutCacheTest, MissingTablesGetTheOneEntryPlaceholder) {
  TableStream no_forward("no_forward");
  // With the flag cleared only the forward table is missing; the inverse stays usable, as the
  // check after the loop confirms.
  no_forward.space.transform_lut.forward.params.enabled = 0;
  const StreamSpace identity;
  const CommandQueue queue = fake_queue();
  struct Case {
    const StreamSpace* space;
    std::int32_t direction;
  };
  // VLMR_None asks for no direction at all and also gets the placeholder.
  for (const Case& c : {Case{&no_forward.space, VLMR_Forward}, Case{&no_forward.space, VLMR_None},
                        Case{&identity, VLMR_Inverse}, Case{&identity, VLMR_Forward}}) {
    const auto table = StreamClutCache::get(queue, *c.space, c.direction);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(texels(table), 1u);
    // Bound where the kernel takes a cube, so it is a cube too.
    EXPECT_EQ(table->get_texture()->get_type(), velmarin::TextureDesc::i3d);
    EXPECT_FALSE(StreamClutCache::uses_stream_table(*c.space, c.direction));
  }
  EXPECT_TRUE(StreamClutCache::uses_stream_table(no_forward.space, VLMR_Inverse));
}

// Keyed by a sum, a queue at another address could make two different
// requests meet: queue + hash(id) is the same for both below.
TEST_F(StreamClutCacheTest, RequestsWhoseKeySumsWouldCollideStayApart) {
  const TableStream a("a");
  const TableStream b("b");
  const CommandQueue queue_a = fake_queue();
  // Picked so that queue_b + hash("b") equals queue_a + hash("a") in unsigned arithmetic, even
  // when the subtraction wraps.
  const auto queue_b = reinterpret_cast<CommandQueue>(reinterpret_cast<std::uintptr_t>(queue_a) +
                                                      velmarin::string_hash("a") - velmarin::string_hash("b"));
  EXPECT_NE(StreamClutCache::get(queue_a, a.space, VLMR_Inverse), StreamClutCache::get(queue_b, b.space, VLMR_Inverse));
  EXPECT_NE(StreamClutCache::make_key(queue_a, a.space, VLMR_Inverse),
            StreamClutCache::make_key(queue_b, b.space, VLMR_Inverse));
}

TEST_F(StreamClutCacheTest, FailedUploadsAreNotStored) {
  const TableStream stream("flaky");
  const CommandQueue queue = fake_queue();
  // Failure code 1 makes the fake refuse the texture; get then returns null, and the retry after
  // clearing succeeds, so the failure was not cached.
  fake::state().texture_failure = 1;
  EXPECT_EQ(StreamClutCache::get(queue, stream.space, VLMR_Inverse), nullptr);
  fake::state().texture_failure = 0;
  EXPECT_NE(StreamClutCache::get(queue, stream.space, VLMR_Inverse), nullptr);

  // A descriptor without a table to read gets nothing.
  TableStream broken("broken");
  // The parameters still say enabled, but there is no data to upload.
  broken.space.transform_lut.inverse.table = nullptr;
  EXPECT_EQ(StreamClutCache::get(queue, broken.space, VLMR_Inverse), nullptr);
}

TEST_F(StreamClutCacheTest, ConcurrentRequestsShareOneUpload) {
  const TableStream stream("shared");
  const CommandQueue queue = fake_queue();
  std::vector<std::shared_ptr<velmarin::CLutCubeInput>> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    // Eight threads ask for the same key at once; each writes only its own slot, so the vector
    // needs no lock.
    threads.emplace_back([&] { result = StreamClutCache::get(queue, stream.space, VLMR_Inverse); });
  }
  for (auto& thread : threads) thread.join();
  // Every thread must end up with the very same pointer as the first.
  for (const auto& result : results) EXPECT_EQ(result, results.front());
}

}  // namespace
