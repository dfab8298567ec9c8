/*
 * Checks that applying host settings by name always switches extra streams on, sets the
 * false-colour overlay type to 1000 and the host type to 0. It turns the camera stream off only
 * when the name, lower-cased and cut or NUL-padded to fourteen characters, equals
 * "davinciresolve". Each case first sets those three settings away from what it expects, so a pass
 * shows that the call wrote them.
 */
#include "velmarin/ofx/host_settings.h"

#include <gtest/gtest.h>

#include "velmarin/states/constants.h"

namespace velmarin::ofx {
namespace {

TEST(HostSettings, OnlyTheFirstFourteenLowerCasedCharactersDecideTheCameraStream) {
  struct Case {
    const char* host_name;
    bool camera_stream;
  };
  const Case cases[] = {
      {"DaVinciResolve", false},
      {"davinciresolve", false},
      {"DaVinciResolveLite", false},      // characters past the fourteenth do not count
      {"DaVinci Resolve", true},          // differs within the fourteen
      {"DaVinciResolv", true},            // shorter names are padded with NULs
      {"velmarin.ofx-host", true},
      {"", true},
  };
  for (const Case& c : cases) {
    set_camera_stream_enabled(true);
    set_extra_streams_enabled(false);
    set_false_colors_overlay_type(0);
    set_host_type(5);
    apply_host_settings(c.host_name);
    EXPECT_EQ(get_camera_stream_enabled(), c.camera_stream) << c.host_name;
    EXPECT_TRUE(get_extra_streams_enabled()) << c.host_name;
    EXPECT_EQ(get_false_colors_overlay_type(), 1000) << c.host_name;
    EXPECT_EQ(get_host_type(), 0) << c.host_name;
  }
  // The settings are process-wide, so the camera stream is left on for the tests that follow.
  set_camera_stream_enabled(true);
}

TEST(HostSettings, ACameraStreamSwitchedOffStaysOffForOtherHosts) {
  set_camera_stream_enabled(false);
  apply_host_settings("Grading Host");
  EXPECT_FALSE(get_camera_stream_enabled());
  set_camera_stream_enabled(true);
}

TEST(HostSettings, NormalisedNamesAreFourteenCharacters) {
  EXPECT_EQ(normalize_host_name("DaVinciResolveStudio"), "davinciresolve");
  // A short name is padded to fourteen characters with NULs: "Nuke" becomes four letters and ten
  // zero bytes, so it is built with an explicit length.
  EXPECT_EQ(normalize_host_name("Nuke"), std::string("nuke\0\0\0\0\0\0\0\0\0\0", 14));
}

}  // namespace
}  // namespace velmarin::ofx
