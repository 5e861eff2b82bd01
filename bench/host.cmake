# kelo-bench host: a HostSession and a viewer over kelo-signal on loopback,
# capturing a private Xvfb, with a private keyring.
target_sources(kelo-bench PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/session/test_viewer.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/secret_service.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/test_tls.cpp)
target_link_libraries(kelo-bench PRIVATE App)
