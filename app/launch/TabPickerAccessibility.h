#pragma once

namespace ovelmere {

// Makes the title bar's tab picker read as what it is: a list of page tabs (the widget with the
// property "tabPicker" set) whose buttons (property "tabButton") are page tabs, the current one
// selected, rather than a group of check boxes. Installs a process-wide accessibility factory;
// idempotent. Main thread.
void installTabPickerAccessibility();

}  // namespace ovelmere
