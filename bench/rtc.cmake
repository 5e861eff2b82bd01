# kelo-bench rtc: host and viewer peers over loopback against a private Xvfb.
target_link_libraries(kelo-bench PRIVATE rtc rtc_view kelo_test_support)
