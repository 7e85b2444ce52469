# C++ classes that follow the interface definition method for method, generated at configure time
# from what ztchip_read_interface_definition reads, with the C++ types of InterfaceDefinition.cmake:
#   NoOp<Name>.h  a base that answers every method with ok and does nothing else (for callbacks)
#   Mock<Name>.h  a gMock class of the interface (for the testing target only)
# <Name> is the interface name without its leading I. Parameter and result types are spelled as the
# library's headers spell them, so a class that misses or misspells a method does not compile.

# ztchip_generate_interface_classes(<definition> <gen_dir> NO_OP <interface>...)
#   <gen_dir>/include/aidl/vendor/zelto/hardware/ztchipsrvsat/NoOp<Name>.h for each NO_OP interface
#   <gen_dir>/testing/include/aidl/vendor/zelto/hardware/ztchipsrvsat/testing/Mock<Name>.h for all
function(ztchip_generate_interface_classes definition gen_dir)
  cmake_parse_arguments(ARG "" "" "NO_OP" ${ARGN})
  ztchip_read_interface_definition("${definition}" def)
  set(package_path aidl/vendor/zelto/hardware/ztchipsrvsat)
  foreach(interface IN LISTS def_INTERFACES)
    string(REGEX REPLACE "^I" "" short_name "${interface}")
    set(no_op_methods "")
    set(mock_methods "")
    set(mock_defaults "")
    foreach(entry IN LISTS def_METHODS_${interface})
      ztchip_split_method("${entry}")
      string(REPLACE "," ";" params "${params}")
      set(parameters "")
      foreach(type IN LISTS params)
        _ztchip_cpp_parameter_type(def "${type}" cpp)
        list(APPEND parameters "${cpp}")
      endforeach()
      if(NOT result STREQUAL "void")
        _ztchip_cpp_value_type(def "${result}" cpp)
        list(APPEND parameters "${cpp}*")
      endif()
      list(JOIN parameters ", " parameters)
      string(APPEND no_op_methods
        "  ::ndk::ScopedAStatus ${name}(${parameters}) override { return ::ndk::ScopedAStatus::ok(); }\n")
      string(APPEND mock_methods
        "  MOCK_METHOD(::ndk::ScopedAStatus, ${name}, (${parameters}), (override));\n")
      string(APPEND mock_defaults "    ON_CALL(*this, ${name}).WillByDefault(ReturnOk());\n")
    endforeach()

    if(interface IN_LIST ARG_NO_OP)
      file(CONFIGURE OUTPUT "${gen_dir}/include/${package_path}/NoOp${short_name}.h"
           CONTENT "// Generated from the interface definition; do not edit.
// NoOp${short_name}: answers every method of ${interface} with ok and does nothing
// else. Derive from it and override only the methods you handle; the rest is dropped.
#pragma once

#include <${package_path}/${interface}.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

// clang-format off
class NoOp${short_name} : public Bn${short_name} {
 public:
${no_op_methods}};
// clang-format on

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
" @ONLY)
    endif()

    file(CONFIGURE OUTPUT "${gen_dir}/testing/include/${package_path}/testing/Mock${short_name}.h"
         CONTENT "// Generated from the interface definition; do not edit.
// Mock${short_name}: a gMock class of ${interface}, derived from Bn${short_name} so that it
// serves as a binder like any implementation (SocketPairConnection.h). Unless an expectation says
// otherwise, a call answers ok and leaves its result at the default value.
#pragma once

#include <${package_path}/${interface}.h>
#include <${package_path}/testing/StatusActions.h>
#include <gmock/gmock.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::vendor::zelto::hardware::ztchipsrvsat {

// clang-format off
class Mock${short_name} : public Bn${short_name} {
 public:
  Mock${short_name}() {
${mock_defaults}  }

${mock_methods}};
// clang-format on

}  // namespace aidl::vendor::zelto::hardware::ztchipsrvsat
" @ONLY)
  endforeach()
endfunction()
