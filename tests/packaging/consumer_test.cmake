# Installs the build tree into a fresh prefix, checks what landed where, then builds and runs the
# consumer against it twice, with find_package(ztchipsrvsat) and with pkg-config, and a test on the
# installed test doubles; none with LD_LIBRARY_PATH.
#   cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DWORK_DIR=... -DCXX=... -DGENERATOR=...
#         -DLIBDIR=lib -DINCLUDEDIR=include -DRUNTIME_LIBDIR=... -DRUNTIME_INCLUDEDIR=...
#         -DNDK_LIBRARY=... -DNDK_SOVERSION=... [-DSANITIZE=address,undefined] -P consumer_test.cmake

function(run)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_consumer_ok what)
  if(NOT out STREQUAL "consumer ok\n")
    message(FATAL_ERROR "${what} consumer printed: ${out}")
  endif()
  message(STATUS "${what} consumer: ${out}")
endfunction()

function(expect_doubles_ok what)
  if(NOT out MATCHES "\\[  PASSED  \\] 1 test")
    message(FATAL_ERROR "${what}: the test on the installed test doubles printed: ${out}")
  endif()
  message(STATUS "${what}: the installed test doubles work in a consumer's test")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Nothing lands in a shared folder of the prefix under a name another package could also use:
# below include/ and lib/ every entry is the package's own.
set(ndk_file lib${NDK_LIBRARY}.so)
set(own_entries
  ${INCLUDEDIR}/aidl/vendor/zelto/hardware/ztchipsrvsat
  ${RUNTIME_INCLUDEDIR}
  ${RUNTIME_LIBDIR}
  ${LIBDIR}/cmake/ztchipsrvsat
  ${LIBDIR}/pkgconfig/ztchipsrvsat.pc
  ${LIBDIR}/pkgconfig/ztchipsrvsat-testing.pc
  ${LIBDIR}/${ndk_file}
  bin/ztchipsrvsat-cli
  bin/ztchipsrvsat-service
  share/man/man1/ztchipsrvsat-cli.1
  share/man/man1/ztchipsrvsat-service.1
  share/bash-completion/completions/ztchipsrvsat-cli
  share/zsh/site-functions/_ztchipsrvsat-cli)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
foreach(path IN LISTS installed)
  set(own FALSE)
  foreach(entry IN LISTS own_entries)
    string(FIND "${path}" "${entry}" at)
    if(at EQUAL 0)
      set(own TRUE)
    endif()
  endforeach()
  get_filename_component(name "${path}" NAME)
  if(NOT own OR name STREQUAL "testing.h")
    message(FATAL_ERROR "installed where it may collide, or not meant for installing: ${path}")
  endif()
endforeach()
foreach(path
    ${LIBDIR}/${ndk_file}.${NDK_SOVERSION}
    ${RUNTIME_LIBDIR}/libbinder_ndk.so
    ${RUNTIME_INCLUDEDIR}/android/binder_ibinder.h
    ${RUNTIME_INCLUDEDIR}/binder_host/transport.h
    ${RUNTIME_INCLUDEDIR}/binder_host/recorder.h
    ${RUNTIME_INCLUDEDIR}/chip_conventions.h
    share/man/man1/ztchipsrvsat-service.1)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# The library keeps its versioned SONAME and finds the runtime relative to itself.
find_program(READELF readelf REQUIRED)
run(${READELF} -d ${prefix}/${LIBDIR}/${ndk_file})
file(RELATIVE_PATH to_runtime ${prefix}/${LIBDIR} ${prefix}/${RUNTIME_LIBDIR})
foreach(entry "SONAME[^\n]*\\[${ndk_file}\\.${NDK_SOVERSION}\\]" "RUNPATH[^\n]*\\[\\$ORIGIN/${to_runtime}\\]")
  if(NOT out MATCHES "${entry}")
    message(FATAL_ERROR "the installed library lacks ${entry}:\n${out}")
  endif()
endforeach()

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
expect_consumer_ok("find_package")
run(${WORK_DIR}/cmake-build/doubles_consumer)
expect_doubles_ok("find_package")

find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed (scripts/install-deps.sh installs it)")
endif()
set(pc_dir ${prefix}/${LIBDIR}/pkgconfig)
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG} --cflags --libs ztchipsrvsat)
string(STRIP "${out}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(sanitize_flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 ${sanitize_flags} ${CONSUMER_DIR}/consumer.cpp ${pc_flags}
    -o ${WORK_DIR}/pkg-config-consumer)
run(${WORK_DIR}/pkg-config-consumer)
expect_consumer_ok("pkg-config")
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG} --cflags --libs
    ztchipsrvsat-testing gmock_main)
string(STRIP "${out}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${CXX} -std=c++17 ${sanitize_flags} ${CONSUMER_DIR}/doubles_consumer.cpp ${pc_flags}
    -o ${WORK_DIR}/pkg-config-doubles-consumer)
run(${WORK_DIR}/pkg-config-doubles-consumer)
expect_doubles_ok("pkg-config")

# The installed programs find both libraries through their RUNPATH, also once the prefix has moved.
set(moved ${WORK_DIR}/moved-prefix)
file(RENAME ${prefix} ${moved})
foreach(program ztchipsrvsat-cli ztchipsrvsat-service)
  if(EXISTS ${moved}/bin/${program})
    run(${moved}/bin/${program} --help)
    message(STATUS "${program} --help runs from a moved prefix")
  endif()
endforeach()
