// The shared libraries a shipped bundle needs, which its package depends on:
// each one must be in the table below and used by the bundle, so that the
// dependency set of the packages does not grow by accident.

#include <gtest/gtest.h>

#include <map>

#include "shipped_bundles.h"

namespace velmarin::install_testing {
namespace {

using ofxhost::testing::lines_of;
using ofxhost::testing::run;

// Allowed libraries by soname up to ".so", and what the plug-in uses each for.
// An entry added here is a new run-time dependency of the packages.
const std::map<std::string, const char*> kAllowedLibraries = {
    {"libc", "the C library"},
    {"libm", "the C maths functions the C++ library's <cmath> calls"},
    {"libstdc++", "the C++ standard library"},
    {"libgcc_s", "unwinding for C++ exceptions"},
    {"ld-linux-x86-64", "the dynamic loader: thread-local variables of a loaded module (__tls_get_addr)"},
    {"libOpenCL", "the OpenCL ICD loader: the OpenCL back end (OpenCL bundle only)"},
    {"libopencv_core", "cv::Mat, under decoding and the perspective transform"},
    {"libopencv_imgproc", "colour conversion of decoded images; the gate-weave perspective transform"},
    {"libopencv_imgcodecs", "decoding images of formats other than PNG"},
    {"libpng16", "decoding the PNG images (built-in images, profile LUTs), its messages kept off the host's stderr"},
    {"libnettle", "the Blowfish cipher of the profile files' LUT payloads and their disk cache"},
    {"libexiv2", "parsing the XMP documents of the profile files"},
    {"libsqlite3", "the database engine of the user's profile catalogues (under SQLiteCpp, linked statically)"},
};

TEST(NeededLibraries, AreAllowedAndUsed) {
#ifdef VELMARIN_SANITIZER_BUILD
  GTEST_SKIP() << "bundles of a sanitizer build need the sanitizer's runtime; they are not shipped";
#endif
  for (const ShippedBundle& bundle : shipped_bundles()) {
    SCOPED_TRACE(bundle.folder);
    const std::string binary = (bundle.build_path / bundle.binary).string();
    const RunResult dynamic = run("readelf", {"-d", binary});
    ASSERT_EQ(dynamic.exit_code, 0) << dynamic.err;
    int needed = 0;
    for (const std::string& line : lines_of(dynamic.out)) {
      if (line.find("(NEEDED)") == std::string::npos) continue;
      const std::size_t open = line.find('[');
      const std::string soname = line.substr(open + 1, line.find(']') - open - 1);
      EXPECT_TRUE(kAllowedLibraries.contains(soname.substr(0, soname.find(".so")))) << soname;
      ++needed;
    }
    EXPECT_GT(needed, 0) << dynamic.out;

    // A library named but no symbol of it used: linked for nothing.
    const RunResult unused = run("ldd", {"-u", binary});
    EXPECT_EQ(unused.exit_code, 0) << unused.out;
    EXPECT_EQ(unused.out, "");
  }
}

}  // namespace
}  // namespace velmarin::install_testing
