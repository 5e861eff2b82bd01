#pragma once

#include <optional>

#include <QVariant>

namespace kelo {

// The number a QVariant holds, of any integer or floating-point type; nullopt
// for anything else (a text that reads as a number too) and for NaN or infinity.
std::optional<double> variantNumber(const QVariant& value);

}  // namespace kelo
