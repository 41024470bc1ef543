#pragma once

#include <QWidget>

namespace ovelmere {

class BrowseColumnsEditor;
namespace platform {
class Preferences;
}

// The "Browser" tab: the browse table's page size, media at launch, thumbnails, information
// columns and collapsing, apart from the gallery's own settings.
class BrowserSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit BrowserSettingsTab(platform::Preferences& preferences, QWidget* parent = nullptr);

    BrowseColumnsEditor* columnsEditor() const { return m_columns; }

private:
    BrowseColumnsEditor* m_columns = nullptr;
};

}  // namespace ovelmere
