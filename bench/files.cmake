# kelo-bench files: two FileTransfers joined by in-memory channels.
target_sources(kelo-bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fake_data_channel.cpp)
target_link_libraries(kelo-bench PRIVATE App)
