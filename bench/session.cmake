# kelo-bench session: a HostSession and a ViewerSession over a private
# kelo-signal and Xvfb.
target_link_libraries(kelo-bench PRIVATE app_core kelo_test_support)
