# kelo-bench host: a HostSession and a viewer over kelo-signal on loopback,
# capturing a private Xvfb, with a private keyring.
target_sources(kelo-bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/session/test_viewer.cpp)
target_link_libraries(kelo-bench PRIVATE app_core rtc_view kelo_test_support)
