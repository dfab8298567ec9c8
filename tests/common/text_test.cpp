/*
 * Checks the shared text helpers against fixed expectations: FNV-1a 64-bit hashing at run and
 * compile time, strict and lenient base64 decoding, path splitting for either separator,
 * environment lookups and the bracket-depth guard for JSON.
 */
#include "velmarin/common/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velmarin {
namespace {

// base64_decode fills a byte vector, and the bytes are copied into a string so the cases compare
// as text.
std::string decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  base64_decode(text, bytes);
  return {bytes.begin(), bytes.end()};
}

TEST(Fnv1a64, PublishedVectors) {
  // An empty input hashes to the offset basis itself, because no byte is mixed in.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(string_hash("foobar"), 0x85944171f73967e8ull);
  const char bytes[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(fnv1a64(bytes, sizeof(bytes)), 0x85944171f73967e8ull);
  // The static_assert proves that fnv1a64 on a literal runs at compile time.
  static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cull);
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"Zg==", "f"},        {"Zm8=", "fo"},        {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}};
  for (const auto& [encoded, plain] : cases) EXPECT_EQ(decode(encoded), plain) << encoded;
}

TEST(Base64, LenientCases) {
  // Padding may be missing or misplaced, and characters outside the alphabet, line breaks
  // included, are skipped. A lone "T" is one sextet of 6 bits and makes no byte, while the three
  // sextets of "TWE" give 18 bits and make two bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"TWFu", "Man"}, {"TWE=", "Ma"},    {"TWE", "Ma"},         {"TQ==", "M"},
      {"T", ""},       {"TW\r\nFu", "Man"}, {"T*W-F u", "Man"}, {"TQ=*=", "M"}};
  for (const auto& [encoded, plain] : cases) EXPECT_EQ(decode(encoded), plain) << encoded;
}

TEST(Base64, OutputIsEmptiedFirst) {
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  base64_decode(std::string_view(""), bytes);
  EXPECT_TRUE(bytes.empty());
}

TEST(Base64, BlockPacksSixBitValues) {
  // 19, 22, 5 and 46 pack as 010011 010110 000101 101110, which regroups into the bytes 0x4D, 0x61
  // and 0x6E.
  const Base64Block block = base64_decode_block(19, 22, 5, 46);  // "TWFu"
  EXPECT_EQ(block.bytes[0], 'M');
  EXPECT_EQ(block.bytes[1], 'a');
  EXPECT_EQ(block.bytes[2], 'n');
}

TEST(Paths, FileNameAndStem) {
  // Both a backslash and a slash end a directory part.
  EXPECT_EQ(path_file_name("C:\\profiles\\film.clut"), "film.clut");
  EXPECT_EQ(path_file_name("/home/u/profiles/film.clut"), "film.clut");
  EXPECT_EQ(path_file_name("film.clut"), "film.clut");
  EXPECT_EQ(path_stem("film.clut"), "film");
  EXPECT_EQ(path_stem("a.b.c"), "a.b");
  EXPECT_EQ(path_stem("noext"), "noext");
  // A leading dot counts as the start of the extension, which leaves an empty stem. A dot in a
  // directory name is gone once the file name has been taken.
  EXPECT_EQ(path_stem(".hidden"), "");
  EXPECT_EQ(path_stem(path_file_name("/a.dir/file")), "file");
}

TEST(GetEnv, UnsetIsEmpty) {
  ::setenv("VELMARIN_TEST_GET_ENV", "value", 1);
  EXPECT_EQ(get_env("VELMARIN_TEST_GET_ENV"), "value");
  ::unsetenv("VELMARIN_TEST_GET_ENV");
  EXPECT_EQ(get_env("VELMARIN_TEST_GET_ENV"), "");
}

// get_env cannot tell an empty value from none; switches that only need the
// variable to exist ask has_env.
TEST(HasEnv, AnEmptyValueExists) {
  ::unsetenv("VELMARIN_TEST_HAS_ENV");
  EXPECT_FALSE(has_env("VELMARIN_TEST_HAS_ENV"));
  ::setenv("VELMARIN_TEST_HAS_ENV", "", 1);
  EXPECT_TRUE(has_env("VELMARIN_TEST_HAS_ENV"));
  ::unsetenv("VELMARIN_TEST_HAS_ENV");
}

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

// The bound is inclusive; brackets inside strings, escaped quotes included,
// never count, and stray closers do not lower the count below the top.
TEST(JsonDepth, BoundIsInclusiveAndOnlyBracketsOutsideStringsCount) {
  // Depth traces: the object wrapped around kMaxJsonDepth arrays reaches kMaxJsonDepth + 1. After
  // an escaped backslash the string closes, so its bracket and the kMaxJsonDepth that follow go
  // one level past the bound. Leading stray closers leave the count at zero.
  const struct {
    const char* name;
    std::string text;
    bool within;
  } cases[] = {
      {"arrays at the bound", nested(kMaxJsonDepth), true},
      {"arrays past the bound", nested(kMaxJsonDepth + 1), false},
      {"objects past the bound", nested(kMaxJsonDepth + 1, '{', '}'), false},
      {"mixed past the bound", "{\"a\":" + nested(kMaxJsonDepth) + "}", false},
      {"siblings at the bound", nested(kMaxJsonDepth) + nested(kMaxJsonDepth), true},
      {"brackets in a string", "[\"" + nested(kMaxJsonDepth + 1) + "\"]", true},
      {"an escaped quote keeps the string open", "[\"\\\"" + std::string(kMaxJsonDepth, '[') + "\"]", true},
      {"an escaped backslash ends before the quote", "[\"\\\\\"" + std::string(kMaxJsonDepth, '['), false},
      {"stray closers", "]]]]" + nested(kMaxJsonDepth + 1), false},
      {"300,000 levels", nested(300000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_depth_within(c.text), c.within);
  }
  EXPECT_EQ(json_too_deep_message(), "JSON document nests deeper than 512 levels");
}

}  // namespace
}  // namespace velmarin
