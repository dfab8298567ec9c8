/*
 * Checks OFX::Exception::Suite, PropertyUnknownToHost, throwSuiteStatusException and
 * statusOfCurrentException together. A suite exception reports its status, and what() gives the
 * name of that status's constant. A memory status is thrown as std::bad_alloc. An action entry's
 * status is derived from whatever exception leaves it.
 */
#include "ofx/support/exceptions.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace OFX {
namespace {

TEST(OfxExceptions, SuiteExceptionIsNamedByItsStatus) {
  EXPECT_STREQ(Exception::Suite(kOfxStatErrUnsupported).what(), "kOfxStatErrUnsupported");
  EXPECT_STREQ(Exception::Suite(kOfxStatErrValue).what(), "kOfxStatErrValue");
  // 1002 is shared by the GPU and GL render-failed constants; what() gives the GPU name.
  EXPECT_STREQ(Exception::Suite(1002).what(), "kOfxStatGPURenderFailed");
  EXPECT_EQ(Exception::Suite(kOfxStatErrBadIndex).status(), kOfxStatErrBadIndex);
  EXPECT_STREQ(Exception::PropertyUnknownToHost("kOfxImageClipPropThumbnail").what(), "kOfxImageClipPropThumbnail");
}

TEST(OfxExceptions, OutOfMemoryStatusIsThrownAsBadAlloc) {
  // Only kOfxStatErrMemory turns into std::bad_alloc; other statuses, such as kOfxStatFailed here,
  // are thrown as Exception::Suite.
  EXPECT_THROW(throwSuiteStatusException(kOfxStatErrMemory), std::bad_alloc);
  EXPECT_THROW(throwSuiteStatusException(kOfxStatFailed), Exception::Suite);
}

// What an action entry reports for each kind of exception that leaves it.
OfxStatus statusOf(void (*thrower)()) {
  try {
    thrower();
  } catch (...) {
    // statusOfCurrentException is called inside the handler, where the exception being handled is
    // still the current one.
    return statusOfCurrentException();
  }
  return kOfxStatOK;
}

TEST(OfxExceptions, ActionStatusFollowsTheExceptionKind) {
  // Captureless lambdas convert to the plain function pointer that statusOf takes.
  EXPECT_EQ(statusOf([] { throw Exception::Suite(kOfxStatErrUnsupported); }), kOfxStatErrUnsupported);
  EXPECT_EQ(statusOf([] { throwSuiteStatusException(kOfxStatErrMemory); }), kOfxStatErrMemory);
  EXPECT_EQ(statusOf([] { throw std::bad_alloc(); }), kOfxStatErrMemory);
  // An exception that is neither Suite nor bad_alloc gives kOfxStatFailed. That includes
  // PropertyUnknownToHost and a thrown int, which is not even a std::exception.
  EXPECT_EQ(statusOf([] { throw std::runtime_error("x"); }), kOfxStatFailed);
  EXPECT_EQ(statusOf([] { throw Exception::PropertyUnknownToHost("p"); }), kOfxStatFailed);
  EXPECT_EQ(statusOf([] { throw 42; }), kOfxStatFailed);
}

}  // namespace
}  // namespace OFX
