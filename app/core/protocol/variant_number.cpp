/*
 * Accepts only variants whose stored type is one of the listed integer or floating-point metatypes
 * and converts them to double, so a string such as "3" gives nullopt.
 */
#include "app/core/protocol/variant_number.h"

#include <cmath>

namespace kelo {

std::optional<double> variantNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double: {
      const double d = value.toDouble();
      // NaN and infinity can only come from a Float or Double here, and they are rejected rather
      // than returned.
      if (std::isfinite(d)) return d;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace kelo
