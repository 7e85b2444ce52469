# Reads an interface definition (interface/ztchipsrvsat.def; its header says the format) and
# generates from it:
#   <gen>/include/aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h  (installed with the library)
#   <gen>/internal/ztchipsrvsat_method_table.h                              (tests and tools)
#   <gen>/internal/ztchipsrvsat_definition_check.cpp   (compiles only if the C++ headers agree)
# The hash is the SHA-1 of the definition with comments and spacing removed, so it changes exactly
# when the interface does. Editing the definition re-runs the configure step.
#
# This file is the one reader of the format: the generator, the frozen-version check and the
# compatibility check (cmake/InterfaceCheck.cmake) all take what ztchip_read_interface_definition
# gives.

# Sets kind, name, result and params (a "," separated list) from one method entry.
macro(ztchip_split_method entry)
  string(REGEX MATCH "^([a-z]+)\\|([^|]*)\\|([^|]*)\\|(.*)$" _ztchip_matched "${entry}")
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(result "${CMAKE_MATCH_3}")
  set(params "${CMAKE_MATCH_4}")
endmacro()

# ztchip_read_interface_definition(<file> <prefix>) sets, in the caller's scope:
#   <prefix>_PACKAGE, <prefix>_VERSION, <prefix>_HASH, <prefix>_NORMALIZED (the hashed text)
#   <prefix>_ENUMS                 enum names;       <prefix>_ENUM_<name>       its backing type
#   <prefix>_RECORDS               record names;     <prefix>_RECORD_<name>     "type:field" list
#   <prefix>_INTERFACES            interface names;  <prefix>_METHODS_<name>    one entry per method
#                                  in code order, "<oneway|twoway>|<name>|<result>|<p1>,<p2>..."
#   <prefix>_LINE_<interface>.<method> / <prefix>_LINE_<record>  the normalized definition line
# It stops the configure step, naming the line, when the text breaks a rule of the format.
function(ztchip_read_interface_definition definition prefix)
  file(STRINGS "${definition}" lines)
  set(normalized "")
  set(package "")
  set(version "")
  set(enums "")
  set(records "")
  set(interfaces "")
  set(interface "")
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    set(where "${definition}:${line_number}")
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(REGEX REPLACE "[ \t]+" " " line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(APPEND normalized "${line}\n")
    if(line MATCHES "^package ([A-Za-z0-9_.]+)$")
      set(package "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^version ([1-9][0-9]*)$")
      set(version "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^enum ([A-Za-z0-9_]+) ([a-z0-9]+)$")
      list(APPEND enums "${CMAKE_MATCH_1}")
      set(enum_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^record ([A-Za-z0-9_]+)(( [^ :]+:[A-Za-z0-9_]+)*)$")
      set(name "${CMAKE_MATCH_1}")
      if(name IN_LIST records)
        message(FATAL_ERROR "${where}: record ${name} is defined twice")
      endif()
      string(STRIP "${CMAKE_MATCH_2}" fields)
      string(REPLACE " " ";" fields "${fields}")
      set(seen "")
      foreach(field IN LISTS fields)
        string(REGEX REPLACE "^.*:" "" field_name "${field}")
        if(field_name IN_LIST seen)
          message(FATAL_ERROR "${where}: record ${name} has two fields named ${field_name}")
        endif()
        list(APPEND seen "${field_name}")
      endforeach()
      list(APPEND records "${name}")
      set(record_${name} "${fields}")
      set(line_${name} "${line}")
    elseif(line MATCHES "^interface ([A-Za-z0-9_]+)$")
      set(interface "${CMAKE_MATCH_1}")
      if(interface IN_LIST interfaces)
        message(FATAL_ERROR "${where}: interface ${interface} is defined twice")
      endif()
      list(APPEND interfaces "${interface}")
      set(methods_${interface} "")
    elseif(line MATCHES "^([0-9]+) (oneway|twoway) ([A-Za-z0-9_]+) ([^ ]+)(.*)$")
      set(code "${CMAKE_MATCH_1}")
      set(kind "${CMAKE_MATCH_2}")
      set(name "${CMAKE_MATCH_3}")
      set(result "${CMAKE_MATCH_4}")
      string(STRIP "${CMAKE_MATCH_5}" params)
      string(REPLACE " " "," params "${params}")
      if(interface STREQUAL "")
        message(FATAL_ERROR "${where}: method before any interface: ${line}")
      endif()
      list(LENGTH methods_${interface} count)
      math(EXPR position "${count} + 1")
      if(NOT code EQUAL position)
        message(FATAL_ERROR "${where}: ${interface}.${name} has code ${code} but is method "
                            "${position} of ${interface}: codes are positions, 1, 2, 3, ...")
      endif()
      foreach(entry IN LISTS methods_${interface})
        if(entry MATCHES "^[a-z]+\\|${name}\\|")
          message(FATAL_ERROR "${where}: ${interface} has two methods named ${name}")
        endif()
      endforeach()
      if(kind STREQUAL "oneway" AND NOT result STREQUAL "void")
        message(FATAL_ERROR "${where}: one-way ${interface}.${name} cannot return ${result}")
      endif()
      list(APPEND methods_${interface} "${kind}|${name}|${result}|${params}")
      set(line_${interface}.${name} "${line}")
    else()
      message(FATAL_ERROR "${where}: cannot read line: ${line}")
    endif()
  endforeach()
  if(package STREQUAL "" OR version STREQUAL "")
    message(FATAL_ERROR "${definition}: needs a `package` and a `version` line")
  endif()

  # Every type named must be known: the basic ones, an enum, a record (or its array), an interface.
  set(known int32 bool double String byte[] int[] ${enums} ${records} ${interfaces})
  foreach(record IN LISTS records)
    list(APPEND known "${record}[]")
  endforeach()
  foreach(record IN LISTS records)
    foreach(field IN LISTS record_${record})
      string(REGEX REPLACE ":.*$" "" type "${field}")
      if(NOT type IN_LIST known OR type IN_LIST interfaces)
        message(FATAL_ERROR "${definition}: record ${record}: ${field} has no field type ${type}")
      endif()
    endforeach()
  endforeach()
  foreach(interface IN LISTS interfaces)
    foreach(entry IN LISTS methods_${interface})
      ztchip_split_method("${entry}")
      string(REPLACE "," ";" params "${params}")
      if(NOT result STREQUAL "void")
        list(APPEND params "${result}")
      endif()
      foreach(type IN LISTS params)
        if(NOT type IN_LIST known)
          message(FATAL_ERROR "${definition}: ${interface}.${name} names an unknown type ${type}")
        endif()
      endforeach()
    endforeach()
  endforeach()

  string(SHA1 hash "${normalized}")
  set(${prefix}_PACKAGE "${package}" PARENT_SCOPE)
  set(${prefix}_VERSION "${version}" PARENT_SCOPE)
  set(${prefix}_HASH "${hash}" PARENT_SCOPE)
  set(${prefix}_NORMALIZED "${normalized}" PARENT_SCOPE)
  set(${prefix}_ENUMS "${enums}" PARENT_SCOPE)
  set(${prefix}_RECORDS "${records}" PARENT_SCOPE)
  set(${prefix}_INTERFACES "${interfaces}" PARENT_SCOPE)
  foreach(enum IN LISTS enums)
    set(${prefix}_ENUM_${enum} "${enum_${enum}}" PARENT_SCOPE)
  endforeach()
  foreach(record IN LISTS records)
    set(${prefix}_RECORD_${record} "${record_${record}}" PARENT_SCOPE)
    set(${prefix}_LINE_${record} "${line_${record}}" PARENT_SCOPE)
  endforeach()
  foreach(interface IN LISTS interfaces)
    set(${prefix}_METHODS_${interface} "${methods_${interface}}" PARENT_SCOPE)
    foreach(entry IN LISTS methods_${interface})
      ztchip_split_method("${entry}")
      set(${prefix}_LINE_${interface}.${name} "${line_${interface}.${name}}" PARENT_SCOPE)
    endforeach()
  endforeach()
endfunction()

# The C++ type that holds a value of definition type `type`.
function(_ztchip_cpp_value_type prefix type out)
  set(basic_int32 "int32_t")
  set(basic_bool "bool")
  set(basic_double "double")
  set(basic_String "std::string")
  set(basic_byte[] "std::vector<uint8_t>")
  set(basic_int[] "std::vector<int32_t>")
  if(DEFINED basic_${type})
    set(cpp "${basic_${type}}")
  elseif(type MATCHES "^(.+)\\[\\]$")
    set(cpp "std::vector<${CMAKE_MATCH_1}>")
  elseif(type IN_LIST ${prefix}_INTERFACES)
    set(cpp "std::shared_ptr<${type}>")
  else()
    set(cpp "${type}")
  endif()
  set(${out} "${cpp}" PARENT_SCOPE)
endfunction()

# The C++ parameter through which a method takes an in-argument of `type`: numbers and enums by
# value, everything else by constant reference.
function(_ztchip_cpp_parameter_type prefix type out)
  _ztchip_cpp_value_type(${prefix} "${type}" cpp)
  if(NOT (type MATCHES "^(int32|bool|double)$" OR type IN_LIST ${prefix}_ENUMS))
    set(cpp "const ${cpp}&")
  endif()
  set(${out} "${cpp}" PARENT_SCOPE)
endfunction()

# Static assertions that the C++ headers say what the definition says: each record's fields() in
# order with their names and types, each enum's backing type, each method's parameter and result
# types. A failure names the definition line that the headers contradict.
function(_ztchip_write_definition_check prefix definition output)
  set(checks "")
  foreach(enum IN LISTS ${prefix}_ENUMS)
    _ztchip_cpp_value_type(${prefix} "${${prefix}_ENUM_${enum}}" backing)
    string(APPEND checks "static_assert(std::is_enum_v<${enum}> && std::is_same_v<std::underlying_type_t<${enum}>, ${backing}>,
              \"${definition}: `enum ${enum} ${${prefix}_ENUM_${enum}}`, but the C++ ${enum} has another backing type\");\n")
  endforeach()
  foreach(record IN LISTS ${prefix}_RECORDS)
    set(line "${${prefix}_LINE_${record}}")
    list(LENGTH ${prefix}_RECORD_${record} count)
    string(APPEND checks "static_assert(fieldCount<${record}>() == ${count},
              \"${definition}: `${line}` has ${count} fields, ${record}::fields() another number\");\n")
    set(index 0)
    foreach(field IN LISTS ${prefix}_RECORD_${record})
      string(REGEX MATCH "^[^:]+" type "${field}")
      string(REGEX REPLACE "^.*:" "" name "${field}")
      _ztchip_cpp_value_type(${prefix} "${type}" cpp)
      math(EXPR position "${index} + 1")
      string(APPEND checks "static_assert(fieldIs<${record}, ${index}, ${cpp}>(\"${name}\"),
              \"${definition}: field ${position} of ${record} is ${field}, but ${record}::fields() has another name or type there\");\n")
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  foreach(interface IN LISTS ${prefix}_INTERFACES)
    foreach(entry IN LISTS ${prefix}_METHODS_${interface})
      ztchip_split_method("${entry}")
      string(REPLACE "," ";" params "${params}")
      set(signature "${interface}")
      foreach(type IN LISTS params)
        _ztchip_cpp_parameter_type(${prefix} "${type}" cpp)
        list(APPEND signature "${cpp}")
      endforeach()
      if(NOT result STREQUAL "void")
        _ztchip_cpp_value_type(${prefix} "${result}" cpp)
        list(APPEND signature "${cpp}*")
      endif()
      string(REPLACE ";" ", " signature "${signature}")
      set(line "${${prefix}_LINE_${interface}.${name}}")
      string(APPEND checks "static_assert(std::is_same_v<decltype(&${interface}::${name}), MethodOf<${signature}>>,
              \"${definition}: `${line}`, but ${interface}::${name} in the C++ header takes other types\");\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT "${output}" CONTENT "// Generated from the interface definition; do not edit.
// Compiles only when the C++ headers declare what the definition says.
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/IZtChipSrvSat.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCall.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatCellIdentity.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatIndicationType.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatLastCallFailCauseInfo.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatRadioState.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatRegStateResult.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatResponseInfo.h>
#include <aidl/vendor/zelto/hardware/ztchipsrvsat/SatSendSmsResult.h>

#include \"definition_check.h\"

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {
using namespace ::ztchipsrvsat_definition::check;
${checks}}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
" @ONLY)
endfunction()

# ztchip_generate_interface_headers(<definition> <gen_dir> [NO_CHECK])
# NO_CHECK leaves out the check against the library's headers (for peers built from another
# version's definition, which declare only what they use).
function(ztchip_generate_interface_headers definition gen_dir)
  cmake_parse_arguments(ARG "NO_CHECK" "" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${definition}")
  ztchip_read_interface_definition("${definition}" def)
  file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${definition}")

  set(rows "")
  foreach(interface IN LISTS def_INTERFACES)
    set(code 0)
    foreach(entry IN LISTS def_METHODS_${interface})
      math(EXPR code "${code} + 1")
      ztchip_split_method("${entry}")
      string(REPLACE "," " " params "${params}")
      set(oneway false)
      if(kind STREQUAL "oneway")
        set(oneway true)
      endif()
      string(APPEND rows
        "    {\"${interface}\", ${code}, ${oneway}, \"${name}\", \"${result}\", \"${params}\"},\n")
    endforeach()
  endforeach()
  set(hash "${def_HASH}")
  set(version "${def_VERSION}")

  set(ZTCHIP_INTERFACE_HASH "${hash}" PARENT_SCOPE)
  set(ZTCHIP_INTERFACE_VERSION "${version}" PARENT_SCOPE)
  file(CONFIGURE OUTPUT "${gen_dir}/include/aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h"
       CONTENT "// Generated from the interface definition; do not edit.
#pragma once

#include <cstdint>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {
// Identifies this version of the interface definition; the same for all three interfaces.
inline constexpr char kInterfaceHash[] = \"${hash}\";
inline constexpr int32_t kInterfaceVersion = ${version};
}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
" @ONLY)
  file(CONFIGURE OUTPUT "${gen_dir}/internal/ztchipsrvsat_method_table.h"
       CONTENT "// Generated from the interface definition; do not edit.
#pragma once

#include <cstdint>

#include \"definition_table.h\"

namespace ztchipsrvsat_definition {
inline constexpr MethodRow kMethods[] = {
${rows}};
inline constexpr char kInterfaceHash[] = \"${hash}\";
inline constexpr int32_t kInterfaceVersion = ${version};

// The row of `interfaceName`.`name`, or null.
constexpr const MethodRow* findMethod(std::string_view interfaceName, std::string_view name) {
  return findIn(kMethods, interfaceName, name);
}
// The rows of one interface, in code order.
constexpr MethodRange methodsOf(std::string_view interfaceName) {
  return rangeIn(kMethods, interfaceName);
}
}  // namespace ztchipsrvsat_definition
" @ONLY)
  if(NOT ARG_NO_CHECK)
    _ztchip_write_definition_check(def "${shown}" "${gen_dir}/internal/ztchipsrvsat_definition_check.cpp")
  endif()
endfunction()
