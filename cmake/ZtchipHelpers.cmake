# Project-wide compile settings and a small helper to declare a test.

set(ZTCHIP_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wsuggest-override)
if(ZTCHIP_WERROR)
  list(APPEND ZTCHIP_WARNINGS -Werror)
endif()

if(ZTCHIP_SANITIZE)
  add_compile_options(-fsanitize=${ZTCHIP_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZTCHIP_SANITIZE})
  if(ZTCHIP_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=all)
  endif()
endif()

# ztchip_target_defaults(<target>): warnings for code of this project.
function(ztchip_target_defaults target)
  target_compile_options(${target} PRIVATE ${ZTCHIP_WARNINGS})
endfunction()

# ztchip_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
function(ztchip_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  ztchip_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

include(GoogleTest)
