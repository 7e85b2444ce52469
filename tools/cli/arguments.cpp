#include "arguments.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "event_line.h"

namespace ztchip_cli {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first `limit` bytes of `text`, or fewer so as not to end inside a UTF-8 sequence.
std::string head(const std::string& text, size_t limit) {
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

std::string lengthNote(const std::string& text) {
  return "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

// "0x10" gives 16. A bare "0x" is too short for the prefix branch, so it is read as decimal, stops
// at the x and fails. "0xffffffff" overflows and fails rather than becoming -1.
std::optional<int32_t> parseInt32(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    begin += 2;
    base = 16;
    if (hexDigit(*begin) < 0) return std::nullopt;  // from_chars would take a sign here
  } else if (!text.empty() && text[0] == '+') {
    ++begin;  // from_chars takes '-' but not '+'
    // Refuses "+" alone and "+-5", which would otherwise pass as -5.
    if (begin == end || *begin == '-') return std::nullopt;
  }
  int32_t value = 0;
  const auto [ptr, error] = std::from_chars(begin, end, value, base);
  if (error != std::errc() || ptr != end || begin == end) return std::nullopt;
  return value;
}

std::optional<int32_t> parseCount(const std::string& text) {
  const auto value = parseInt32(text);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

std::optional<double> parseDouble(const std::string& text) {
  // strtod also takes leading spaces, "inf", "nan" and hexadecimal floats; none is wanted here.
  if (text.empty()) return std::nullopt;
  // This filters characters, not their order: "1e" gets through, but strtod stops after the 1 and
  // the end check below refuses it.
  for (char c : text) {
    if (!(c >= '0' && c <= '9') && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') {
      return std::nullopt;
    }
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // A value too large, such as "1e999", comes back infinite and is refused.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::vector<uint8_t>> parseHexBytes(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::optional<std::vector<int32_t>> parseInt32List(const std::string& text) {
  std::vector<int32_t> values;
  if (text.empty()) return values;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // For the last item comma is npos, and substr cuts the huge count to the text's end. "1,,2"
    // and "1," yield an empty item, which parseInt32 refuses.
    const auto value = parseInt32(text.substr(start, comma - start));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string::npos) return values;
    start = comma + 1;
  }
}

std::optional<double> parseSeconds(const std::string& text) {
  const auto value = parseDouble(text);
  if (!value || *value < 0 || *value > 86400) return std::nullopt;
  return value;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

std::string quoteInput(const std::string& text, size_t limit) {
  if (text.size() <= limit) return ztchip_example::quoteText(text);
  return ztchip_example::quoteText(head(text, limit)) + lengthNote(text);
}

std::string echoInput(const std::string& text, size_t limit) {
  if (text.size() <= limit) return ztchip_example::escapeUnprintable(text);
  return ztchip_example::escapeUnprintable(head(text, limit)) + lengthNote(text);
}

}  // namespace ztchip_cli
