/*
 * Parses a report of "<tag> <hex>" lines into a map from tag to the decoded byte strings, kept in
 * file order per tag. Tests call read_stand_in_report once, then query it with all, one or
 * has_env.
 */
#pragma once
// Reads the stand-in tool's report (see stand_in_tool.cpp).

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace velmarin::testing {

struct StandInReport {
  bool exists = false;
  std::map<std::string, std::vector<std::string>> values;  // tag -> decoded values in order

  const std::vector<std::string>& all(const std::string& tag) const {
    // A static empty list lets a missing tag still be returned by reference.
    static const std::vector<std::string> none;
    const auto it = values.find(tag);
    return it == values.end() ? none : it->second;
  }
  std::string one(const std::string& tag) const {
    const auto& v = all(tag);
    return v.empty() ? std::string() : v.front();
  }
  bool has_env(const std::string& entry) const {
    for (const std::string& e : all("env")) {
      if (e == entry) return true;
    }
    return false;
  }
};

inline StandInReport read_stand_in_report(const std::string& path) {
  StandInReport report;
  std::ifstream in(path, std::ios::binary);
  if (!in) return report;
  report.exists = true;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string bytes;
    // Each pair of hex digits becomes one byte, and an odd digit left at the end is dropped; for
    // example "6162" gives "ab".
    for (std::size_t i = space + 1; i + 1 < line.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    }
    report.values[line.substr(0, space)].push_back(bytes);
  }
  return report;
}

}  // namespace velmarin::testing
