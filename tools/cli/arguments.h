// Strict parsing of command-line values: the whole text must be a value of the type, or the
// parse fails with a message that says what was expected. Nothing is clamped or guessed. And the
// one way a message echoes what the user typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ztchip_cli {

// Decimal with an optional sign, or 0x-prefixed hexadecimal; within int32.
std::optional<int32_t> parseInt32(const std::string& text);
// A count of things to wait for: an int32 above 0.
std::optional<int32_t> parseCount(const std::string& text);
// A finite decimal number ("1.5", "-3", "2e3").
std::optional<double> parseDouble(const std::string& text);
// An even number of hexadecimal digits, upper or lower case; "" is the empty array.
std::optional<std::vector<uint8_t>> parseHexBytes(const std::string& text);
// int32 values separated by commas, "1,-2,0x10"; "" is the empty list.
std::optional<std::vector<int32_t>> parseInt32List(const std::string& text);
// Seconds, a finite number from 0 to one day.
std::optional<double> parseSeconds(const std::string& text);
// Seconds as messages write them: "5", "0.5".
std::string secondsText(double seconds);

// What a message may echo of one value the user gave; a path is allowed more.
inline constexpr size_t kEchoLimit = 40;
inline constexpr size_t kPathEchoLimit = 256;
// The value as a message echoes it: escaped as text output is, and past `limit` bytes cut (never
// inside a UTF-8 sequence) with its length said, `"123456..." (1000000 bytes)`, so that a huge
// argument cannot flood a terminal or a log. quoteInput quotes it; echoInput does not.
std::string quoteInput(const std::string& text, size_t limit = kEchoLimit);
std::string echoInput(const std::string& text, size_t limit = kPathEchoLimit);

}  // namespace ztchip_cli
