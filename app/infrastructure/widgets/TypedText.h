#pragma once

#include <QString>

namespace ovelmere {

// Typed text as the query controls read it: blanks (spaces, tabs and other space separators)
// trimmed from both ends, line breaks kept.
QString trimmedOfBlanks(const QString& text);

}  // namespace ovelmere
