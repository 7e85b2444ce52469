// A method's arguments as one JSON value: an array in parameter order, or an object keyed by the
// parameter names `help METHOD` shows. They become the text arguments a command line would give,
// so that one parser checks both forms.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"

namespace ztchip_cli {

// More than the largest transaction, written as hex.
inline constexpr size_t kMaxJsonArgumentBytes = 4 << 20;

// Strict: nullopt, with *error naming the argument and what was expected.
std::optional<std::vector<std::string>> argumentsFromJson(const Command& command,
                                                          const std::string& json,
                                                          std::string* error);

// All of `in`, or nullopt with *error when it is longer than kMaxJsonArgumentBytes or unreadable.
std::optional<std::string> readAll(FILE* in, std::string* error);

}  // namespace ztchip_cli
