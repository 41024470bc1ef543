#pragma once

#include <string>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere::faces {

// Text trimmed of white space and line breaks at both ends.
QString trimmedText(const QString& text);

// The names a face can be given: the keywords filed directly under "People" and the persons'
// names, trimmed, without duplicates, sorted case-insensitively.
std::vector<QString> faceNameSuggestionLabels(const std::vector<coreapi::KeywordNode>& keywords,
                                              const std::vector<coreapi::PersonSummaryRecord>& persons);

// The labels, in order, whose lower case begins with the trimmed text in lower case, leaving out
// a label exactly equal to it; every label for a blank text.
std::vector<QString> nameSuggestions(const std::vector<QString>& labels, const QString& text);

// Reads the catalogue's keyword vocabulary and persons. Main thread.
QCoro::Task<std::vector<QString>> loadFaceNameSuggestions();

}  // namespace ovelmere::faces
