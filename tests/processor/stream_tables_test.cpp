// The built-in stream tables against the published curves and matrices, as
// OpenColorIO computes them, and through the stream transform's own path.

#include "velmarin/processor/stream_tables.h"

#include <gtest/gtest.h>

#include <OpenColorIO/OpenColorIO.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "stream_transform_reference.h"

namespace OCIO = OCIO_NAMESPACE;

namespace velmarin::processor {
namespace {

using Pixels = std::vector<float>;  // RGB triplets

constexpr unsigned kNodes = kStreamTableSize;

OCIO::ConstCPUProcessorRcPtr cpu_processor(const OCIO::ConstTransformRcPtr& transform,
                                           OCIO::TransformDirection direction) {
  static const OCIO::ConstConfigRcPtr config = OCIO::Config::CreateRaw();
  return config->getProcessor(transform, direction)->getOptimizedCPUProcessor(OCIO::OPTIMIZATION_NONE);
}

void apply(const OCIO::ConstTransformRcPtr& transform, OCIO::TransformDirection direction, Pixels& pixels) {
  OCIO::PackedImageDesc image(pixels.data(), static_cast<long>(pixels.size() / 3), 1, 3);
  cpu_processor(transform, direction)->apply(image);
}

OCIO::TransformRcPtr builtin(const char* style) {
  auto t = OCIO::BuiltinTransform::Create();
  t->setStyle(style);
  return t;
}

OCIO::TransformRcPtr matrix(const double (&m)[9]) {
  const double m44[16] = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0, m[6], m[7], m[8], 0, 0, 0, 0, 1};
  auto t = OCIO::MatrixTransform::Create();
  t->setMatrix(m44);
  return t;
}

// The BT.709 OETF as published: 4.5 L below L = 0.018, 1.099 L^0.45 - 0.099
// above. The power segment is OpenColorIO's ExponentWithLinearTransform; its
// own linear toe is not used, because OpenColorIO makes it meet the power
// segment at code 0.081 with slope 4.5138 rather than the published 4.5.
struct Rec709Curve {
  static OCIO::TransformRcPtr power_segment() {
    auto t = OCIO::ExponentWithLinearTransform::Create();
    const double gamma[4] = {1 / 0.45, 1 / 0.45, 1 / 0.45, 1};
    const double offset[4] = {0.099, 0.099, 0.099, 0};
    t->setGamma(gamma);
    t->setOffset(offset);
    return t;
  }
  // Linear light -> code.
  static void encode(Pixels& pixels) {
    Pixels power = pixels;
    apply(power_segment(), OCIO::TRANSFORM_DIR_INVERSE, power);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = pixels[i] < 0.018f ? 4.5f * pixels[i] : power[i];
  }
  // Code -> linear light.
  static void decode(Pixels& pixels) {
    Pixels power = pixels;
    apply(power_segment(), OCIO::TRANSFORM_DIR_FORWARD, power);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = pixels[i] < 0.081f ? pixels[i] / 4.5f : power[i];
  }
};

// Each returns a transform whose forward direction maps stream codes to the
// stream's linear values.
OCIO::TransformRcPtr aces_cct_curve() { return builtin("CURVE - ACEScct-LOG_to_LINEAR"); }

OCIO::TransformRcPtr intermediate_curve() {
  const double lin_side_break[3] = {0.00262409, 0.00262409, 0.00262409};
  auto t = OCIO::LogCameraTransform::Create(lin_side_break);
  const double c = 0.07329248, b = 7.0, a = 0.0075, m = 10.44426855;
  t->setBase(2.0);
  t->setLogSideSlopeValue({c, c, c});
  t->setLogSideOffsetValue({b * c, b * c, b * c});
  t->setLinSideSlopeValue({1.0, 1.0, 1.0});
  t->setLinSideOffsetValue({a, a, a});
  t->setLinearSlopeValue({m, m, m});
  t->setDirection(OCIO::TRANSFORM_DIR_INVERSE);
  return t;
}

OCIO::TransformRcPtr cineon_curve() {
  const double black_offset = std::pow(10.0, (95.0 - 685.0) * 0.002 / 0.6);
  const double log_slope = 0.6 / 0.002 / 1023.0, log_offset = 685.0 / 1023.0;
  auto t = OCIO::LogAffineTransform::Create();
  t->setBase(10.0);
  t->setLogSideSlopeValue({log_slope, log_slope, log_slope});
  t->setLogSideOffsetValue({log_offset, log_offset, log_offset});
  t->setLinSideSlopeValue({1.0 - black_offset, 1.0 - black_offset, 1.0 - black_offset});
  t->setLinSideOffsetValue({black_offset, black_offset, black_offset});
  t->setDirection(OCIO::TRANSFORM_DIR_INVERSE);
  return t;
}

// Linear values of each stream's primaries -> linear Rec.709.
OCIO::TransformRcPtr ap1_to_rec709() { return builtin("UTILITY - ACES-AP1_to_LINEAR-REC709_BFD"); }

OCIO::TransformRcPtr wide_gamut_to_rec709() {
  // The published RGB-to-XYZ matrix of the wide-gamut primaries (D65 white);
  // then XYZ to Rec.709 through AP1, whose two D60/D65 adaptations cancel.
  const double to_xyz[9] = {0.70062239, 0.14877482, 0.10105872,  0.27411851, 0.87363190,
                            -0.14775041, -0.09896291, -0.13789533, 1.32591599};
  auto xyz_to_ap1 = builtin("UTILITY - ACES-AP1_to_CIE-XYZ-D65_BFD");
  xyz_to_ap1->setDirection(OCIO::TRANSFORM_DIR_INVERSE);
  auto group = OCIO::GroupTransform::Create();
  group->appendTransform(matrix(to_xyz));
  group->appendTransform(xyz_to_ap1);
  group->appendTransform(ap1_to_rec709());
  return group;
}

struct Encoding {
  const char* name;
  StreamTablePair pair;
  OCIO::TransformRcPtr (*curve)();      // empty: the BT.709 curve
  OCIO::TransformRcPtr (*to_rec709)();  // empty: Rec.709 primaries
  double grey_code;                     // published code of 18% grey; 0 when none
};

void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

const Encoding kEncodings[] = {
    {"AcesCct", StreamTablePair::aces_cct, aces_cct_curve, ap1_to_rec709, 0.4135884},
    {"WideGamutRec709", StreamTablePair::wide_gamut_rec709, nullptr, wide_gamut_to_rec709, 0.0},
    {"WideGamutIntermediate", StreamTablePair::wide_gamut_intermediate, intermediate_curve, wide_gamut_to_rec709,
     0.3360433},
    {"CineonLog", StreamTablePair::cineon_log, cineon_curve, nullptr, 0.4573196},
};

// Stream codes -> linear Rec.709. `mixed`, when given, receives the stream's
// linear values that the primaries matrix combines.
void decode_stream(const Encoding& e, Pixels& pixels, Pixels* mixed = nullptr) {
  if (e.curve) apply(e.curve(), OCIO::TRANSFORM_DIR_FORWARD, pixels);
  else Rec709Curve::decode(pixels);
  if (mixed) *mixed = pixels;
  if (e.to_rec709) apply(e.to_rec709(), OCIO::TRANSFORM_DIR_FORWARD, pixels);
}

// Linear Rec.709 -> stream codes.
void encode_stream(const Encoding& e, Pixels& pixels) {
  if (e.to_rec709) apply(e.to_rec709(), OCIO::TRANSFORM_DIR_INVERSE, pixels);
  if (e.curve) apply(e.curve(), OCIO::TRANSFORM_DIR_INVERSE, pixels);
  else Rec709Curve::encode(pixels);
}

// The RGB of every lattice node, red fastest, with `node` the value of index k.
template <typename Node>
Pixels lattice(Node node) {
  Pixels pixels;
  pixels.reserve(kStreamTableEntries * 3);
  for (unsigned b = 0; b < kNodes; ++b)
    for (unsigned g = 0; g < kNodes; ++g)
      for (unsigned r = 0; r < kNodes; ++r) pixels.insert(pixels.end(), {node(r), node(g), node(b)});
  return pixels;
}

float code_node(unsigned k) { return static_cast<float>(k / 64.0); }
float working_node(unsigned k) {
  return static_cast<float>(kForwardDomainMin + (kForwardDomainMax - kForwardDomainMin) * k / 64.0);
}

struct Mismatch {
  double error = 0.0;
  std::size_t entry = 0;
};

// Largest difference between a table's RGB and the expected RGB triplets, in
// units of the node's scale: OpenColorIO computes in single precision, so its
// rounding grows with the magnitude of the values it outputs and of the linear
// values its matrices combine (`mixed`, optional). Where a matrix nearly
// cancels linear values of a few hundred (stream codes near 1) a 1e-5 absolute
// difference is below what a single-precision reference can resolve.
Mismatch largest_difference(const LutDescriptor& table, const Pixels& expected, const Pixels* mixed = nullptr) {
  Mismatch worst;
  for (std::size_t i = 0; i < kStreamTableEntries; ++i) {
    double scale = 1.0;
    for (int c = 0; c < 3; ++c) {
      scale = std::max(scale, std::abs(double{expected[i * 3 + c]}));
      if (mixed) scale = std::max(scale, std::abs(double{(*mixed)[i * 3 + c]}));
    }
    for (int c = 0; c < 3; ++c) {
      const double error = std::abs(double{table.table[i * 4 + c]} - expected[i * 3 + c]) / scale;
      if (!(error <= worst.error)) worst = {error, i};
    }
  }
  return worst;
}

constexpr double kTableTolerance = 1e-5;

class StreamTableValues : public testing::TestWithParam<Encoding> {};

TEST_P(StreamTableValues, InverseTableMapsCodesToWorkingValuesAsPublished) {
  const Encoding& e = GetParam();
  Pixels expected = lattice(code_node);
  Pixels mixed;
  decode_stream(e, expected, &mixed);
  Rec709Curve::encode(expected);
  const Mismatch worst = largest_difference(inverse_table(e.pair), expected, &mixed);
  EXPECT_LE(worst.error, kTableTolerance) << "entry " << worst.entry;
}

TEST_P(StreamTableValues, ForwardTableMapsWorkingValuesToCodesAsPublished) {
  const Encoding& e = GetParam();
  Pixels expected = lattice(working_node);
  Rec709Curve::decode(expected);
  encode_stream(e, expected);
  const Mismatch worst = largest_difference(forward_table(e.pair), expected);
  EXPECT_LE(worst.error, kTableTolerance) << "entry " << worst.entry;
}

StreamSpace space_with_tables(StreamTablePair pair) {
  StreamSpace space;
  space.transform_lut = make_table_transform_lut(pair);
  return space;
}

// Stream -> working -> stream stays within 0.005 code values wherever the
// working values lie inside the forward tables' domain.
TEST_P(StreamTableValues, RoundTripThroughBothTablesKeepsTheCode) {
  const Encoding& e = GetParam();
  const StreamSpace space = space_with_tables(e.pair);
  constexpr int kSteps = 48;
  double worst = 0.0;
  std::size_t checked = 0;
  for (int b = 0; b < kSteps; ++b)
    for (int g = 0; g < kSteps; ++g)
      for (int r = 0; r < kSteps; ++r) {
        const reference::Color code = {(r + 0.5) / kSteps, (g + 0.5) / kSteps, (b + 0.5) / kSteps, 1.0};
        const auto working = reference::stream_transform(space, reference::kInverse, 1.0, code);
        bool representable = true;
        for (int c = 0; c < 3; ++c)
          representable = representable && working[c] >= kForwardDomainMin && working[c] <= kForwardDomainMax;
        if (!representable) continue;
        const auto back = reference::stream_transform(space, reference::kForward, 1.0, working);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(back[c] - code[c]));
        ++checked;
      }
  EXPECT_GT(checked, 1000u);
  EXPECT_LE(worst, 0.005);
  RecordProperty("largest_round_trip_error", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, StreamTableValues, testing::ValuesIn(kEncodings),
                         [](const testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

TEST(StreamTables, GreyCodesAreEighteenPercentGrey) {
  const double working_grey = 1.099 * std::pow(0.18, 0.45) - 0.099;
  for (const Encoding& e : kEncodings) {
    if (e.grey_code == 0.0) continue;
    SCOPED_TRACE(e.name);
    const float grey = static_cast<float>(e.grey_code);
    Pixels pixel = {grey, grey, grey};
    decode_stream(e, pixel);
    for (const float v : pixel) EXPECT_NEAR(v, 0.18, 1e-6);

    // Through the tables, between lattice nodes: the inverse tables interpolate
    // a curve-matrix-curve chain, which costs up to about 1e-3 in working values.
    const StreamSpace space = space_with_tables(e.pair);
    const auto working =
        reference::stream_transform(space, reference::kInverse, 1.0, {e.grey_code, e.grey_code, e.grey_code, 1.0});
    const auto code =
        reference::stream_transform(space, reference::kForward, 1.0, {working_grey, working_grey, working_grey, 1.0});
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(working[c], working_grey, 1.5e-3);
      EXPECT_NEAR(code[c], e.grey_code, 5e-4);
    }
  }
}

TEST(StreamTables, EveryTableHasTheEmbeddedLayoutAndItsDescriptor) {
  const auto tables = stream_table_data();
  const auto& descriptors = stream_table_descriptors();
  for (std::size_t i = 0; i < kStreamTableCount; ++i) {
    EXPECT_EQ(tables[i].size, kStreamTableSize) << "table " << i;
    EXPECT_EQ(tables[i].channels, kStreamTableChannels) << "table " << i;
    EXPECT_EQ(descriptors[i].params.enabled, 1u);
    EXPECT_EQ(descriptors[i].params.size, tables[i].size);
    EXPECT_EQ(descriptors[i].params.channels, tables[i].channels);
    EXPECT_EQ(descriptors[i].table, tables[i].values);
  }
}

}  // namespace
}  // namespace velmarin::processor
