// The shape of the method table generated from an interface definition, and its lookups. The
// generated ztchipsrvsat_method_table.h holds the rows; tools, tests and fuzzers find methods
// through findMethod and methodsOf there, never with loops of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ztchipsrvsat_definition {

struct MethodRow {
  const char* interfaceName;
  uint32_t code;
  bool oneway;
  const char* name;
  const char* result;      // "void" when the method returns only its status
  const char* parameters;  // parameter types in order, separated by single spaces
};

// The rows of one interface: contiguous in the table, in code order.
struct MethodRange {
  const MethodRow* first = nullptr;
  const MethodRow* last = nullptr;
  constexpr const MethodRow* begin() const { return first; }
  constexpr const MethodRow* end() const { return last; }
  constexpr size_t size() const { return static_cast<size_t>(last - first); }
  constexpr bool empty() const { return first == last; }
};

template <size_t N>
constexpr const MethodRow* findIn(const MethodRow (&rows)[N], std::string_view interfaceName,
                                  std::string_view name) {
  for (const MethodRow& row : rows) {
    if (interfaceName == row.interfaceName && name == row.name) return &row;
  }
  return nullptr;
}

template <size_t N>
constexpr MethodRange rangeIn(const MethodRow (&rows)[N], std::string_view interfaceName) {
  MethodRange range;
  for (const MethodRow& row : rows) {
    if (interfaceName != row.interfaceName) continue;
    if (range.first == nullptr) range.first = &row;
    range.last = &row + 1;
  }
  return range;
}

}  // namespace ztchipsrvsat_definition
