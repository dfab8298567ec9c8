// The disk cache of profile readings: written only on request, taken only
// when every recorded fact matches the document, never torn.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "profile_test_support.h"
#include "special_files.h"
#include "velmarin/clut/profile_file.h"
#include "velmarin/common/text.h"

namespace velmarin {
namespace {

using profile_fixture::Bytes;
using profile_fixture::LutPattern;
using testing::document_file;
using testing::TempFolder;

const profile_fixture::Key& test_key() {
  static const profile_fixture::Key key = profile_fixture::random_key();
  return key;
}

std::vector<Bytes> three_images() {
  return {profile_fixture::lut_png(LutPattern::identity, 2), profile_fixture::lut_png(LutPattern::invert, 2),
          profile_fixture::lut_png(LutPattern::constant, 2)};
}

// A film profile read from its document and its cache written, as the profile
// cache does after the tables built.
struct CachedProfile {
  TempFolder folder;
  std::string cache = folder / "cache";
  std::string path = document_file(folder, "film.mlut", true, test_key(), three_images());
  XmpProfileFile first;

  CachedProfile() {
    Expected<XmpProfileFile> read = MlutXmpFile::load(path, test_key(), cache);
    EXPECT_TRUE(read && !read->from_cache);
    first = *read;
    EXPECT_FALSE(first.write_cache(test_key()).is_error());
  }
  Expected<XmpProfileFile> load() const { return MlutXmpFile::load(path, test_key(), cache); }
};

TEST(ProfileDiskCache, ASecondReadingEqualsTheFirst) {
  CachedProfile profile;
  struct stat folder {};
  ASSERT_EQ(::stat(profile.cache.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  const Expected<XmpProfileFile> second = profile.load();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->from_cache);
  EXPECT_EQ(second->luts, profile.first.luts);
  EXPECT_EQ(second->attributes, profile.first.attributes);
  const nlohmann::json meta = nlohmann::json::parse(testing::read_text(profile.first.get_meta_path()));
  EXPECT_EQ(meta.at("lut_count"), 3);
}

// Without a key nothing is cached, and with an empty cache folder nothing is
// written anywhere.
TEST(ProfileDiskCache, NoKeyNoCache) {
  TempFolder folder;
  const std::string path = document_file(folder, "camera.clut", false, test_key(), {three_images()[0]});
  const std::string cache = folder / "cache";
  const Expected<XmpProfileFile> file = ClutXmpFile::load(path, {}, cache);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->write_cache({}).is_error());
  EXPECT_FALSE(std::filesystem::exists(cache));
}

// Any fact of the ".meta" that does not hold sends the reading to the document.
TEST(ProfileDiskCache, AnyMismatchReadsTheDocument) {
  using Json = nlohmann::json;
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
  };
  const Case cases[] = {
      {"lut_count 0", [](Json& m) { m["lut_count"] = 0; }},
      {"lut_count -1", [](Json& m) { m["lut_count"] = -1; }},
      {"lut_count \"3\"", [](Json& m) { m["lut_count"] = "3"; }},
      {"lut_count 1e6", [](Json& m) { m["lut_count"] = 1000000; }},
      {"lut_count beyond the files", [](Json& m) {
         m["lut_count"] = 4;
         m["luts"].push_back(m["luts"][0]);
       }},
      {"another path", [](Json& m) { m["path"] = "/elsewhere/film.mlut"; }},
      {"another size", [](Json& m) { m["size"] = m["size"].get<std::uint64_t>() + 1; }},
      {"another time", [](Json& m) { m["mtime"] = m["mtime"].get<std::int64_t>() - 1; }},
      {"a LUT file's length", [](Json& m) { m["luts"][1]["length"] = m["luts"][1]["length"].get<std::uint64_t>() + 8; }},
      {"a LUT file's hash", [](Json& m) { m["luts"][2]["fnv1a"] = 1; }},
      {"no attributes member", [](Json& m) { m.erase("meta"); }},
      {"an attribute without a key", [](Json& m) { m["meta"][0].erase("key"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CachedProfile profile;
    Json meta = Json::parse(testing::read_text(profile.first.get_meta_path()));
    c.edit(meta);
    testing::write_text(profile.first.get_meta_path(), meta.dump());
    const Expected<XmpProfileFile> read = profile.load();
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_FALSE(read->from_cache);
    EXPECT_EQ(read->luts, profile.first.luts);
  }
}

TEST(ProfileDiskCache, AReplacedDocumentIsReadAtOnce) {
  CachedProfile profile;
  const std::vector<Bytes> other = {profile_fixture::lut_png(LutPattern::swap_rb, 3)};
  document_file(profile.folder, "film.mlut", true, test_key(), other);
  const Expected<XmpProfileFile> read = profile.load();
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->from_cache);
  EXPECT_EQ(read->luts, other);
}

// Another document's cache under this document's names (an FNV-1a collision,
// or a copied folder) is not taken: its ".meta" names the other path.
TEST(ProfileDiskCache, AnotherPathsCacheUnderTheSameNameIsAMiss) {
  CachedProfile profile;
  const std::string other_path = document_file(profile.folder, "other.mlut", true, test_key(), three_images());
  XmpProfileFile other = profile.first;
  other.path = other_path;
  for (std::size_t i = 0; i < 3; ++i)
    std::filesystem::rename(profile.first.get_cache_lut_path(i), other.get_cache_lut_path(i));
  std::filesystem::rename(profile.first.get_meta_path(), other.get_meta_path());
  const Expected<XmpProfileFile> read = MlutXmpFile::load(other_path, test_key(), profile.cache);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->from_cache);
}

// A write that fails after the first LUT file leaves no ".meta" naming it.
TEST(ProfileDiskCache, AFailureBetweenWritesLeavesNoMeta) {
  TempFolder folder;
  const std::string cache = folder / "cache";
  const std::string path = document_file(folder, "film.mlut", true, test_key(), three_images());
  Expected<XmpProfileFile> read = MlutXmpFile::load(path, test_key(), cache);
  ASSERT_TRUE(read);
  std::filesystem::create_directories(read->get_cache_lut_path(1));  // the second LUT file cannot be renamed into place
  const Error error = read->write_cache(test_key());
  EXPECT_EQ(error.value(), error_codes::exception);
  EXPECT_FALSE(std::filesystem::exists(read->get_meta_path()));
  for (const auto& [name, bytes] : testing::files_below(cache)) EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
}

// A ".meta" is a JSON document like any other: one nesting past the bound is
// refused before it is parsed, and the reading goes to the document.
TEST(ProfileDiskCache, MetaNestingIsBoundedLikeEveryJsonDocument) {
  using Json = nlohmann::json;
  for (const std::size_t depth : {kMaxJsonDepth, kMaxJsonDepth + 1}) {
    SCOPED_TRACE(depth);
    CachedProfile profile;
    Json meta = Json::parse(testing::read_text(profile.first.get_meta_path()));
    Json deep = Json::array();
    for (std::size_t level = 2; level < depth; ++level) deep = Json::array({std::move(deep)});
    meta["unread"] = std::move(deep);  // below the root object, `depth` levels in all
    testing::write_text(profile.first.get_meta_path(), meta.dump());
    const Expected<XmpProfileFile> read = profile.load();
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->from_cache, depth <= kMaxJsonDepth);
    EXPECT_EQ(read->luts, profile.first.luts);
  }
}

// Special files where the document, the ".meta", a LUT file or the cache
// folder should be: the document's error says what stands there, the cache's
// are a cache miss; nothing blocks, and the document is never changed.
TEST(ProfileDiskCache, SpecialFilesCountAsMissing) {
  struct Site {
    const char* name;
    std::string (*path)(const XmpProfileFile& file);
    bool document;
  };
  const Site sites[] = {
      {"document", [](const XmpProfileFile& f) { return f.path; }, true},
      {".meta", [](const XmpProfileFile& f) { return f.get_meta_path(); }, false},
      {"second LUT file", [](const XmpProfileFile& f) { return f.get_cache_lut_path(1); }, false},
  };
  for (const Site& site : sites) {
    for (const testing::SpecialFile& special : testing::kSpecialFiles) {
      SCOPED_TRACE(std::string(site.name) + " is " + special.name);
      CachedProfile profile;
      const std::string document = testing::read_text(profile.path);
      testing::make_special(special.kind, site.path(profile.first));
      const Expected<XmpProfileFile> read =
          testing::without_hanging(special.name, [&] { return profile.load(); });
      if (site.document && special.kind == testing::Special::empty) {
        // An empty document is a document without payloads; the profile
        // caches refuse it as carrying no LUT image.
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_TRUE(read->luts.empty());
      } else if (site.document) {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().value(), error_codes::not_found);
        // Both links are refused as links, wherever they lead.
        const char* const what = special.kind == testing::Special::fifo ? "is a named pipe (FIFO), not a profile file"
                                 : special.kind == testing::Special::directory
                                     ? "is a folder, not a profile file"
                                     : "is a symbolic link, which the plug-in does not follow";
        EXPECT_EQ(read.error().message(), "The profile file " + profile.path + " is not applied: it " + what + ".");
      } else {
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_FALSE(read->from_cache);
        EXPECT_EQ(read->luts, profile.first.luts);
        EXPECT_EQ(testing::read_text(profile.path), document);
      }
    }
  }
}

