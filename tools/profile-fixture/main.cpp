// velmarin-profile-fixture: profile material for tests and demos.
//
//   velmarin-profile-fixture key OUT.key
//   velmarin-profile-fixture lut LEVEL identity|constant|invert|swap_rb OUT.png
//   velmarin-profile-fixture clut|mlut KEYFILE OUT [--merged] [--damage NAME] PNG...
//
// Damage names: truncated_base64, bad_padding, unaligned_length, fresh_chain,
// mixed_forms. The key is read from and written to files only, never printed.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "profile_fixture.h"

using namespace velmarin::profile_fixture;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: velmarin-profile-fixture key OUT.key\n"
               "       velmarin-profile-fixture lut LEVEL identity|constant|invert|swap_rb OUT.png\n"
               "       velmarin-profile-fixture clut|mlut KEYFILE OUT [--merged] [--damage NAME] PNG...\n");
  return 2;
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  try {
    if (command == "key" && argc == 3) {
      if (!write_key_file(argv[2], random_key())) return std::fprintf(stderr, "cannot write %s\n", argv[2]), 1;
      return 0;
    }
    if (command == "lut" && argc == 5) {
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
      if (images.empty() || (command == "clut" && images.size() != 1) || images.size() > 3) return usage();
      const std::string text = profile_document(command == "mlut", key, images, options);
      if (!write_file(argv[3], text.data(), text.size())) return std::fprintf(stderr, "cannot write %s\n", argv[3]), 1;
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return usage();
}
