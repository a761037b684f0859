/*
 * Decides whether a running process belongs to an installed target, from its executable, its
 * leading arguments and its environment. Paths are compared as text, component by component,
 * without touching the file system, so symbolic links aren't resolved.
 */
#include <algorithm>
#include <string_view>
#include <vector>

#include "system/processes.h"

namespace pello::install {
namespace {

constexpr std::string_view kAppImage = "APPIMAGE=";

struct Components {
  bool absolute = false;
  std::vector<std::string_view> parts;
};

// "/opt//a/./b/" gives absolute with opt, a, b; ".." is kept as an ordinary part. The parts are
// views into `path`, which must outlive them.
Components components(std::string_view path) {
  Components result;
  result.absolute = !path.empty() && path.front() == '/';
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") result.parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return result;
}

}  // namespace

bool path_starts_with(std::string_view path, std::string_view base) {
  Components p = components(path);
  Components b = components(base);
  // Whole components must match: /opt/app covers /opt/app/bin but not /opt/apple. The size check
  // comes first because std::equal reads as many parts of p as b has.
  return p.absolute == b.absolute && b.parts.size() <= p.parts.size() &&
         std::equal(b.parts.begin(), b.parts.end(), p.parts.begin());
}

bool same_path(std::string_view a, std::string_view b) {
  Components x = components(a);
  Components y = components(b);
  return x.absolute == y.absolute && x.parts == y.parts;
}

bool belongs_to(const std::filesystem::path& target,
                const std::optional<std::filesystem::path>& executable,
                const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment) {
  const std::string& app = target.native();
  if (app.empty()) return false;
  // A replaced executable reads "<path> (deleted)" and so no longer matches the new copy
  // at that path; such a process is found through its children's APPIMAGE instead.
  if (executable && path_starts_with(executable->native(), app)) return true;
  // Two arguments cover an interpreter followed by its script; a path further along doesn't count.
  std::size_t first_two = std::min<std::size_t>(arguments.size(), 2);
  for (std::size_t i = 0; i < first_two; ++i) {
    if (path_starts_with(arguments[i], app)) return true;
  }
  for (const std::string& entry : environment) {
    if (!entry.starts_with(kAppImage)) continue;
    std::string_view value = std::string_view(entry).substr(kAppImage.size());
    // An empty value has no components and would equal a target such as ".".
    if (value.empty()) continue;
    if (value == app || same_path(value, app)) return true;
  }
  return false;
}

}  // namespace pello::install
