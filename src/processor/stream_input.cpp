/*
 * Builds the list of input stream spaces offered to the user and looks spaces up in it.
 * StreamInput keeps spaces_ with unique ids plus a default returned for indexes out of range. The
 * plugin fills the list from kFullList, filtered by the host's settings, or from a single row for
 * host types 2 and 3. Each row becomes a StreamSpace through make_transfer and make_lut.
 * cineon_print_log_space provides the fixed print-decoding space.
 */
#include "velmarin/processor/stream_input.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "velmarin/processor/stream_tables.h"
#include "velmarin/states/constants.h"

namespace velmarin::processor {

const StreamSpace& StreamInput::get(std::size_t index) const {
  // An index out of range returns the default space instead of failing.
  return index < spaces_.size() ? spaces_[index] : default_space_;
}

std::size_t StreamInput::find_by_id(std::string_view id) const {
  const auto it = std::ranges::find(spaces_, id, &StreamSpace::id);
  // The first space with that id wins; an unknown id gives npos.
  return it == spaces_.end() ? npos : static_cast<std::size_t>(it - spaces_.begin());
}

std::size_t StreamInput::find_by_name(std::string_view name) const {
  const auto it = std::ranges::find(spaces_, name, &StreamSpace::name);
  return it == spaces_.end() ? npos : static_cast<std::size_t>(it - spaces_.begin());
}

bool StreamInput::add(const StreamSpace& space) {
  // Duplicate ids are refused and the first space kept, so find_by_id stays unambiguous.
  if (find_by_id(space.id) != npos) return false;
  spaces_.push_back(space);
  return true;
}

namespace {

// The gamma curve x^(10/9) (inverse x^0.9) with a plain linear part below 0.
TransformFunction gamma_transfer(const math::float4x4& matrix) {
  // The same matrix is used for both directions.
  TransformFunction f;
  f.is_identity = false;
  f.cs_forward_matrix = matrix;
  f.cs_inverse_matrix = matrix;
  f.cs_params.gamma = {.enabled = 1,
                       .base = 10.0f / 9.0f,
                       .lin_side_break = 0.0f,
                       .lin_side_coeff = 1.0f,
                       .lin_side_offset = 0.0f,
                       .lin_side_slope = 1.0f,
                       .gamma_side_break = 0.0f};
  return f;
}

// The two transfer-function templates of the list. Template A is the identity
// except for host type 1, where it is the gamma curve (with zero matrices,
// which the stream kernel does not apply); template B is always the gamma curve.
enum class Transfer { template_a, template_b };

TransformFunction make_transfer(Transfer transfer, int host_type) {
  if (transfer == Transfer::template_b) return gamma_transfer(math::float4x4::identity());
  return host_type == 1 ? gamma_transfer(math::float4x4{}) : TransformFunction{};
}

enum class Lut {
  identity,      // no tables
  pair,          // both tables of the pair
  forward_only,  // the forward table; the inverse descriptor is all zeros
};

enum class Offered { always, extra_streams, camera_stream };

struct StreamRow {
  const char* id;
  const char* name;
  std::int32_t type;
  bool expandable;
  Transfer transfer;
  Lut lut;
  StreamTablePair pair;  // read unless `lut` is identity
  Offered offered;
};

// The full list, in the order the user sees it.
constexpr StreamRow kFullList[] = {
    {"rec_709_g22", "Rec.709", VLMR_ColorSpace, true, Transfer::template_a, Lut::identity, {}, Offered::always},
    {"rec_2020_g22", "Rec.2020", VLMR_ColorSpace, true, Transfer::template_a, Lut::identity, {}, Offered::always},
    {"apple_gamma", "Apple Gamma 2.0", VLMR_ColorSpace, true, Transfer::template_b, Lut::identity, {}, Offered::always},
    {"aces_cct_ap1", "ACEScct (AP1)", VLMR_ColorSpace, false, Transfer::template_a, Lut::pair, StreamTablePair::aces_cct,
     Offered::extra_streams},
    {"dvr_wg_rec709", "DVR WG/Rec709", VLMR_ColorSpace, false, Transfer::template_a, Lut::pair,
     StreamTablePair::wide_gamut_rec709, Offered::extra_streams},
    {"dvr_wg_intermediate", "DVR WG/Intermediate", VLMR_ColorSpace, false, Transfer::template_a, Lut::pair,
     StreamTablePair::wide_gamut_intermediate, Offered::extra_streams},
    {"cineon_log", "Cineon Film Log", VLMR_ColorSpace, false, Transfer::template_a, Lut::forward_only,
     StreamTablePair::cineon_log, Offered::extra_streams},
    {"camera", "Choose Camera", VLMR_Camera, true, Transfer::template_a, Lut::identity, {}, Offered::camera_stream},
};

// Hosts of type 2 and 3 get a single-stream list.
constexpr StreamRow kAcesLinearOnly = {"aces_linear", "ACES/linear", VLMR_ColorSpace, false, Transfer::template_a,
                                       Lut::pair, StreamTablePair::aces_cct, Offered::always};
// Row 3 is the ACEScct row. Its Offered::extra_streams is not checked when it stands alone,
// because single_stream bypasses is_offered.
constexpr StreamRow kAcesCctOnly = kFullList[3];

// Host type 3 gets ACEScct and type 2 gets ACES/linear, which reads the same table pair under
// another id and name. Every other host type gets the filtered full list.
std::optional<StreamRow> single_stream(int host_type) {
  if (host_type == 3) return kAcesCctOnly;
  if (host_type == 2) return kAcesLinearOnly;
  return std::nullopt;
}

TransformLut make_lut(const StreamRow& row) {
  switch (row.lut) {
    case Lut::identity:
      return make_identity_transform_lut();
    case Lut::pair:
      return make_table_transform_lut(row.pair);
    case Lut::forward_only: {
      TransformLut lut = make_table_transform_lut(row.pair);
      // Only the forward table is kept; the inverse is an empty descriptor with no data.
      lut.inverse = {{0, 0, 0}, nullptr};
      return lut;
    }
  }
  return make_identity_transform_lut();
}

// Fields the row does not set keep the defaults of StreamSpace.
StreamSpace make_space(const StreamRow& row, int host_type) {
  StreamSpace space;
  space.type = row.type;
  space.expandable = row.expandable;
  space.transform_func = make_transfer(row.transfer, host_type);
  space.transform_lut = make_lut(row);
  space.id = row.id;
  space.name = row.name;
  return space;
}

bool is_offered(Offered offered, const video::StreamListSettings& settings) {
  switch (offered) {
    case Offered::always:
      return true;
    case Offered::extra_streams:
      return settings.extra_streams_enabled;
    case Offered::camera_stream:
      return settings.camera_stream_enabled;
  }
  return false;
}

}  // namespace

namespace video {

StreamListSettings current_stream_list_settings() {
  return {get_host_type(), get_extra_streams_enabled(), get_camera_stream_enabled()};
}

StreamInputPlugin::StreamInputPlugin() : StreamInputPlugin(current_stream_list_settings()) {}

// Both branches add at least one space, because the full list begins with three rows offered
// always, so the front() taken at the end never meets an empty list.
StreamInputPlugin::StreamInputPlugin(const StreamListSettings& settings) {
  if (const auto row = single_stream(settings.host_type)) {
    add(make_space(*row, settings.host_type));
  } else {
    // For example, host type 0 with extra streams off and the camera stream on gives Rec.709,
    // Rec.2020, Apple Gamma 2.0 and Choose Camera, in that order.
    for (const StreamRow& r : kFullList)
      if (is_offered(r.offered, settings)) add(make_space(r, settings.host_type));
  }
  // The first stream is the default: Rec.709 for the full list.
  default_space_ = spaces_.front();
}

}  // namespace video

const StreamSpace& cineon_print_log_space() {
  // The space is built once, on the first call. Its type, expandability and transfer function keep
  // their defaults, and only the Cineon table pair is set.
  static const StreamSpace space = [] {
    StreamSpace s;
    s.transform_lut = make_table_transform_lut(StreamTablePair::cineon_log);
    s.id = "cineon_print_log";
    s.name = "Cineon Film Log";
    return s;
  }();
  return space;
}

}  // namespace velmarin::processor
