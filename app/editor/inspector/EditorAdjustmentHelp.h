#pragma once

#include <QString>

namespace ovelmere {

// The one-sentence help of an adjustment slider, by its label exactly as shown ("Temp." and
// "Temperature" alike); "Adjust <label in lower case>." for a label without a sentence.
QString editorAdjustmentHelp(const QString& label);

}  // namespace ovelmere
