# kelo-bench e2e: two KeloRemote programs on desktops of their own, connected
# as their users connect (tests/e2e), the viewer's screen read back.
target_sources(kelo-bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e/app_pair.cpp
                                  ${PROJECT_SOURCE_DIR}/tests/server/signal_server_process.cpp)
target_link_libraries(kelo-bench PRIVATE kelo_test_support)
target_compile_definitions(kelo-bench PRIVATE KELO_APP_BINARY="$<TARGET_FILE:KeloRemote>"
                                              KELO_PROBE_BINARY="$<TARGET_FILE:kelo-probe-window>")
add_dependencies(kelo-bench KeloRemote kelo-probe-window)
