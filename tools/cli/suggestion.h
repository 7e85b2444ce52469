// "Did you mean": the known name that a mistyped one most likely meant.
#pragma once

#include <string>
#include <vector>

namespace ztchip_cli {

// The name in `names` nearest to `typed`, ignoring case: by edit distance (an insertion, a
// deletion, a substitution or a swap of neighbours each count one; at most a third of the typed
// length, at least one), else the only name that starts with it. "" when none is that near.
std::string closestName(const std::string& typed, const std::vector<std::string>& names);

}  // namespace ztchip_cli
