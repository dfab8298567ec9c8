/*
 * Checks the stream list: which streams StreamInputPlugin offers for each host type and the
 * extra-stream and camera settings, and which transfer function and LUT tables each record
 * carries. It also checks how StreamInput answers out-of-range indices, empty lists, duplicate ids
 * and lookups, that the Cineon print-log space is made once, and that a default-constructed
 * plug-in list follows the process-wide settings.
 */
#include "velmarin/processor/stream_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velmarin/processor/stream_tables.h"
#include "velmarin/states/constants.h"

namespace velmarin::processor {
namespace {

using video::StreamInputPlugin;
using video::StreamListSettings;

// The settings the factory sets for this product.
constexpr StreamListSettings kProductSettings{.host_type = 0, .extra_streams_enabled = true, .camera_stream_enabled = true};

// Collects the ids in list order, so lists can be compared as a whole.
std::vector<std::string> ids(const StreamInput& list) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.get(i).id);
  return out;
}

// Compares the LUT parameters field by field and the table field with ==; `what` names the
// direction in failure messages.
void expect_same_descriptor(const LutDescriptor& actual, const LutDescriptor& expected, const std::string& what) {
  EXPECT_EQ(actual.params.enabled, expected.params.enabled) << what;
  EXPECT_EQ(actual.params.size, expected.params.size) << what;
  EXPECT_EQ(actual.params.channels, expected.params.channels) << what;
  EXPECT_EQ(actual.table, expected.table) << what;
}

// The product list: display names and ids, both in offered order.
TEST(StreamInputPlugin, ProductListHasTheStreamsInOrder) {
  const StreamInputPlugin list(kProductSettings);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.size(); ++i) names.push_back(list.get(i).name);
  EXPECT_EQ(names, (std::vector<std::string>{"Rec.709", "Rec.2020", "Apple Gamma 2.0", "ACEScct (AP1)", "DVR WG/Rec709",
                                              "DVR WG/Intermediate", "Cineon Film Log", "Choose Camera"}));
  EXPECT_EQ(ids(list), (std::vector<std::string>{"rec_709_g22", "rec_2020_g22", "apple_gamma", "aces_cct_ap1",
                                                  "dvr_wg_rec709", "dvr_wg_intermediate", "cineon_log", "camera"}));
}

