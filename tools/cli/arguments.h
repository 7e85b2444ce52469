// Strict parsing of command-line values: the whole text must be a value of the type, or the
// parse fails with a message that says what was expected. Nothing is clamped or guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ztchip_cli {

// Decimal with an optional sign, or 0x-prefixed hexadecimal; within int32.
std::optional<int32_t> parseInt32(const std::string& text);
// A finite decimal number ("1.5", "-3", "2e3").
std::optional<double> parseDouble(const std::string& text);
// An even number of hexadecimal digits, upper or lower case; "" is the empty array.
std::optional<std::vector<uint8_t>> parseHexBytes(const std::string& text);
// int32 values separated by commas, "1,-2,0x10"; "" is the empty list.
std::optional<std::vector<int32_t>> parseInt32List(const std::string& text);
// Seconds, a finite number from 0 to one day.
std::optional<double> parseSeconds(const std::string& text);

}  // namespace ztchip_cli
