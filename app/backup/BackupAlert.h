#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace ovelmere {

// One modal alert of backup, restore or reset: warning and informational alerts have one "OK"
// button; a destructive confirmation is critical and its last button acts.
struct BackupAlert {
    enum class Style { warning, informational, critical };
    Style style = Style::warning;
    std::string title{};
    std::string message{};
    std::vector<std::string> buttons{"OK"};
    int defaultButton = 0;  // the button Return presses
};

// Shows the alert and answers the index of the button pressed (-1 when dismissed otherwise).
using BackupAlertPresenter = std::function<int(const BackupAlert&)>;

// A modal message box over `parent` (none: application-modal).
BackupAlertPresenter messageBoxPresenter(std::function<QWidget*()> parent);

}  // namespace ovelmere
