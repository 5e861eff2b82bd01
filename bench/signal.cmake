# kelo-bench signal: drives a kelo-signal child process with simulated clients
# over HTTPS (Boost.Beast, OpenSSL).
find_package(Boost 1.74 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
target_link_libraries(kelo-bench PRIVATE Boost::headers OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json
                                         Threads::Threads)
target_compile_definitions(kelo-bench PRIVATE KELO_SIGNAL_BINARY="$<TARGET_FILE:kelo-signal>")
add_dependencies(kelo-bench kelo-signal)
