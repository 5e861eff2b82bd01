# kelo-bench vnc: KeloRemote's programs (tests/e2e) against TigerVNC, read back
# from the viewer's X server; the viewer's paints are counted from its damage reports.
pkg_check_modules(BENCH_XCB REQUIRED IMPORTED_TARGET xcb xcb-damage xcb-xfixes)
target_link_libraries(kelo-bench PRIVATE app_pair_support PkgConfig::BENCH_XCB)
