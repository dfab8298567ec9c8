// Writes the built-in colour-stream tables: four encodings, each with a forward
// table (working values -> stream codes) and an inverse table (stream codes ->
// working values), 65 points per axis, computed in double precision from the
// published curves and primaries and stored as float32.
//
// Usage: velmarin_stream_tables <output file>
//
// The working space is display-referred Rec.709: BT.709 primaries, D65, encoded
// with the BT.709 OETF (negatives on its linear segment).

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "velmarin/processor/stream_tables.h"

namespace {

using velmarin::processor::kForwardDomainMax;
using velmarin::processor::kForwardDomainMin;
using velmarin::processor::kStreamTableChannels;
using velmarin::processor::kStreamTableCount;
using velmarin::processor::kStreamTableEntries;
using velmarin::processor::kStreamTableSize;

using Vec3 = std::array<double, 3>;

struct Matrix3 {
  std::array<Vec3, 3> rows{};

  Vec3 operator*(const Vec3& v) const {
    Vec3 out{};
    for (int r = 0; r < 3; ++r) out[r] = rows[r][0] * v[0] + rows[r][1] * v[1] + rows[r][2] * v[2];
    return out;
  }
  Matrix3 operator*(const Matrix3& other) const {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        out.rows[r][c] = rows[r][0] * other.rows[0][c] + rows[r][1] * other.rows[1][c] + rows[r][2] * other.rows[2][c];
    return out;
  }
};

Matrix3 inverse(const Matrix3& m) {
  const auto& a = m.rows;
  const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  if (det == 0.0) throw std::runtime_error("singular colour matrix");
  Matrix3 out;
  out.rows = {{{c00 / det, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det, (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det},
               {c01 / det, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det, (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det},
               {c02 / det, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det, (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det}}};
  return out;
}

Matrix3 diagonal(const Vec3& d) {
  Matrix3 out;
  for (int i = 0; i < 3; ++i) out.rows[i][i] = d[i];
  return out;
}

struct Chromaticity {
  double x, y;
};

// XYZ of a chromaticity at luminance 1.
Vec3 xyz(Chromaticity c) { return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y}; }

struct Primaries {
  Chromaticity red, green, blue, white;
};

// Linear RGB of `p` to CIE XYZ: the primaries' XYZ columns scaled so that RGB
// (1, 1, 1) is the white point at luminance 1.
Matrix3 rgb_to_xyz(const Primaries& p) {
  const Vec3 r = xyz(p.red), g = xyz(p.green), b = xyz(p.blue);
  const Matrix3 columns{{{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}}};
  const Vec3 scale = inverse(columns) * xyz(p.white);
  return columns * diagonal(scale);
}

// Bradford chromatic adaptation of XYZ from one white to another.
Matrix3 bradford(Chromaticity from, Chromaticity to) {
  const Matrix3 cone{{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}}};
  const Vec3 src = cone * xyz(from), dst = cone * xyz(to);
  return inverse(cone) * diagonal({dst[0] / src[0], dst[1] / src[1], dst[2] / src[2]}) * cone;
}

constexpr Chromaticity kD65{0.3127, 0.3290};
constexpr Chromaticity kAcesWhite{0.32168, 0.33767};
constexpr Primaries kRec709{{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}, kD65};
constexpr Primaries kAp1{{0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}, kAcesWhite};
constexpr Primaries kWideGamut{{0.8000, 0.3130}, {0.1682, 0.9877}, {0.0790, -0.1155}, kD65};

// BT.709 OETF: linear light to code values.
double rec709_oetf(double l) { return l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099; }
double rec709_inverse_oetf(double v) { return v < 4.5 * 0.018 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45); }

// ACEScct, on AP1 linear values.
constexpr double kCctLinBreak = 0.0078125;
constexpr double kCctSlope = 10.5402377416545;
constexpr double kCctOffset = 0.0729055341958355;
double aces_cct_encode(double l) {
  return l <= kCctLinBreak ? kCctSlope * l + kCctOffset : (std::log2(l) + 9.72) / 17.52;
}
double aces_cct_decode(double c) {
  return c <= kCctSlope * kCctLinBreak + kCctOffset ? (c - kCctOffset) / kCctSlope : std::exp2(c * 17.52 - 9.72);
}

// The wide-gamut intermediate log curve.
constexpr double kIntA = 0.0075, kIntB = 7.0, kIntC = 0.07329248, kIntM = 10.44426855;
constexpr double kIntLinCut = 0.00262409, kIntLogCut = 0.02740668;
double intermediate_encode(double l) { return l <= kIntLinCut ? l * kIntM : (std::log2(l + kIntA) + kIntB) * kIntC; }
double intermediate_decode(double c) { return c <= kIntLogCut ? c / kIntM : std::exp2(c / kIntC - kIntB) - kIntA; }

// Cineon printing density: black code 95, white 685, 0.002 density per code,
// negative gamma 0.6, codes normalised by 1023. Linear 0 sits at code 95.
constexpr double kCineonBlack = 95.0, kCineonWhite = 685.0, kCineonDensity = 0.002, kCineonGamma = 0.6;
constexpr double kCineonStep = kCineonDensity / kCineonGamma;  // log10 units per code
const double kCineonBlackOffset = std::pow(10.0, (kCineonBlack - kCineonWhite) * kCineonStep);
double cineon_encode(double l) {
  const double x = l * (1.0 - kCineonBlackOffset) + kCineonBlackOffset;
  if (!(x > 0.0)) throw std::domain_error("Cineon encoding below its black offset");
  return (kCineonWhite + std::log10(x) / kCineonStep) / 1023.0;
}
double cineon_decode(double c) {
  return (std::pow(10.0, (c * 1023.0 - kCineonWhite) * kCineonStep) - kCineonBlackOffset) / (1.0 - kCineonBlackOffset);
}

struct Encoding {
  const char* name;
  double (*encode)(double);  // stream linear -> stream code
  double (*decode)(double);  // stream code -> stream linear
  Matrix3 to_rec709;         // stream linear RGB -> Rec.709 linear RGB
};

// In table-pair order.
std::array<Encoding, velmarin::processor::kStreamTablePairCount> encodings() {
  const Matrix3 xyz_to_rec709 = inverse(rgb_to_xyz(kRec709));
  const Matrix3 ap1_to_rec709 = xyz_to_rec709 * bradford(kAcesWhite, kD65) * rgb_to_xyz(kAp1);
  const Matrix3 wide_gamut_to_rec709 = xyz_to_rec709 * rgb_to_xyz(kWideGamut);
  const Matrix3 identity = diagonal({1.0, 1.0, 1.0});
  return {{
      {"ACEScct (AP1)", aces_cct_encode, aces_cct_decode, ap1_to_rec709},
      {"DVR WG/Rec709", rec709_oetf, rec709_inverse_oetf, wide_gamut_to_rec709},
      {"DVR WG/Intermediate", intermediate_encode, intermediate_decode, wide_gamut_to_rec709},
      {"Cineon Film Log", cineon_encode, cineon_decode, identity},
  }};
}

using Table = std::vector<float>;

// Fills a table by node: `node` gives the value of lattice index k (0..64) on
// each axis, `transform` maps a node's RGB to the table's RGB. Alpha is 1.
template <typename Node, typename Transform>
Table make_table(Node node, Transform transform) {
  Table table(kStreamTableEntries * kStreamTableChannels);
  std::size_t i = 0;
  for (std::size_t b = 0; b < kStreamTableSize; ++b)
    for (std::size_t g = 0; g < kStreamTableSize; ++g)
      for (std::size_t r = 0; r < kStreamTableSize; ++r) {
        const Vec3 out = transform(Vec3{node(r), node(g), node(b)});
        for (const double v : out) {
          if (!std::isfinite(v)) throw std::runtime_error("a table value is not finite");
          table[i++] = static_cast<float>(v);
        }
        table[i++] = 1.0f;
      }
  return table;
}

Vec3 per_channel(double (*f)(double), const Vec3& v) { return {f(v[0]), f(v[1]), f(v[2])}; }

// Working values -> stream codes, on the forward domain.
Table make_forward_table(const Encoding& e) {
  const Matrix3 from_rec709 = inverse(e.to_rec709);
  const auto node = [](std::size_t k) {
    return kForwardDomainMin + (kForwardDomainMax - kForwardDomainMin) * static_cast<double>(k) / (kStreamTableSize - 1);
  };
  return make_table(node, [&](const Vec3& working) {
    return per_channel(e.encode, from_rec709 * per_channel(rec709_inverse_oetf, working));
  });
}

// Stream codes k / 64 -> working values.
Table make_inverse_table(const Encoding& e) {
  const auto node = [](std::size_t k) { return static_cast<double>(k) / (kStreamTableSize - 1); };
  return make_table(node, [&](const Vec3& code) {
    return per_channel(rec709_oetf, e.to_rec709 * per_channel(e.decode, code));
  });
}

void write_tables(const std::filesystem::path& path) {
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + partial.string());
    for (const Encoding& e : encodings()) {
      for (const Table& table : {make_forward_table(e), make_inverse_table(e)}) {
        const std::uint64_t header[2] = {kStreamTableSize, kStreamTableChannels};
        out.write(reinterpret_cast<const char*>(header), sizeof(header));
        out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size() * sizeof(float)));
      }
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  // Only a complete file takes the final name, so a failed run leaves no table
  // that the build could take as up to date.
  std::filesystem::rename(partial, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  try {
    write_tables(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stream tables: %s\n", e.what());
    return 1;
  }
  return 0;
}
