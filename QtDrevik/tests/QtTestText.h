#pragma once

// Text helpers the Qt layer's tests share: GoogleTest shows a QString as its
// quoted text in failure messages, and q() turns a core string into one.

#include <QString>

#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

inline QString q(const std::string& s) { return QString::fromStdString(s); }
