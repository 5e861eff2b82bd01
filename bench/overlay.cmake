# kelo-bench overlay: the host program's drawing overlay on a private Xvfb.
target_sources(kelo-bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/xvfb.cpp)
target_link_libraries(kelo-bench PRIVATE runner_core)
