#pragma once

#include <optional>

#include <QString>

#include "app/query/QueryOptions.h"

namespace ovelmere {

// Texts and rules of the numeric condition fields. Values are in each field's stored unit:
// seconds for shutter speed and duration, fractions 0…1 for face quality and the film negative
// score, whole faces for the two counts.
QString menuTitle(NumericField field);
QString sentenceTitle(NumericField field);
QString columnKey(NumericField field);
QString predicateKind(NumericField field);

// "—" for a value that is not finite; whole numbers below 1 000 000 in decimal; else "%g".
QString plainNumberText(double value);

QString valueText(NumericField field, double value);

// What the user typed, in the stored unit; nothing when the text is not acceptable for the field.
std::optional<double> parseValue(NumericField field, const QString& text);

}  // namespace ovelmere
