// The words after a built-in command, split by the rules its row declares: positional words,
// and the options it takes (--NAME VALUE, or a bare --FLAG) in any order among them; "--" ends
// the options. A command whose words break its rules is refused before it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ztchip_cli {

struct WordRules {
  static constexpr size_t kAny = SIZE_MAX;

  // `fewest` to `most` positional words (kAny: no bound), among the options named.
  static WordRules positional(size_t fewest, size_t most,
                              std::vector<std::string> valueOptions = {},
                              std::vector<std::string> flags = {}) {
    return {fewest, most, std::move(valueOptions), std::move(flags), false};
  }
  // Every word is positional, "--" and options too: words handed on unread (dump's).
  static WordRules handedOn() { return {0, kAny, {}, {}, true}; }

  size_t fewest;
  size_t most;
  std::vector<std::string> valueOptions;
  std::vector<std::string> flags;
  bool verbatim;
};

class CommandWords {
 public:
  // Nullopt with *error for fewer or more positional words than the rules allow, an option they
  // do not name, one without its value, or one given twice.
  static std::optional<CommandWords> split(const std::vector<std::string>& words,
                                           const WordRules& rules, std::string* error);

  const std::vector<std::string>& positional() const { return positional_; }
  // The value given to a --NAME VALUE option, or nullopt.
  std::optional<std::string> value(const std::string& option) const;
  bool has(const std::string& flag) const { return value(flag).has_value(); }
  // That value read by `parse` (parseInt32, parseCount, ...) into *out, left alone when the
  // option is not given; false when it is and `parse` refuses it.
  template <class T>
  bool read(const std::string& option, std::optional<T> (*parse)(const std::string&),
            std::optional<T>* out) const {
    const std::optional<std::string> text = value(option);
    if (!text) return true;
    *out = parse(*text);
    return out->has_value();
  }

 private:
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::string>> options_;  // a flag's value is ""
};

}  // namespace ztchip_cli
