#pragma once
// The process's pseudo-random engines: one per use, each a 32-bit Mersenne
// Twister behind its own lock. Effect instances render on several host
// threads at once and every use is shared by all of them, so a caller takes
// the lock once for all the draws of one step:
//
//   const float timer = random_source(RandomUse::scan_grain).draw(
//       [](RandomSource::Engine& engine) { return std::uniform_real_distribution<float>(0, 1)(engine); });
//
// Each engine is seeded once, on first use, from the system's random device.
// reseed_random_sources() puts every engine into a known state; the test-only
// bundle calls it at load with VELMARIN_TEST_SEED, so a seeded render is
// reproducible. Shipped bundles never call it.
//
// Lock order: a caller's own lock (a curve's) before an engine's; an engine's
// lock is innermost and never held while taking another.

#include <cstdint>
#include <mutex>
#include <random>

namespace velmarin {

enum class RandomUse {
  time_curves,  // the knots and steps of every random time curve
  film_grain,   // the film grain generator's timer
  scan_grain,   // the scan grain's timer
  gate_frames,  // the film gate and perforation strip frames shown
  damage_sprites,  // the film damage sprites picked and their placement records
  damage_count,    // the jittered number of damage sprites of a frame
  damage_order,    // the order of each damage sprite group, drawn once per process
};

class RandomSource {
 public:
  using Engine = std::mt19937;

  explicit RandomSource(Engine::result_type seed) : engine_(seed) {}
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;

  // Runs `draws` with the engine under the lock and returns its result.
  template <class Draws>
  decltype(auto) draw(Draws&& draws) {
    std::scoped_lock guard(lock_);
    return draws(engine_);
  }

  // One draw of the uniform distribution on [0, 1).
  float unit();

  void reseed(Engine::result_type seed);

 private:
  std::mutex lock_;  // guards engine_
  Engine engine_;
};

RandomSource& random_source(RandomUse use);

// Every engine into the state `seed` gives it; uses get distinct streams.
void reseed_random_sources(std::uint32_t seed);

// How many times reseed_random_sources has run. A user that keeps a history
// of its draws (the gate cache: the frame shown last) starts it afresh when
// the count changes, so a reseeded render repeats the draws of the first.
std::uint64_t random_sources_generation();

// The test seed from the VELMARIN_TEST_SEED environment variable (a decimal
// number), when set and readable; reseeds every engine with it. Returns
// whether it did.
bool reseed_random_sources_from_environment();

}  // namespace velmarin
