#pragma once
// The feature bits: which tool groups (and which of their controls) a build of
// the plug-in has. A group is made when the feature mask has any of its test
// bits (see tool_groups.h); the default-enabled mask says which switches start
// on. Both masks are registered with the host, so a bit never changes meaning.
//
//   if ((feature_mask & feature::kMonitorColors) != 0) ...

#include <cstdint>

namespace velmarin::ofx {

namespace feature {

inline constexpr std::uint32_t kInput = 0x1;
inline constexpr std::uint32_t kInputSource = 0x2;    // source choice and compensation controls
inline constexpr std::uint32_t kInputDefringe = 0x4;  // defringe controls
inline constexpr std::uint32_t kFilmProfile = 0x8;
inline constexpr std::uint32_t kFilmExpand = 0x10;
inline constexpr std::uint32_t kPrintOptions = 0x20;
inline constexpr std::uint32_t kPrintMedia = 0x40;
inline constexpr std::uint32_t kColorHead = 0x80;
inline constexpr std::uint32_t kGrain = 0x100;
inline constexpr std::uint32_t kHalation = 0x200;
inline constexpr std::uint32_t kHalationBlueCompensation = 0x400;
inline constexpr std::uint32_t kBloom = 0x800;
inline constexpr std::uint32_t kVignette = 0x1000;
inline constexpr std::uint32_t kMonitorColors = 0x2000;
inline constexpr std::uint32_t kFilmBreath = 0x4000;
inline constexpr std::uint32_t kGateWeave = 0x8000;
inline constexpr std::uint32_t kOutput = 0x10000;
inline constexpr std::uint32_t kExport = 0x20000;
inline constexpr std::uint32_t kFilmCompression = 0x40000;
inline constexpr std::uint32_t kDeveloper = 0x80000;
inline constexpr std::uint32_t kFilmDamage = 0x100000;
inline constexpr std::uint32_t kOverscan = 0x200000;
inline constexpr std::uint32_t kBlur = 0x40000000;
inline constexpr std::uint32_t kColorChecker = 0x80000000;

// Film breath runs through the print: it makes the Film Print group and
// includes the print and its colour head.
inline constexpr std::uint32_t kFilmPrintGroup = kPrintOptions | kColorHead | kFilmBreath;

}  // namespace feature

// The monitoring product: the Input group with its source and compensation
// controls, and the Monitor Colors group, shown open.
inline constexpr std::uint32_t kProductFeatureMask = feature::kInput | feature::kInputSource | feature::kMonitorColors;
inline constexpr std::uint32_t kProductDefaultEnabledMask = feature::kMonitorColors;
// Registered with hosts, which keep projects by the parameters these masks give.
static_assert(kProductFeatureMask == 0x2003 && kProductDefaultEnabledMask == 0x2000);

}  // namespace velmarin::ofx
