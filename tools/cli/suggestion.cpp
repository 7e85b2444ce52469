#include "suggestion.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace ztchip_cli {
namespace {

// Longer than any name: not worth comparing, and the table below stays small.
constexpr size_t kMaxTyped = 64;

std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Optimal string alignment distance: Levenshtein with swaps of neighbours ("dail" -> "dial": 1).
size_t editDistance(const std::string& a, const std::string& b) {
  const size_t width = b.size() + 1;
  std::vector<size_t> d((a.size() + 1) * width);
  const auto at = [&](size_t i, size_t j) -> size_t& { return d[i * width + j]; };
  for (size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
  for (size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(a.size(), b.size());
}

}  // namespace

std::string closestName(const std::string& typed, const std::vector<std::string>& names) {
  if (typed.empty() || typed.size() > kMaxTyped) return "";
  const std::string wanted = lower(typed);
  const size_t allowed = std::max<size_t>(1, wanted.size() / 3);
  std::string best;
  size_t bestDistance = std::numeric_limits<size_t>::max();
  std::vector<const std::string*> extending;
  for (const std::string& name : names) {
    const std::string candidate = lower(name);
    if (candidate.size() > kMaxTyped) continue;
    const size_t distance = editDistance(wanted, candidate);
    if (distance <= allowed && distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
    if (candidate.size() > wanted.size() && candidate.compare(0, wanted.size(), wanted) == 0) {
      extending.push_back(&name);
    }
  }
  if (!best.empty()) return best;
  return extending.size() == 1 && wanted.size() >= 3 ? *extending.front() : "";
}

}  // namespace ztchip_cli
