/*
 * Checks the error category and Error values: category texts stand in for empty messages, stored
 * messages win, and equivalence looks only at values. It also checks the printf-style helpers,
 * with and without the error prefix, and their 1023-byte cut.
 */
#include "velmarin/common/error.h"

#include <gtest/gtest.h>

#include <string>

#include "velmarin/common/format.h"

namespace velmarin {
namespace {

TEST(ErrorCategory, NamesItselfVelmarin) { EXPECT_STREQ(ErrorCategory::instance().name(), "Velmarin"); }

// Code 0 reads "OK" and is no error; 602 and 400 both fall back to "Unknown error" yet count as
// errors.
TEST(Error, EmptyMessageFallsBackToCategoryText) {
  struct Case {
    int value;
    const char* text;
    bool is_error;
  };
  const Case cases[] = {{0, "OK", false}, {300, "Not supported format", true}, {602, "Unknown error", true},
                        {400, "Unknown error", true}};
  for (const auto& c : cases) {
    const Error error(make_error_code(c.value), "");
    EXPECT_EQ(error.message(), c.text) << c.value;
    EXPECT_EQ(error.is_error(), c.is_error) << c.value;
    EXPECT_EQ(error.value(), c.value);
    // The category is compared by address, since it is a single instance.
    EXPECT_EQ(&error.code().category(), &ErrorCategory::instance());
  }
}

TEST(Error, StoredMessageWinsOverCategoryText) {
  const Error error(605, "missing file");
  EXPECT_EQ(error.message(), "missing file");
}

TEST(Error, DefaultIsSuccess) {
  const Error error;
  EXPECT_FALSE(error.is_error());
  EXPECT_EQ(error.message(), "OK");
}

// A code from the generic category with value 300 counts as equivalent to 300 here; the category
// is not compared.
TEST(ErrorCategory, EquivalenceComparesValuesOnly) {
  const std::error_code foreign(300, std::generic_category());
  EXPECT_TRUE(ErrorCategory::instance().equivalent(foreign, 300));
  EXPECT_FALSE(ErrorCategory::instance().equivalent(foreign, 301));
}

TEST(Format, ErrorAddsPrefix) {
  EXPECT_EQ(format_error("Gate %s not found: ", "x"), "Velmarin error: Gate x not found: ");
  EXPECT_EQ(format_plain("%d-%s", 7, "a"), "7-a");
}

// The cut applies to the formatted text, and the prefix is added after it, so format_error's
// result runs past 1023 bytes.
TEST(Format, LongTextIsCutAt1023Bytes) {
  const std::string long_text(2000, 'q');
  EXPECT_EQ(format_plain("%s", long_text.c_str()), std::string(1023, 'q'));
  EXPECT_EQ(format_error("%s", long_text.c_str()), "Velmarin error: " + std::string(1023, 'q'));
}

}  // namespace
}  // namespace velmarin
