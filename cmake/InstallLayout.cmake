# Where `cmake --install` puts things. The host runtime (libbinder_ndk.so and its android/ and
# binder_host/ headers) goes into folders of its own, so it never collides with another binder runtime
# installed in the same prefix; the binding library and the programs find it through their RUNPATH.
include(GNUInstallDirs)

set(ZTCHIP_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ztchipsrvsat)
set(ZTCHIP_INSTALL_RUNTIME_LIBDIR ${CMAKE_INSTALL_LIBDIR}/ztchipsrvsat)
set(ZTCHIP_INSTALL_RUNTIME_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/ztchipsrvsat)
# Installed programs sit in <prefix>/bin and link both libraries directly.
set(ZTCHIP_PROGRAM_INSTALL_RPATH
    "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}" "$ORIGIN/../${ZTCHIP_INSTALL_RUNTIME_LIBDIR}")
