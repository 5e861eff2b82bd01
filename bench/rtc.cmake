# kelo-bench rtc: host and viewer peers over loopback against a private Xvfb.
pkg_check_modules(BENCH_RTC_X11 REQUIRED IMPORTED_TARGET x11 xrandr)
target_sources(kelo-bench PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/support/xvfb.cpp
  ${PROJECT_SOURCE_DIR}/tests/rtc/screen_painter.cpp)
target_link_libraries(kelo-bench PRIVATE rtc PkgConfig::BENCH_RTC_X11)
