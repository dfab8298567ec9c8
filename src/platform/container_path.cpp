#include "velmarin/platform/container_path.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

namespace velmarin::platform {

namespace fs = std::filesystem;

namespace {

// The path's elements between separators, empty ones and "." left out.
std::vector<std::string_view> elements(std::string_view path) {
  std::vector<std::string_view> found;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view element = path.substr(start, end - start);
    if (!element.empty() && element != ".") found.push_back(element);
    start = end + 1;
  }
  return found;
}

bool has_parent_segment(std::string_view path) {
  const std::vector<std::string_view> found = elements(path);
  return std::ranges::find(found, "..") != found.end();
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

struct RelativePath {
  std::string path;      // with '/' separators and no leading one
  bool leading = false;  // whether the catalogue wrote one
};

// The checks that need no file system: the local path relative to the
// container, or why it cannot be.
std::expected<RelativePath, PathRefusal> relative_path(const std::string& container, const std::string& local_path) {
  if (local_path.find('\0') != std::string::npos) return std::unexpected(PathRefusal::malformed);
  RelativePath relative{local_path};
  std::replace(relative.path.begin(), relative.path.end(), '\\', '/');
  relative.leading = !relative.path.empty() && relative.path.front() == '/';
  if (relative.leading) relative.path.erase(0, 1);
  if (relative.path.empty()) return std::unexpected(PathRefusal::empty);
  if (container.empty() || container.find('\0') != std::string::npos)
    return std::unexpected(PathRefusal::no_container);
  // A second separator is a machine's root ("\\server\share" or "//etc").
  if (relative.path.front() == '/') return std::unexpected(PathRefusal::absolute);
  if (has_parent_segment(relative.path)) return std::unexpected(PathRefusal::parent_segment);
  return relative;
}

enum class Root { refused, allowed };

// Whether `path`, followed through its links, lies inside the container (or,
// when allowed, is the container itself); `outside` or `unresolvable` when not.
std::expected<void, PathRefusal> confined(const std::string& container, const std::string& path, Root root_is) {
  std::error_code error;
  const fs::path root = fs::weakly_canonical(container, error);
  if (error) return std::unexpected(PathRefusal::unresolvable);
  const fs::path canonical = fs::weakly_canonical(path, error);
  if (error) return std::unexpected(PathRefusal::unresolvable);
  if (!lies_within(root, canonical) || (root_is == Root::refused && canonical == root))
    return std::unexpected(PathRefusal::outside);
  return {};
}

}  // namespace

std::expected<ContainedPath, PathRefusal> contain_path(const std::string& container, const std::string& local_path) {
  const auto relative = relative_path(container, local_path);
  if (!relative) return std::unexpected(relative.error());
  ContainedPath contained{"/" + relative->path, container + "/" + relative->path};
  const auto inside = confined(container, contained.file_path, Root::refused);
  if (!inside) return std::unexpected(inside.error());
  return contained;
}

std::expected<ContainedPath, ProfileFileRefusal> contain_profile_file(const std::string& container,
                                                                      const std::string& folder,
                                                                      const std::string& local_path) {
  const auto refused = [](PathRefusal reason, FileLook file = {}) {
    return std::unexpected(ProfileFileRefusal{reason, file});
  };
  const auto relative = relative_path(container, local_path);
  if (!relative) return refused(relative.error());
  const std::vector<std::string_view> path = elements(relative->path);
  const std::vector<std::string_view> within = elements(folder);
  if (path.size() < within.size() || !std::equal(within.begin(), within.end(), path.begin())) {
    // The download tool writes every path from the container's root with a
    // leading separator: one that leads elsewhere is the machine's own.
    return refused(relative->leading ? PathRefusal::absolute : PathRefusal::outside_folder);
  }
  ContainedPath contained;
  for (const std::string_view element : path) contained.local_path += "/" + std::string(element);
  contained.file_path = container + contained.local_path;
  // The folders above the file may be links that stay inside; the file's own
  // name is only looked at, so a link there is never followed.
  const std::string above = container + contained.local_path.substr(0, contained.local_path.rfind('/'));
  if (const auto inside = confined(container, above, Root::allowed); !inside) return refused(inside.error());
  if (const FileLook file = look_at_file(contained.file_path); file.state != FileState::readable)
    return refused(PathRefusal::file, file);
  return contained;
}

}  // namespace velmarin::platform
