# Where `cmake --install` puts things. The host runtime (libbinder_ndk.so and its android/ and
# binder_host/ headers) goes into folders of its own, so it never collides with another binder runtime
# installed in the same prefix; the binding library and the programs find it through their RUNPATH.
include(GNUInstallDirs)

set(ZTCHIP_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ztchipsrvsat)
set(ZTCHIP_INSTALL_RUNTIME_LIBDIR ${CMAKE_INSTALL_LIBDIR}/ztchipsrvsat)
set(ZTCHIP_INSTALL_RUNTIME_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/ztchipsrvsat)
# A .pc file names its prefix relative to its own folder, so the prefix may move or be chosen with
# `cmake --install --prefix`.
file(RELATIVE_PATH ZTCHIP_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZTCHIP_PC_TO_PREFIX "${ZTCHIP_PC_TO_PREFIX}")
# Installed programs sit in <prefix>/bin and link both libraries directly.
set(ZTCHIP_PROGRAM_INSTALL_RPATH
    "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}" "$ORIGIN/../${ZTCHIP_INSTALL_RUNTIME_LIBDIR}")