// settings is written positionally as host_type, extra_streams_enabled, camera_stream_enabled;
// name labels the case in output and in the test name.
struct ListCase {
  const char* name;
  StreamListSettings settings;
  std::vector<std::string> ids;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class StreamListBySettings : public testing::TestWithParam<ListCase> {};

// get(npos) must give the first listed stream, e.g. "aces_linear" for host type 2.
TEST_P(StreamListBySettings, ListsTheOfferedStreamsAndDefaultsToTheFirst) {
  const StreamInputPlugin list(GetParam().settings);
  EXPECT_EQ(ids(list), GetParam().ids);
  EXPECT_EQ(list.get(StreamInput::npos).id, GetParam().ids.front());
}

// The case name becomes the test-name suffix, so each name must be unique and a valid identifier.
// Camera off drops only "camera", extras off keeps the three gamma streams and "camera", and host
// type 1 lists what the product lists.
INSTANTIATE_TEST_SUITE_P(
    Settings, StreamListBySettings,
    testing::Values(
        ListCase{"CameraStreamOff",
                 {0, true, false},
                 {"rec_709_g22", "rec_2020_g22", "apple_gamma", "aces_cct_ap1", "dvr_wg_rec709", "dvr_wg_intermediate",
                  "cineon_log"}},
        ListCase{"ExtraStreamsOff", {0, false, true}, {"rec_709_g22", "rec_2020_g22", "apple_gamma", "camera"}},
        ListCase{"HostTypeOne",
                 {1, true, true},
                 {"rec_709_g22", "rec_2020_g22", "apple_gamma", "aces_cct_ap1", "dvr_wg_rec709", "dvr_wg_intermediate",
                  "cineon_log", "camera"}},
        // Host types 2 and 3 consult neither of the other settings.
        ListCase{"HostTypeTwo", {2, true, true}, {"aces_linear"}},
        ListCase{"HostTypeTwoWithoutExtras", {2, false, false}, {"aces_linear"}},
        ListCase{"HostTypeThree", {3, true, true}, {"aces_cct_ap1"}},
        ListCase{"HostTypeThreeWithoutExtras", {3, false, false}, {"aces_cct_ap1"}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// What each stream of the product list carries.
struct RecordCase {
  // type is VLMR_ColorSpace for every record but "camera", which is VLMR_Camera.
  const char* id;
  std::int32_t type;
  bool expandable;
  bool gamma_curve;                       // template B: the 10/9 gamma curve
  std::optional<StreamTablePair> tables;  // empty: the identity LUT part
  bool inverse_table;                     // the pair's inverse table is used too
};

// Only apple_gamma carries the gamma curve; only the ACES and DVR wide-gamut pairs use their
// inverse table as well.
TEST(StreamInputPlugin, EveryRecordCarriesItsTransferAndTables) {
  const RecordCase cases[] = {
      {"rec_709_g22", VLMR_ColorSpace, true, false, std::nullopt, false},
      {"rec_2020_g22", VLMR_ColorSpace, true, false, std::nullopt, false},
      {"apple_gamma", VLMR_ColorSpace, true, true, std::nullopt, false},
      {"aces_cct_ap1", VLMR_ColorSpace, false, false, StreamTablePair::aces_cct, true},
      {"dvr_wg_rec709", VLMR_ColorSpace, false, false, StreamTablePair::wide_gamut_rec709, true},
      {"dvr_wg_intermediate", VLMR_ColorSpace, false, false, StreamTablePair::wide_gamut_intermediate, true},
      {"cineon_log", VLMR_ColorSpace, false, false, StreamTablePair::cineon_log, false},
      {"camera", VLMR_Camera, true, false, std::nullopt, false},
  };
  const StreamInputPlugin list(kProductSettings);
  // Records without tables must carry the same descriptors as this identity LUT.
  const TransformLut identity = make_identity_transform_lut();
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.id);
    const StreamSpace& s = list.get(list.find_by_id(c.id));
    ASSERT_EQ(s.id, c.id);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.expandable, c.expandable);

    const TransformFunction& f = s.transform_func;
    // Under host type 0 the function is identity exactly when there is no gamma curve, the log
    // part is never on and both matrices stay identity.
    EXPECT_EQ(f.is_identity, !c.gamma_curve);
    EXPECT_EQ(f.cs_params.gamma.enabled, c.gamma_curve ? 1u : 0u);
    EXPECT_EQ(f.cs_params.log.enabled, 0u);
    EXPECT_EQ(f.cs_forward_matrix, math::float4x4::identity());
    EXPECT_EQ(f.cs_inverse_matrix, math::float4x4::identity());
    if (c.gamma_curve) {
      // The gamma curve's parameters: base 10/9, linear-side coefficient and slope 1.
      EXPECT_EQ(f.cs_params.gamma.base, 10.0f / 9.0f);
      EXPECT_EQ(f.cs_params.gamma.lin_side_coeff, 1.0f);
      EXPECT_EQ(f.cs_params.gamma.lin_side_slope, 1.0f);
    }

    // A record is an identity LUT exactly when it has no table pair; both its descriptors then
    // match the identity LUT and the table checks are skipped.
    EXPECT_EQ(s.transform_lut.is_identity, !c.tables.has_value());
    if (!c.tables) {
      expect_same_descriptor(s.transform_lut.forward, identity.forward, "forward");
      expect_same_descriptor(s.transform_lut.inverse, identity.inverse, "inverse");
      continue;
    }
    expect_same_descriptor(s.transform_lut.forward, forward_table(*c.tables), "forward");
    // cineon_log uses only the forward table: its inverse descriptor is all zeros with a null
    // table.
    expect_same_descriptor(s.transform_lut.inverse, c.inverse_table ? inverse_table(*c.tables) : LutDescriptor{{0, 0, 0}, nullptr},
                           "inverse");
  }
}

// Host type 1 turns template-A records (here rec_709_g22, aces_cct_ap1 and camera) into the 10/9
// gamma curve with all-zero matrices, while apple_gamma keeps identity ones.
TEST(StreamInputPlugin, HostTypeOneTurnsTemplateAIntoTheGammaCurveWithZeroMatrices) {
  const StreamInputPlugin list({1, true, true});
  for (const char* id : {"rec_709_g22", "aces_cct_ap1", "camera"}) {
    SCOPED_TRACE(id);
    const TransformFunction& f = list.get(list.find_by_id(id)).transform_func;
    EXPECT_FALSE(f.is_identity);
    EXPECT_EQ(f.cs_params.gamma.enabled, 1u);
    EXPECT_EQ(f.cs_params.gamma.base, 10.0f / 9.0f);
    EXPECT_EQ(f.cs_forward_matrix, math::float4x4{});
    EXPECT_EQ(f.cs_inverse_matrix, math::float4x4{});
  }
  // Template B keeps its identity matrices.
  EXPECT_EQ(list.get(list.find_by_id("apple_gamma")).transform_func.cs_forward_matrix, math::float4x4::identity());
}

// The single-stream lists of host types 2 and 3 default to their one entry, which is not
// expandable and carries the ACEScct tables, even when that entry is "aces_linear".
TEST(StreamInputPlugin, AcesHostListsUseTheAcesTablesAsTheirDefault) {
  for (const int host_type : {2, 3}) {
    const StreamInputPlugin list({host_type, false, false});
    const StreamSpace& d = list.get(StreamInput::npos);
    EXPECT_EQ(d.id, list.get(0).id);
    EXPECT_FALSE(d.expandable);
    expect_same_descriptor(d.transform_lut.forward, forward_table(StreamTablePair::aces_cct), "forward");
    expect_same_descriptor(d.transform_lut.inverse, inverse_table(StreamTablePair::aces_cct), "inverse");
  }
}

// npos, size() and size()+10 all give the list's first record, here the expandable Rec.709 one.
TEST(StreamInput, OutOfRangeIndexGivesTheDefaultRecord) {
  const StreamInputPlugin list(kProductSettings);
  for (const std::size_t index : {StreamInput::npos, list.size(), list.size() + 10}) {
    const StreamSpace& s = list.get(index);
    EXPECT_EQ(s.id, "rec_709_g22");
    EXPECT_EQ(s.name, "Rec.709");
    EXPECT_TRUE(s.expandable);
  }
}

// An empty list answers with a freshly made record, with the Rec.709 id but not expandable and
// identity in both parts, yet find_by_id still reports npos, since that record is not in the list.
TEST(StreamInput, EmptyListAnswersWithTheFreshRecord) {
  const StreamInput list;
  EXPECT_EQ(list.size(), 0u);
  const StreamSpace& s = list.get(0);
  EXPECT_EQ(s.id, "rec_709_g22");
  EXPECT_EQ(s.type, VLMR_ColorSpace);
  EXPECT_FALSE(s.expandable);
  EXPECT_TRUE(s.transform_func.is_identity);
  EXPECT_TRUE(s.transform_lut.is_identity);
  EXPECT_EQ(list.find_by_id("rec_709_g22"), StreamInput::npos);
}

// add refuses a second record with an id already present and returns false; the first record
// stays, so the second's name is never found.
TEST(StreamInput, AddKeepsTheFirstRecordOfAnId) {
  StreamInput list;
  StreamSpace first = StreamInput::make_default_space();
  first.id = "log";
  first.name = "First";
  StreamSpace second = first;
  second.name = "Second";
  EXPECT_TRUE(list.add(first));
  EXPECT_FALSE(list.add(second));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.get(0).name, "First");
  EXPECT_EQ(list.find_by_name("Second"), StreamInput::npos);
}

