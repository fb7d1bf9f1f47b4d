/*
 * Follows a link's target on names alone: the folder reached so far is a list of components, and
 * what is still to be read waits in a queue. When the path reached is itself a link, its text goes
 * to the front of the queue, so it is read before the rest.
 */
#include "launcher/apps/link_paths.h"

#include <deque>
#include <string_view>
#include <vector>

namespace ivn {

namespace {

// Link chains longer than this count as leading out (loops among them).
constexpr int MaxLinkHops = 40;

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    out.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace

bool linkStaysInside(const std::map<std::string, std::string>& links, const std::string& linkPath,
                     const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  // From "a/b/l" the walk starts in a/b; the target "../../../x" then fails at its third "..",
  // with no folder left to leave.
  std::vector<std::string> at = components(linkPath);
  at.pop_back();
  std::deque<std::string> todo;
  for (std::string& c : components(target)) todo.push_back(std::move(c));
  int hops = 0;
  while (!todo.empty()) {
    std::string c = std::move(todo.front());
    todo.pop_front();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(c);
    std::string joined;
    for (const std::string& part : at) joined += (joined.empty() ? "" : "/") + part;
    auto link = links.find(joined);
    if (link == links.end()) continue;
    if (++hops > MaxLinkHops || link->second.empty() || link->second[0] == '/') return false;
    // A link's text is read from the folder holding it, so its own name goes first.
    at.pop_back();
    std::vector<std::string> more = components(link->second);
    todo.insert(todo.begin(), more.begin(), more.end());
  }
  return true;
}

}  // namespace ivn
