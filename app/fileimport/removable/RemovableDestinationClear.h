#pragma once

class QWidget;

namespace ovelmere {

// Asks whether to forget the saved removable-import destination; true only for "Clear".
bool confirmClearingRemovableDestination(QWidget* parent);

}  // namespace ovelmere
