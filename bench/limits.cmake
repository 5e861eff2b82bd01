# kelo-bench limits: sender limits on a host and a viewer in one process.
target_link_libraries(kelo-bench PRIVATE rtc rtc_view kelo_test_support)
