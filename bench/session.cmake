# kelo-bench session: a HostSession and a ViewerSession over a private
# kelo-signal (its path comes with signal.cmake) and Xvfb.
target_sources(kelo-bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/server/signal_server_process.cpp)
target_link_libraries(kelo-bench PRIVATE app_core kelo_test_support)
