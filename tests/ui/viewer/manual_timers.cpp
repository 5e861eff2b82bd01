/*
 * Gives now() a fixed local start that elapsed time is added to.
 */
#include "tests/ui/viewer/manual_timers.h"

namespace kelo::test {

ManualTimers::ManualTimers() : start_(QDate(2024, 3, 1), QTime(10, 0)) {}

}  // namespace kelo::test
