// Readable Qt texts in test failure messages.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// gtest picks these PrintTo overloads for Qt strings and lists in assertion output; operator<<
// serves text streamed after an assertion.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << "{" << list.join(QStringLiteral(", ")).toStdString() << "}";
}
inline std::ostream& operator<<(std::ostream& os, const QString& text) {
  return os << text.toStdString();
}
