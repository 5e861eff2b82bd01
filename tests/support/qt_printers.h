#pragma once

#include <ostream>

#include <QString>

// GoogleTest prints QString (and so QStringList) as readable text in failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
