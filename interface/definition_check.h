// What the generated ztchipsrvsat_definition_check.cpp asserts with: a record's field list and a
// method's C++ type, compared at compile time with what the interface definition says.
#pragma once

#include <android/binder_auto_utils.h>

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace ztchipsrvsat_definition::check {

template <class I, class... Args>
using MethodOf = ::ndk::ScopedAStatus (I::*)(Args...);

template <class Record>
constexpr size_t fieldCount() {
  return std::tuple_size_v<decltype(Record::fields())>;
}

// Field `Index` of Record::fields() is named `name` and holds a T; false past the last field.
template <class Record, size_t Index, class T>
constexpr bool fieldIs(std::string_view name) {
  if constexpr (Index >= fieldCount<Record>()) {
    return false;
  } else {
    constexpr auto field = std::get<Index>(Record::fields());
    return std::is_same_v<decltype(field.member), T Record::*> && name == field.name;
  }
}

}  // namespace ztchipsrvsat_definition::check
