#pragma once
// Class versions of the saved state types. A saved document records each
// type's version once, in the first object of that type; preset readers gate
// the keys they read on it. Types not listed here save version 0
// (states::Camera::Exposure, states::ColorHead::Blending, states::TimeCurve).

#include <cstdint>

namespace velmarin::states::class_version {

inline constexpr std::uint32_t state = 7;
inline constexpr std::uint32_t input = 8;
inline constexpr std::uint32_t developer = 2;
inline constexpr std::uint32_t film_profile = 3;
inline constexpr std::uint32_t film_compression = 1;
// Registered, but a profile reference never writes its version.
inline constexpr std::uint32_t clut_file = 3;
inline constexpr std::uint32_t expand = 2;
inline constexpr std::uint32_t split_toning = 2;
inline constexpr std::uint32_t print = 5;
inline constexpr std::uint32_t color_head = 2;
inline constexpr std::uint32_t camera = 2;
inline constexpr std::uint32_t halation = 3;
inline constexpr std::uint32_t bloom = 2;
inline constexpr std::uint32_t grain = 5;
inline constexpr std::uint32_t vignette = 2;
inline constexpr std::uint32_t film_damage = 3;
inline constexpr std::uint32_t film_breath = 2;
inline constexpr std::uint32_t gate_weave = 2;
inline constexpr std::uint32_t overscan = 2;
inline constexpr std::uint32_t false_colors = 3;
inline constexpr std::uint32_t clipping_colors = 1;
inline constexpr std::uint32_t output = 4;
inline constexpr std::uint32_t export_options = 4;
inline constexpr std::uint32_t ca_reduction = 1;
inline constexpr std::uint32_t white_balance = 1;
inline constexpr std::uint32_t cut = 1;
inline constexpr std::uint32_t patch_state = 2;
inline constexpr std::uint32_t transform = 2;
inline constexpr std::uint32_t warp = 1;
inline constexpr std::uint32_t angle = 1;
inline constexpr std::uint32_t crop = 1;
inline constexpr std::uint32_t point = 1;
inline constexpr std::uint32_t position = 1;
inline constexpr std::uint32_t translate = 1;

// Preset items and preset lists of the tools with presets.
inline constexpr std::uint32_t halation_profile_item = 1;
inline constexpr std::uint32_t halation_profile_list = 1;
inline constexpr std::uint32_t bloom_profile_item = 1;
inline constexpr std::uint32_t bloom_profile_list = 1;
inline constexpr std::uint32_t grain_profile_item = 1;
inline constexpr std::uint32_t grain_profile_list = 1;
inline constexpr std::uint32_t film_breath_profile_item = 1;
inline constexpr std::uint32_t film_breath_profile_list = 1;
inline constexpr std::uint32_t gate_weave_profile_item = 1;
inline constexpr std::uint32_t gate_weave_profile_list = 1;
inline constexpr std::uint32_t film_damage_profile_item = 3;
inline constexpr std::uint32_t film_damage_profile_list = 3;

}  // namespace velmarin::states::class_version
