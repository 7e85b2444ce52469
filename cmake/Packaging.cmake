# `cmake --install`: the two libraries, their headers, a CMake package (find_package(ztchipsrvsat)
# gives ztchipsrvsat::binder_ndk and ztchipsrvsat::ndk) and a pkg-config file (ztchipsrvsat.pc).
# The host runtime lands in the folders of cmake/InstallLayout.cmake; binder_host/testing.h (hooks
# for this project's tests and fuzzers) is not installed.
include(CMakePackageConfigHelpers)

set(ZTCHIP_NDK_LIBRARY vendor.zelto.hardware.ztchipsrvsat-V2-ndk)

# The library finds the runtime in its private folder below its own, wherever the prefix ends up.
file(RELATIVE_PATH ZTCHIP_LIBRARY_TO_RUNTIME /prefix/${CMAKE_INSTALL_LIBDIR}
     /prefix/${ZTCHIP_INSTALL_RUNTIME_LIBDIR})
set_target_properties(${ZTCHIP_NDK_LIBRARY} PROPERTIES
  EXPORT_NAME ndk
  INSTALL_RPATH "$ORIGIN/${ZTCHIP_LIBRARY_TO_RUNTIME}")

install(TARGETS ${ZTCHIP_NDK_LIBRARY}
  EXPORT ztchipsrvsatTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS binder_ndk
  EXPORT ztchipsrvsatTargets
  LIBRARY DESTINATION ${ZTCHIP_INSTALL_RUNTIME_LIBDIR}
  ARCHIVE DESTINATION ${ZTCHIP_INSTALL_RUNTIME_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/aidl
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
# The generated ones: InterfaceHash.h and the NoOp callback bases.
install(DIRECTORY ${PROJECT_BINARY_DIR}/src/generated/include/aidl
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
# What the example service's values mean (serials, response errors, indication filter bits, record
# fields), for its clients: <ztchipsrvsat/chip_conventions.h>, header-only.
install(FILES ${PROJECT_SOURCE_DIR}/examples/common/chip_conventions.h
        DESTINATION ${ZTCHIP_INSTALL_RUNTIME_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/runtime/include/android
        DESTINATION ${ZTCHIP_INSTALL_RUNTIME_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/runtime/include/binder_host
        DESTINATION ${ZTCHIP_INSTALL_RUNTIME_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "testing.h" EXCLUDE)

install(EXPORT ztchipsrvsatTargets NAMESPACE ztchipsrvsat:: DESTINATION ${ZTCHIP_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ztchipsrvsatConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/ztchipsrvsatConfig.cmake
  INSTALL_DESTINATION ${ZTCHIP_PACKAGE_DIR})
# The interface version is the major version: another major is another interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/ztchipsrvsatConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/ztchipsrvsatConfig.cmake
              ${PROJECT_BINARY_DIR}/packaging/ztchipsrvsatConfigVersion.cmake
        DESTINATION ${ZTCHIP_PACKAGE_DIR})

# The .pc's Libs put both library folders into the program's RUNPATH: the program links the
# runtime directly, and a private folder is on no loader path.
configure_file(${CMAKE_CURRENT_LIST_DIR}/ztchipsrvsat.pc.in
               ${PROJECT_BINARY_DIR}/packaging/ztchipsrvsat.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/ztchipsrvsat.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
