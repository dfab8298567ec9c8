#include "velmarin/platform/container_path.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

namespace velmarin::platform {

namespace fs = std::filesystem;

namespace {

bool has_parent_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Whether `inner` is `outer` or lies below it, compared by path elements.
bool lies_within(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    // A trailing separator of the folder reads as an empty last element.
    if (o->empty() && std::next(o) == outer.end()) break;
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace

std::expected<ContainedPath, PathRefusal> contain_path(const std::string& container, const std::string& local_path) {
  if (local_path.find('\0') != std::string::npos) return std::unexpected(PathRefusal::malformed);
  std::string relative = local_path;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  if (relative.empty()) return std::unexpected(PathRefusal::empty);
  if (container.empty() || container.find('\0') != std::string::npos || relative.front() == '/' ||
      has_parent_segment(relative))
    return std::unexpected(PathRefusal::outside);

  ContainedPath contained{"/" + relative, container + "/" + relative};
  std::error_code error;
  const fs::path root = fs::weakly_canonical(container, error);
  if (error) return std::unexpected(PathRefusal::unresolvable);
  const fs::path file = fs::weakly_canonical(contained.file_path, error);
  if (error) return std::unexpected(PathRefusal::unresolvable);
  if (!lies_within(root, file) || file == root) return std::unexpected(PathRefusal::outside);
  return contained;
}

}  // namespace velmarin::platform
