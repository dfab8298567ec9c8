// Draws the built-in gate frames, perforation strips and damage sprites and
// writes them for embedding: one blob per distinct set (its PNG files one
// after the other), an assembler include that embeds every blob, and a header
// with each frame's offset and length and each catalogue set's frames.
//
// Usage: velmarin_film_images [--threads N] [--only SET] <output folder>
//
// Frames are drawn on N threads (default: all cores); each frame is seeded by
// its format, layer and index alone, so any thread count writes the same
// bytes. --only writes just that set's blob (for tests), nothing else.
//
// Sets with the same content are drawn once: the Academy 35mm gate shapes are
// the Standard 16mm ones (same image size and window), the three 16mm formats
// share their strips, and the 4096 x 2254 formats share one empty gate.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "film_images.h"

namespace film_images {
namespace {

// Layer slots of a format, in catalogue order.
constexpr int kLayers = 6;
// The empty-gate slot; its set holds a single frame, while every other slot's set holds
// kFramesPerSet frames.
constexpr int kEmptyLayer = 3;
constexpr int kStripLayer = 4;  // mode 0; mode 1 is the next slot
constexpr int kFramesPerSet = 10;

// One distinct image set. make_plan sizes frames with empty Bytes and run fills them in place.
// name is the --only key and the stem of both the .bin file and the embed symbol.
struct Set {
  std::string name;
  std::vector<Bytes> frames;
};

struct Plan {
  // gate and damage store indices into this vector, so several catalogue cells can point at one
  // set.
  std::vector<Set> sets;
  // Distinct set of each catalogue layer, and of each damage type.
  int gate[kFormats][kLayers];
  int damage[kDamageTypes];
};

// The format whose artwork a catalogue layer shows.
int source_format(int format, int layer) {
  // Shape layers: format 4 shows format 1's artwork.
  if (layer < kEmptyLayer) return format == 4 ? 1 : format;
  // Empty slot: formats 1, 3 and 4 show format 0's.
  if (layer == kEmptyLayer) return format == 1 || format == 3 || format == 4 ? 0 : format;
  // Both strip slots: formats 2 and 3 show format 1's.
  return format == 2 || format == 3 ? 1 : format;
}

Plan make_plan() {
  Plan plan{};
  // drawn maps (source format, layer) to a set index. The first cell with a given pair creates the
  // set and later cells reuse it; for example, format 4 layer 0 has source 1 and gets gates_1_0,
  // made for format 1.
  std::map<std::pair<int, int>, int> drawn;
  for (int format = 0; format < kFormats; ++format)
    for (int layer = 0; layer < kLayers; ++layer) {
      const std::pair<int, int> source{source_format(format, layer), layer};
      auto it = drawn.find(source);
      if (it == drawn.end()) {
        // The empty slot gets one frame and every other layer gets kFramesPerSet.
        const int count = layer == kEmptyLayer ? 1 : kFramesPerSet;
        plan.sets.push_back({"gates_" + std::to_string(source.first) + "_" + std::to_string(layer),
                             std::vector<Bytes>(static_cast<std::size_t>(count))});
        it = drawn.emplace(source, static_cast<int>(plan.sets.size()) - 1).first;
      }
      plan.gate[format][layer] = it->second;
    }
  const char* names[kDamageTypes] = {"dust", "hairs", "scratches"};
  // Damage sets are never shared and come after every gate set in plan.sets.
  for (int type = 0; type < kDamageTypes; ++type) {
    plan.sets.push_back({names[type], std::vector<Bytes>(static_cast<std::size_t>(sprite_count(type)))});
    plan.damage[type] = static_cast<int>(plan.sets.size()) - 1;
  }
  return plan;
}

// One drawing task. A kStrips job draws frame c of both strip modes at once, and a kSprite job has
// layer 0.
struct Job {
  enum Kind { kShape, kEmpty, kStrips, kSprite } kind;
  int a, b, c;  // format/type, layer, index
  double cost;  // rough pixel count, so the largest start first
};

// Fills the frames of every wanted set and one pixel hash per drawn sprite, then throws the stored
// message if any job failed.
void run(Plan& plan, const std::string& only, unsigned threads, std::vector<std::uint64_t>& sprite_hashes) {
  const auto wanted = [&](int set) { return only.empty() || plan.sets[static_cast<std::size_t>(set)].name == only; };
  std::vector<Job> jobs;
  std::set<int> seen;
  for (int format = 0; format < kFormats; ++format)
    for (int layer = 0; layer < kLayers; ++layer) {
      const int set = plan.gate[format][layer];
      // seen schedules each set once, however many cells share it. A mode-0 strip cell is also
      // scheduled when only its mode-1 partner is wanted, because one strip job draws both.
      if (!seen.insert(set).second || (!wanted(set) && !(layer == kStripLayer && wanted(plan.gate[format][layer + 1]))))
        continue;
      const int source = source_format(format, layer);
      if (layer < kEmptyLayer) {
        const FrameSize size = gate_size(source);
        for (int i = 0; i < kFramesPerSet; ++i) jobs.push_back({Job::kShape, source, layer, i, 1.0 * size.width * size.height});
      } else if (layer == kEmptyLayer) {
        const FrameSize size = gate_size(source);
        jobs.push_back({Job::kEmpty, source, layer, 0, 0.2 * size.width * size.height});
      } else if (layer == kStripLayer) {
        // Marks the mode-1 set as covered, so the next slot is skipped; that slot has no branch of
        // its own.
        seen.insert(plan.gate[format][layer + 1]);
        const FrameSize size = strip_size(source);
        for (int i = 0; i < kFramesPerSet; ++i) jobs.push_back({Job::kStrips, source, layer, i, 2.0 * size.width * size.height});
      }
    }
  for (int type = 0; type < kDamageTypes; ++type)
    if (wanted(plan.damage[type]))
      for (int i = 0; i < sprite_count(type); ++i) jobs.push_back({Job::kSprite, type, 0, i, 1e4});
  // Sorting by falling cost starts the biggest frames first so small jobs fill the tail. The sort
  // is stable so equal costs keep loop order.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& x, const Job& y) { return x.cost > y.cost; });

  // One flat hash slot per sprite of all three types. sprite_slot adds the counts of earlier
  // types, so hairs index 2 lands at sprite_count(0) + 2.
  sprite_hashes.assign(static_cast<std::size_t>(sprite_count(0) + sprite_count(1) + sprite_count(2)), 0);
  const auto sprite_slot = [](int type, int index) {
    int first = 0;
    for (int t = 0; t < type; ++t) first += sprite_count(t);
    return static_cast<std::size_t>(first + index);
  };
  const auto frame = [&](int set, int index) -> Bytes& {
    return plan.sets[static_cast<std::size_t>(set)].frames[static_cast<std::size_t>(index)];
  };
  // Jobs carry the source format, not a catalogue row. Any format mapping to that source shares
  // the set, so the first match finds it; the fallback to source is used only if no format maps
  // there.
  const auto format_with = [&](int source, int layer) {
    for (int format = 0; format < kFormats; ++format)
      if (source_format(format, layer) == source) return format;
    return source;
  };
  // next hands out job indices one at a time. Each job writes only its own frame and hash slots,
  // so frames need no lock.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::string failure;
  std::mutex failure_mutex;  // guards failure
  const auto work = [&] {
    // Once failed is set, threads take no new jobs, but jobs already running finish.
    for (std::size_t j = next++; j < jobs.size() && !failed; j = next++) {
      const Job& job = jobs[j];
      try {
        switch (job.kind) {
          case Job::kShape:
            frame(plan.gate[format_with(job.a, job.b)][job.b], job.c) = draw_gate_frame(job.a, job.b, job.c);
            break;
          case Job::kEmpty:
            frame(plan.gate[format_with(job.a, job.b)][job.b], 0) = draw_empty_gate(job.a);
            break;
          case Job::kStrips: {
            auto [negative, positive] = draw_strip_frames(job.a, job.c);
            const int format = format_with(job.a, job.b);
            frame(plan.gate[format][job.b], job.c) = std::move(negative);
            frame(plan.gate[format][job.b + 1], job.c) = std::move(positive);
            break;
          }
          case Job::kSprite:
            frame(plan.damage[job.a], job.c) = draw_sprite(job.a, job.c, 0, &sprite_hashes[sprite_slot(job.a, job.c)]);
            break;
        }
      } catch (const std::exception& e) {
        // When several jobs throw, the message kept is the last one stored.
        const std::lock_guard lock(failure_mutex);
        failure = e.what();
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  // The calling thread works too, so threads counts it; with 1, no extra thread starts.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  // The rethrow comes after every join, so no thread still touches plan or jobs.
  if (failed) throw std::runtime_error(failure);

  // No two sprites of all sets alike: a sprite whose pixels repeat an earlier
  // one's is redrawn, in list order, so the outcome does not depend on threads.
  if (!only.empty() && (only != "dust" && only != "hairs" && only != "scratches")) return;
  // Reached for a full run or for --only naming a damage set. Unwanted types are skipped, so only
  // drawn sprites are compared.
  std::set<std::uint64_t> hashes;
  for (int type = 0; type < kDamageTypes; ++type) {
    if (!wanted(plan.damage[type])) continue;
    for (int i = 0; i < sprite_count(type); ++i) {
      std::uint64_t& hash = sprite_hashes[sprite_slot(type, i)];
      // Each redraw passes the next attempt number and overwrites hash through the pointer. The
      // loop ends when that hash is new to the set.
      for (int attempt = 1; !hashes.insert(hash).second; ++attempt)
        frame(plan.damage[type], i) = draw_sprite(type, i, attempt, &hash);
    }
  }
}

void write_file(const std::filesystem::path& path, const void* data, std::size_t size) {
  // The data goes to .partial and is renamed only after a successful flush, so a failed run leaves
  // no truncated file under the final name.
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + partial.string());
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, path);
}

void write_text(const std::filesystem::path& path, const std::string& text) { write_file(path, text.data(), text.size()); }

// Frames are joined in order, which matches the per-set offsets that write_outputs records.
Bytes blob_of(const Set& set) {
  Bytes blob;
  for (const Bytes& frame : set.frames) blob.insert(blob.end(), frame.begin(), frame.end());
  return blob;
}

// Writes one .bin file per set in plan order, then the include and the header, so kFrames indices
// follow plan.sets.
void write_outputs(const Plan& plan, const std::filesystem::path& folder) {
  std::string include = "/* Generated by velmarin_film_images: one embed_blob per distinct image set. */\n";
  std::string header =
      "// Generated by velmarin_film_images: where each built-in image lies in the\n"
      "// embedded blobs. Frames of a set follow each other in its blob.\n"
      "#pragma once\n#include <cstdint>\n\nextern \"C\" {\n";
  std::string frames = "inline constexpr BlobFrame kFrames[] = {\n";
  std::vector<std::uint32_t> first_frame;
  std::uint32_t frame_count = 0;
  for (const Set& set : plan.sets) {
    const Bytes blob = blob_of(set);
    // The path is absolute so the assembler finds the blob from any working directory.
    const std::filesystem::path file = std::filesystem::absolute(folder / (set.name + ".bin"));
    write_file(file, blob.data(), blob.size());
    const std::string symbol = "velmarin_film_images_" + set.name;
    include += "    embed_blob " + symbol + ", \"" + file.string() + "\", " + std::to_string(blob.size()) + "\n";
    header += "extern const unsigned char " + symbol + "[];\n";
    // first_frame[set] is a running total, the index in kFrames of the set's first frame. If set 0
    // has 10 frames, set 1 starts at 10.
    first_frame.push_back(frame_count);
    std::size_t offset = 0;
    for (const Bytes& frame : set.frames) {
      // Offsets restart at 0 for each set because they are relative to that set's own blob.
      frames += "    {" + std::to_string(offset) + "u, " + std::to_string(frame.size()) + "u},\n";
      offset += frame.size();
      ++frame_count;
    }
  }
  frames += "};\n";
  // Builds a BlobSet initializer of {blob symbol, first frame, frame count}; shared sets yield
  // identical entries.
  const auto set_entry = [&](int set) {
    const Set& s = plan.sets[static_cast<std::size_t>(set)];
    return "{velmarin_film_images_" + s.name + ", " + std::to_string(first_frame[static_cast<std::size_t>(set)]) +
           "u, " + std::to_string(s.frames.size()) + "u}";
  };
  header += "}\n\nnamespace velmarin::film_images {\n\n"
            "struct BlobFrame {\n  std::uint32_t offset;\n  std::uint32_t size;\n};\n"
            "struct BlobSet {\n  const unsigned char* blob;\n  std::uint32_t first;  // into kFrames\n"
            "  std::uint32_t count;\n};\n\n" +
            frames + "\n// By gate catalogue row and layer slot.\ninline const BlobSet kGateSets[7][6] = {\n";
  for (int format = 0; format < kFormats; ++format) {
    header += "    {";
    // Rows follow format order and columns follow layer slots, so a shared set appears in every
    // cell mapped to it.
    for (int layer = 0; layer < kLayers; ++layer) header += (layer ? ", " : "") + set_entry(plan.gate[format][layer]);
    header += "},\n";
  }
  header += "};\n\n// Dust, hairs, scratches.\ninline const BlobSet kDamageSets[3] = {\n";
  for (int type = 0; type < kDamageTypes; ++type) header += "    " + set_entry(plan.damage[type]) + ",\n";
  header += "};\n\n}  // namespace velmarin::film_images\n";
  // The text files are written only after every blob has been written.
  write_text(folder / "film_image_blobs.inc", include);
  write_text(folder / "film_image_table.h", header);
}

}  // namespace
}  // namespace film_images

int main(int argc, char** argv) {
  using namespace film_images;
  // hardware_concurrency may report 0, hence the floor of one thread.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::string only;
  std::filesystem::path folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      // atoi gives 0 for non-numbers, so any value below 1 becomes one thread.
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (folder.empty() && !arg.starts_with("--")) {
      folder = arg;
    } else {
      // An unknown option, a second folder or an option without a value clears folder, which leads
      // to the usage message.
      folder.clear();
      break;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: %s [--threads N] [--only SET] <output folder>\n", argv[0]);
    // The exit code is 2 for bad usage, 1 for a failed run and 0 for success.
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    Plan plan = make_plan();
    // The name is checked before any drawing, so an unknown set fails at once.
    if (!only.empty() && std::none_of(plan.sets.begin(), plan.sets.end(), [&](const Set& s) { return s.name == only; }))
      throw std::runtime_error("no image set named " + only);
    std::vector<std::uint64_t> hashes;
    run(plan, only, threads, hashes);
    std::filesystem::create_directories(folder);
    std::size_t bytes = 0, count = 0;
    if (only.empty()) {
      write_outputs(plan, folder);
      // Each distinct set is counted once, though several catalogue cells may share it.
      for (const Set& set : plan.sets)
        for (const Bytes& frame : set.frames) bytes += frame.size(), ++count;
    } else {
      // The --only mode writes just that blob under a relative path, with no include or header.
      for (const Set& set : plan.sets)
        if (set.name == only) {
          const Bytes blob = blob_of(set);
          write_file(folder / (set.name + ".bin"), blob.data(), blob.size());
          bytes = blob.size();
          count = set.frames.size();
        }
    }
    // The time covers planning, drawing and writing.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("film images: %zu distinct images, %zu bytes, %.1f s on %u threads\n", count, bytes, seconds, threads);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "film images: %s\n", e.what());
    return 1;
  }
  return 0;
}