// The cache folder is the plug-in's own: through a link (with or without a
// trailing separator) it is neither read nor written, and what the link
// points to stays as it was.
TEST(ProfileDiskCache, ACacheFolderThatIsALinkIsNotFollowed) {
  CachedProfile profile;
  const std::string outside = profile.folder / "outside";
  std::filesystem::rename(profile.cache, outside);
  std::filesystem::create_symlink(outside, profile.cache);
  const auto before = testing::files_below(outside);
  ASSERT_FALSE(before.empty());
  for (const std::string& cache : {profile.cache, profile.cache + "/"}) {
    SCOPED_TRACE(cache);
    const Expected<XmpProfileFile> read = MlutXmpFile::load(profile.path, test_key(), cache);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->from_cache);
    EXPECT_EQ(read->write_cache(test_key()).value(), error_codes::exception);
    read->remove_cache();
    EXPECT_EQ(testing::files_below(outside), before);
  }
}

// A writer killed between its temporary file and the rename leaves that file
// behind, never a torn cache; the next reading removes it.
TEST(ProfileDiskCache, TemporaryFilesOfAKilledWriterAreRemovedAtTheNextReading) {
  CachedProfile profile;
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string leftover = profile.first.get_cache_lut_path(0) + ".tmp." + std::to_string(writer) + ".0";
  testing::write_text(leftover, "half");
  ::kill(writer, SIGKILL);
  ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);

  const Expected<XmpProfileFile> read = profile.load();
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->from_cache);
  EXPECT_FALSE(std::filesystem::exists(leftover));
}

