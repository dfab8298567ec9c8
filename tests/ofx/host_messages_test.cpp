// The plug-in's own errors to the user: the reason a failure gives.

#include "velmarin/ofx/host_messages.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "ofx/support/exceptions.h"

namespace velmarin::ofx {
namespace {

// Each reason is a clause that a sentence ends with: the support layer's
// failures say what the host did, other failures keep their own words
// without a full stop or line break of their own.
TEST(HostMessages, EveryFailureGivesAPlainClause) {
  struct Case {
    const char* what;
    std::exception_ptr error;
    const char* reason;
  };
  const Case cases[] = {
      {"a host status", std::make_exception_ptr(OFX::Exception::Suite(kOfxStatErrBadHandle)),
       "a host call failed with kOfxStatErrBadHandle"},
      {"an unknown property", std::make_exception_ptr(OFX::Exception::PropertyUnknownToHost(kOfxParamPropType)),
       "the host does not know the property OfxParamPropType"},
      {"a refused value", std::make_exception_ptr(OFX::Exception::PropertyValueIllegalToHost(kOfxParamPropDefault)),
       "the host refused a value of the property OfxParamPropDefault"},
      {"memory", std::make_exception_ptr(std::bad_alloc()), "there was not enough memory"},
      {"a sentence of its own", std::make_exception_ptr(std::runtime_error("The folder is read-only.\n")),
       "The folder is read-only"},
      {"no words", std::make_exception_ptr(std::runtime_error("")), "an unknown error occurred"},
      {"not an exception", std::make_exception_ptr(42), "an unknown error occurred"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure_reason(c.error), c.reason);
  }
}

}  // namespace
}  // namespace velmarin::ofx
