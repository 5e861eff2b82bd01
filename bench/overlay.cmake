# kelo-bench overlay: the host program's drawing overlay on a private Xvfb.
target_link_libraries(kelo-bench PRIVATE runner_core kelo_test_support)
