# kelo-bench files: two FileTransfers joined by in-memory channels.
target_link_libraries(kelo-bench PRIVATE App kelo_test_support)
