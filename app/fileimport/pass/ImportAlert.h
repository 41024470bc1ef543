#pragma once

#include <optional>
#include <string>

class QWidget;

namespace ovelmere {

// One modal alert of an import: its texts, its one button and, when present, the scrollable
// detail text named "Import issues".
struct ImportAlert {
    enum class Style { informational, warning };
    Style style = Style::informational;
    std::string title{};
    std::string informativeText{};
    std::optional<std::string> detailsText{};
    std::string button = "OK";
    bool operator==(const ImportAlert&) const = default;
};

// Shows the alert window-modal over `parent` and returns once it is closed. Main thread.
void showImportAlert(const ImportAlert& alert, QWidget* parent);

}  // namespace ovelmere
