# kelo-bench e2e: two KeloRemote programs on desktops of their own, connected
# as their users connect (tests/e2e), the viewer's screen read back.
target_link_libraries(kelo-bench PRIVATE app_pair_support)
