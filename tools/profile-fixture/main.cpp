// velmarin-profile-fixture: profile material for tests and demos.
//
//   velmarin-profile-fixture key OUT.key
//   velmarin-profile-fixture lut LEVEL identity|constant|invert|swap_rb OUT.png
//   velmarin-profile-fixture clut|mlut KEYFILE OUT [--merged] [--damage NAME] PNG...
//   velmarin-profile-fixture catalogue CONTAINER [options] ID=LOCAL_PATH...
//   velmarin-profile-fixture camera-container CONTAINER KEYFILE
//
// camera-container writes the demo camera profiles (demo-identity,
// demo-constant, demo-invert) into the container's catalogues and their
// `.clut` files, enciphered under the key, under LUTs/camera.
//
// Damage names: truncated_base64, bad_padding, unaligned_length, fresh_chain,
// mixed_forms. The key is read from and written to files only, never printed.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "catalogue_fixture.h"
#include "profile_fixture.h"

using namespace velmarin::profile_fixture;

namespace {

// Prints the synopsis of every subcommand. Exit status 2 marks a usage error, apart from 1 for a
// failed read, write or key.
int usage() {
  std::fprintf(stderr,
               "usage: velmarin-profile-fixture key OUT.key\n"
               "       velmarin-profile-fixture lut LEVEL identity|constant|invert|swap_rb OUT.png\n"
               "       velmarin-profile-fixture clut|mlut KEYFILE OUT [--merged] [--damage NAME] PNG...\n"
               "       velmarin-profile-fixture catalogue CONTAINER [options] ID=LOCAL_PATH...\n"
               "       velmarin-profile-fixture camera-container CONTAINER KEYFILE\n");
  return 2;
}

// Matches the name exactly, case included. With no match, `pattern` is left unchanged and false is
// returned, so callers must test the result first.
bool parse_pattern(const std::string& name, LutPattern& pattern) {
  static const std::pair<const char*, LutPattern> kPatterns[] = {{"identity", LutPattern::identity},
                                                                  {"constant", LutPattern::constant},
                                                                  {"invert", LutPattern::invert},
                                                                  {"swap_rb", LutPattern::swap_rb}};
  for (const auto& [text, value] : kPatterns) {
    if (name == text) {
      pattern = value;
      return true;
    }
  }
  return false;
}

// Same lookup for damage names. "none" is not in the table, so the default of DocumentOptions is
// kept only by leaving out --damage.
bool parse_damage(const std::string& name, Damage& damage) {
  static const std::pair<const char*, Damage> kDamages[] = {{"truncated_base64", Damage::truncated_base64},
                                                             {"bad_padding", Damage::bad_padding},
                                                             {"unaligned_length", Damage::unaligned_length},
                                                             {"fresh_chain", Damage::fresh_chain},
                                                             {"mixed_forms", Damage::mixed_forms}};
  for (const auto& [text, value] : kDamages) {
    if (name == text) {
      damage = value;
      return true;
    }
  }
  return false;
}

// The level of the demo profiles' tables: small files, and every pattern is
// exact at its nodes.
constexpr std::size_t kDemoLutLevel = 4;

// Reads the key before touching the container, so a bad key file leaves it unchanged. Then it
// writes the catalogues, then one `.clut` per demo profile into LUTs/camera. A failure partway
// leaves the files already written in place.
int camera_container(const std::string& container, const std::string& key_file) {
  Key key;
  if (!read_key_file(key_file, key)) return std::fprintf(stderr, "%s does not hold a 32-byte key\n", key_file.c_str()), 1;
  velmarin::catalogue_fixture::write_demo_camera_catalogues(container);
  const std::filesystem::path folder = std::filesystem::path(container) / "LUTs" / "camera";
  std::filesystem::create_directories(folder);
  for (const velmarin::catalogue_fixture::Profile& profile : velmarin::catalogue_fixture::demo_camera_profiles()) {
    LutPattern pattern;
    // The id without its first five characters names the pattern: demo-invert gives invert. An id
    // with no matching pattern stops the run with status 1.
    if (!parse_pattern(profile.id.substr(std::strlen("demo-")), pattern)) {
      return std::fprintf(stderr, "no LUT pattern for %s\n", profile.id.c_str()), 1;
    }
    // A single-image `.clut` with default options: per-item payloads, no damage and the default
    // attributes. At level 4 the image is 64 by 64 pixels.
    const std::string text = profile_document(false, key, {lut_png(pattern, kDemoLutLevel)}, {});
    const std::string path = (folder / (profile.id + ".clut")).string();
    if (!write_file(path, text.data(), text.size())) return std::fprintf(stderr, "cannot write %s\n", path.c_str()), 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Every form takes at least one argument after the command, so fewer than three arguments is a
  // usage error before any parsing.
  if (argc < 3) return usage();
  const std::string command = argv[1];
  try {
    // The catalogue command receives the arguments from its own name on, so its argv[0] is
    // "catalogue".
    if (command == "catalogue") return velmarin::catalogue_fixture::catalogue_command(argc - 1, argv + 1);
    if (command == "camera-container" && argc == 4) return camera_container(argv[2], argv[3]);
    if (command == "key" && argc == 3) {
      // The key goes from random_key straight to the file, never to an output stream. random_key
      // throws when no random bytes come, and that is caught below.
      if (!write_key_file(argv[2], random_key())) return std::fprintf(stderr, "cannot write %s\n", argv[2]), 1;
      return 0;
    }
    if (command == "lut" && argc == 5) {
      // strtol gives 0 for text that is not a number, and 0 fails the range check, so LEVEL must
      // be 2 to 16. Level 16 gives a 4096 by 4096 image.
      const long level = std::strtol(argv[2], nullptr, 10);
      LutPattern pattern;
      if (level < 2 || level > 16 || !parse_pattern(argv[3], pattern)) return usage();
      const Bytes png = lut_png(pattern, static_cast<std::size_t>(level));
      if (!write_file(argv[4], png.data(), png.size())) return std::fprintf(stderr, "cannot write %s\n", argv[4]), 1;
      return 0;
    }
    if ((command == "clut" || command == "mlut") && argc >= 5) {
      Key key;
      if (!read_key_file(argv[2], key)) return std::fprintf(stderr, "%s does not hold a 32-byte key\n", argv[2]), 1;
      DocumentOptions options;
      std::vector<Bytes> images;
      // Options and image paths may be mixed in any order after OUT. A repeated --damage keeps the
      // last name. Every other argument is read whole as image bytes, with no check that it is a
      // PNG.
      for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--merged") == 0) {
          options.form = PayloadForm::merged;
        } else if (std::strcmp(argv[i], "--damage") == 0 && i + 1 < argc) {
          if (!parse_damage(argv[++i], options.damage)) return usage();
        } else {
          std::ifstream file(argv[i], std::ios::binary);
          if (!file) return std::fprintf(stderr, "cannot read %s\n", argv[i]), 1;
          images.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
      }
      // clut takes exactly one image and mlut one to three.
      if (images.empty() || (command == "clut" && images.size() != 1) || images.size() > 3) return usage();
      const std::string text = profile_document(command == "mlut", key, images, options);
      if (!write_file(argv[3], text.data(), text.size())) return std::fprintf(stderr, "cannot write %s\n", argv[3]), 1;
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // Reached for an unknown command, or a known one with the wrong argument count.
  return usage();
}
