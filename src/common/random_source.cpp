/*
 * Keeps one random engine per RandomUse, each seeded from the system's random device when
 * sources() is first called. reseed_random_sources replaces those seeds with ones derived from a
 * single number, so a run can be repeated, and then bumps a counter that random_sources_generation
 * reports. Each engine's reseed takes that engine's own lock.
 */
#include "velmarin/common/random_source.h"

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace velmarin {

namespace {

constexpr std::size_t kUses = static_cast<std::size_t>(RandomUse::damage_order) + 1;

RandomSource::Engine::result_type device_seed() {
  try {
    return std::random_device{}();
  } catch (...) {
    // No usable random device: the sequence only has to differ between runs.
    return static_cast<RandomSource::Engine::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count());
  }
}

// The engine of use `index` under the common seed: the index is mixed in so
// that no two uses repeat each other's draws.
RandomSource::Engine::result_type seed_for(std::uint32_t seed, std::size_t index) {
  // Example: seed 7 gives use 0 and use 1 different engine seeds, and the same pair again on every
  // run.
  std::seed_seq sequence{seed, static_cast<std::uint32_t>(index)};
  std::array<std::uint32_t, 1> out{};
  sequence.generate(out.begin(), out.end());
  return out[0];
}

// Counts completed reseeds of the whole set, so callers can tell whether earlier draws came from
// other seeds.
std::atomic<std::uint64_t> reseeds{0};

std::array<RandomSource, kUses>& sources() {
  // A function-local static is built once, on the first call, and C++ makes that initialisation
  // thread-safe.
  static std::array<RandomSource, kUses> all{RandomSource(device_seed()), RandomSource(device_seed()),
                                             RandomSource(device_seed()), RandomSource(device_seed()),
                                             RandomSource(device_seed()), RandomSource(device_seed()),
                                             RandomSource(device_seed())};
  return all;
}

}  // namespace

float RandomSource::unit() {
  return draw([](Engine& engine) { return std::uniform_real_distribution<float>(0.0f, 1.0f)(engine); });
}

void RandomSource::reseed(Engine::result_type seed) {
  std::scoped_lock guard(lock_);
  engine_.seed(seed);
}

RandomSource& random_source(RandomUse use) { return sources()[static_cast<std::size_t>(use)]; }

void reseed_random_sources(std::uint32_t seed) {
  for (std::size_t i = 0; i < kUses; ++i) sources()[i].reseed(seed_for(seed, i));
  reseeds.fetch_add(1);
}

std::uint64_t random_sources_generation() { return reseeds.load(); }

bool reseed_random_sources_from_environment() {
  const char* text = std::getenv("VELMARIN_TEST_SEED");
  if (text == nullptr) return false;
  std::uint32_t seed = 0;
  const char* end = text + std::strlen(text);
  const auto [last, error] = std::from_chars(text, end, seed);
  // Only a plain decimal number that fills the whole variable and fits in 32 bits counts: "42"
  // reseeds, while "42x", "", " 42" and "+42" leave the seeds alone.
  if (error != std::errc{} || last != end || last == text) return false;
  reseed_random_sources(seed);
  return true;
}

}  // namespace velmarin
