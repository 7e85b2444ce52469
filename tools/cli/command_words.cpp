#include "command_words.h"

#include <algorithm>

#include "arguments.h"

namespace ztchip_cli {
namespace {

bool among(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "takes 1 argument", "takes 0 to 1 arguments besides its options", ...
std::string countRule(const WordRules& rules) {
  std::string count = std::to_string(rules.fewest);
  if (rules.most == WordRules::kAny) {
    count = "at least " + count;
  } else if (rules.most != rules.fewest) {
    count += " to " + std::to_string(rules.most);
  }
  const bool one = rules.fewest == 1 && rules.most == 1;
  const bool options = !rules.valueOptions.empty() || !rules.flags.empty();
  return "takes " + count + " argument" + (one ? "" : "s") +
         (options ? " besides its options" : "");
}

}  // namespace

std::optional<CommandWords> CommandWords::split(const std::vector<std::string>& words,
                                                const WordRules& rules, std::string* error) {
  CommandWords split;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (rules.verbatim || word.rfind("--", 0) != 0) {
      split.positional_.push_back(word);
      continue;
    }
    if (word == "--") {
      split.positional_.insert(split.positional_.end(), words.begin() + i + 1, words.end());
      break;
    }
    const bool takesValue = among(rules.valueOptions, word);
    if (!takesValue && !among(rules.flags, word)) {
      *error = "no option " + quoteInput(word) + " here";
      return std::nullopt;
    }
    if (split.has(word)) {
      *error = word + " is given twice";
      return std::nullopt;
    }
    if (takesValue && i + 1 == words.size()) {
      *error = word + " needs a value";
      return std::nullopt;
    }
    split.options_.emplace_back(word, takesValue ? words[++i] : "");
  }
  const size_t count = split.positional_.size();
  if (count < rules.fewest || count > rules.most) {
    *error = countRule(rules) + ", got " + std::to_string(count);
    return std::nullopt;
  }
  return split;
}

std::optional<std::string> CommandWords::value(const std::string& option) const {
  for (const auto& [name, value] : options_) {
    if (name == option) return value;
  }
  return std::nullopt;
}

}  // namespace ztchip_cli