// find_by_id matches ids only and find_by_name names only, so a name given as an id (or an id as a
// name) gives npos.
TEST(StreamInput, FindersGiveTheIndexOfTheFirstMatch) {
  const StreamInputPlugin list(kProductSettings);
  EXPECT_EQ(list.find_by_id("dvr_wg_intermediate"), 5u);
  EXPECT_EQ(list.find_by_name("Choose Camera"), 7u);
  EXPECT_EQ(list.find_by_name("Cineon Film Log"), 6u);
  EXPECT_EQ(list.find_by_id("Rec.709"), StreamInput::npos);
  EXPECT_EQ(list.find_by_name("rec_709_g22"), StreamInput::npos);
}

// Both calls return the same address, so the space is made once. It shares cineon_log's display
// name but has its own id and, unlike cineon_log, carries the inverse Cineon table too.
TEST(CineonPrintLog, CarriesBothCineonTablesAndIsMadeOnce) {
  const StreamSpace& s = cineon_print_log_space();
  EXPECT_EQ(&s, &cineon_print_log_space());
  EXPECT_EQ(s.id, "cineon_print_log");
  EXPECT_EQ(s.name, "Cineon Film Log");
  EXPECT_EQ(s.type, VLMR_ColorSpace);
  EXPECT_FALSE(s.expandable);
  EXPECT_TRUE(s.transform_func.is_identity);
  EXPECT_FALSE(s.transform_lut.is_identity);
  expect_same_descriptor(s.transform_lut.forward, forward_table(StreamTablePair::cineon_log), "forward");
  expect_same_descriptor(s.transform_lut.inverse, inverse_table(StreamTablePair::cineon_log), "inverse");
}

}  // namespace
}  // namespace velmarin::processor

namespace velmarin::processor::video {
namespace {

// Saves the three process-wide settings, sets them to known values, and checks that a
// default-constructed list matches one built from the same explicit settings, id by id. The saved
// values are then put back so later tests see the settings unchanged.
TEST(StreamInputPlugin, DefaultListFollowsTheProcessWideSettings) {
  const int host_type = get_host_type();
  const bool extra = get_extra_streams_enabled();
  const bool camera = get_camera_stream_enabled();
  set_extra_streams_enabled(true);
  set_camera_stream_enabled(false);
  set_host_type(0);
  const StreamInputPlugin from_settings;
  const StreamInputPlugin explicit_list(StreamListSettings{0, true, false});
  ASSERT_EQ(from_settings.size(), explicit_list.size());
  for (std::size_t i = 0; i < from_settings.size(); ++i) EXPECT_EQ(from_settings.get(i).id, explicit_list.get(i).id);
  set_host_type(host_type);
  set_extra_streams_enabled(extra);
  set_camera_stream_enabled(camera);
}

}  // namespace
}  // namespace velmarin::processor::video
