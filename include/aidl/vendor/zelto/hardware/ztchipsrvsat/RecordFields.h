// What the record classes share: each lists its fields once, as (name, member pointer) pairs in
// wire order, and comparison and text conversion follow from that list.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat::detail {

// Turns a record's static fields() list into comparison and readable text, without per-record
// code. Each Field pairs a name with a member pointer; tieFields applies the list to a record for
// the operators, and recordToString walks it through valueToString. The operators take part only
// for types that have fields().
template <class Record, class T>
struct Field {
  // Not owned, so pass a string literal or other text that outlives the Field.
  const char* name;
  T Record::*member;
};

template <class Record, class T>
constexpr Field<Record, T> field(const char* name, T Record::*member) {
  return {name, member};
}

template <class Record>
auto tieFields(const Record& record) {
  // Builds a tuple of const references and copies nothing, so the record must outlive the result.
  return std::apply([&](const auto&... f) { return std::tie(record.*(f.member)...); },
                    Record::fields());
}

template <class T, class = void>
struct HasToString : std::false_type {};
template <class T>
struct HasToString<T, std::void_t<decltype(std::declval<const T&>().toString())>> : std::true_type {
};

template <class T>
std::string valueToString(const T& value) {
  // Tested before is_arithmetic_v, which also holds for bool and would print 1 instead of true.
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_arithmetic_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "\"" + value + "\"";
  } else if constexpr (HasToString<T>::value) {
    return value.toString();
  } else {
    // Anything left must be iterable. Elements recurse, so {1, 2} gives "[1, 2]" and an empty
    // vector "[]".
    std::string text = "[";
    for (const auto& element : value) {
      // Size 1 means only the bracket is there, so the first element gets no comma.
      if (text.size() > 1) text += ", ";
      text += valueToString(element);
    }
    return text + "]";
  }
}

// "SatResponseInfo{firstInt: 1, secondInt: 2, thirdInt: 3}"
template <class Record>
std::string recordToString(const char* typeName, const Record& record) {
  std::string text = std::string(typeName) + "{";
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        ((text +=
          (first ? "" : ", ") + std::string(f.name) + ": " + valueToString(record.*(f.member)),
          first = false),
         ...);
      },
      Record::fields());
  return text + "}";
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat::detail

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {
namespace detail {
template <class T, class = void>
struct HasFields : std::false_type {};
template <class T>
struct HasFields<T, std::void_t<decltype(T::fields())>> : std::true_type {};
// Removes the operators below for types without fields(), which these open templates would
// otherwise match.
template <class T>
using IfRecord = std::enable_if_t<HasFields<T>::value, int>;
}  // namespace detail

// Records compare field by field in wire order.
template <class R, detail::IfRecord<R> = 0>
bool operator==(const R& a, const R& b) {
  return detail::tieFields(a) == detail::tieFields(b);
}
template <class R, detail::IfRecord<R> = 0>
bool operator!=(const R& a, const R& b) {
  return !(a == b);
}
template <class R, detail::IfRecord<R> = 0>
bool operator<(const R& a, const R& b) {
  // The first differing field decides; later ones count only on a tie.
  return detail::tieFields(a) < detail::tieFields(b);
}
template <class R, detail::IfRecord<R> = 0>
bool operator>(const R& a, const R& b) {
  return b < a;
}
template <class R, detail::IfRecord<R> = 0>
bool operator<=(const R& a, const R& b) {
  return !(b < a);
}
template <class R, detail::IfRecord<R> = 0>
bool operator>=(const R& a, const R& b) {
  return !(a < b);
}

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
