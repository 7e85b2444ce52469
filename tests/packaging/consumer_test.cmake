# Installs the build tree into a fresh prefix, then builds and runs the consumer against it twice:
# with find_package(ztchipsrvsat) and with pkg-config.
#   cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DWORK_DIR=... -DCXX=... -DGENERATOR=...
#         [-DSANITIZE=address,undefined] -P consumer_test.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 240)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# A sanitized build tree gives sanitized libraries; their consumer needs the same runtime.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${flags}
    -DCMAKE_EXE_LINKER_FLAGS=${flags})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer)
if(NOT out STREQUAL "consumer ok\n")
  message(FATAL_ERROR "find_package consumer printed: ${out}")
endif()
message(STATUS "find_package consumer: ${out}")

find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed (scripts/install-deps.sh installs it)")
endif()
file(GLOB pc_file ${prefix}/*/pkgconfig/ztchipsrvsat.pc ${prefix}/*/*/pkgconfig/ztchipsrvsat.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG} --cflags --libs ztchipsrvsat)
string(STRIP "${out}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(sanitize_flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 ${sanitize_flags} ${CONSUMER_DIR}/consumer.cpp ${pc_flags}
    -o ${WORK_DIR}/pkg-config-consumer)
# pkg-config gives no run path; the loader is told where the libraries are.
get_filename_component(lib_dir "${pc_dir}" DIRECTORY)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib_dir} ${WORK_DIR}/pkg-config-consumer)
if(NOT out STREQUAL "consumer ok\n")
  message(FATAL_ERROR "pkg-config consumer printed: ${out}")
endif()
message(STATUS "pkg-config consumer: ${out}")
