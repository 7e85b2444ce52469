# Reads interface/ztchipsrvsat.def at configure time and generates:
#   <gen>/include/aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h  (installed with the library)
#   <gen>/internal/ztchipsrvsat_method_table.h                              (tests and tools)
# The hash is the SHA-1 of the definition with comments and spacing removed, so it changes exactly
# when the interface does. Editing the definition re-runs the configure step.

function(ztchip_generate_interface_headers definition gen_dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${definition}")
  file(STRINGS "${definition}" lines)

  set(normalized "")
  set(rows "")
  set(interface "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(REGEX REPLACE "[ \t]+" " " line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(APPEND normalized "${line}\n")
    if(line MATCHES "^interface ([A-Za-z0-9_]+)$")
      set(interface "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^([0-9]+) (oneway|twoway) ([A-Za-z0-9_]+) ([^ ]+)(.*)$")
      if(interface STREQUAL "")
        message(FATAL_ERROR "${definition}: method before any interface: ${line}")
      endif()
      set(oneway false)
      if(CMAKE_MATCH_2 STREQUAL "oneway")
        set(oneway true)
      endif()
      string(STRIP "${CMAKE_MATCH_5}" params)
      string(APPEND rows
        "    {\"${interface}\", ${CMAKE_MATCH_1}, ${oneway}, \"${CMAKE_MATCH_3}\", \"${CMAKE_MATCH_4}\", \"${params}\"},\n")
    elseif(NOT line MATCHES "^(package|version|enum|record) ")
      message(FATAL_ERROR "${definition}: cannot read line: ${line}")
    endif()
  endforeach()
  string(SHA1 hash "${normalized}")

  set(ZTCHIP_INTERFACE_HASH "${hash}" PARENT_SCOPE)
  file(CONFIGURE OUTPUT "${gen_dir}/include/aidl/vendor/zelto/hardware/ztchipsrvsat/InterfaceHash.h"
       CONTENT "// Generated from the interface definition; do not edit.
#pragma once

#include <cstdint>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {
// Identifies this version of the interface definition; the same for all three interfaces.
inline constexpr char kInterfaceHash[] = \"${hash}\";
inline constexpr int32_t kInterfaceVersion = 2;
}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
" @ONLY)
  file(CONFIGURE OUTPUT "${gen_dir}/internal/ztchipsrvsat_method_table.h"
       CONTENT "// Generated from the interface definition; do not edit.
#pragma once

#include <cstdint>

namespace ztchipsrvsat_definition {
struct MethodRow {
  const char* interfaceName;
  uint32_t code;
  bool oneway;
  const char* name;
  const char* result;      // \"void\" when the method returns only its status
  const char* parameters;  // parameter types in order, separated by single spaces
};

inline constexpr MethodRow kMethods[] = {
${rows}};
inline constexpr char kInterfaceHash[] = \"${hash}\";
}  // namespace ztchipsrvsat_definition
" @ONLY)
endfunction()