// Neither a cache file nor a file name holds the key, raw or as hex.
TEST(ProfileDiskCache, NoCacheFileHoldsTheKey) {
  CachedProfile profile;
  for (const auto& [name, bytes] : testing::files_below(profile.cache)) {
    for (const std::string& form : testing::key_forms(test_key())) {
      EXPECT_EQ(bytes.find(form), std::string::npos) << name;
      EXPECT_EQ(name.find(form), std::string::npos) << name;
    }
  }
}

// Two processes reading, dropping and rewriting one cache 50 times each
// always read the document's images, never a torn or mixed cache.
TEST(ProfileDiskCache, TwoProcessesNeverSeeATornCache) {
  TempFolder folder;
  const std::string cache = folder / "cache";
  const std::vector<Bytes> expected = three_images();
  const std::string path = document_file(folder, "film.mlut", true, test_key(), expected);
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int status = 0;
      for (int i = 0; i < 50 && status == 0; ++i) {
        const Expected<XmpProfileFile> read = MlutXmpFile::load(path, test_key(), cache);
        if (!read || read->luts != expected) status = 1;
        else if (!read->from_cache && read->write_cache(test_key()).is_error()) status = 2;
        else if (i % 7 == 3) read->remove_cache();
      }
      ::_exit(status);
    }
  }
  for (const pid_t child : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace velmarin
