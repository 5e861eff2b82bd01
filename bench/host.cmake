# kelo-bench host: a HostSession and a viewer over kelo-signal on loopback,
# capturing a private Xvfb, with a private keyring.
target_link_libraries(kelo-bench PRIVATE app_core test_viewer_support)
