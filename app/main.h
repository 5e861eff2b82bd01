#pragma once

#include <qcoro/qcorotask.h>

namespace kelo {

// The app library's entry point: prepares the platform services in their fixed
// order, each awaited before the next, and then runs the application root.
QCoro::Task<> main();

}  // namespace kelo
