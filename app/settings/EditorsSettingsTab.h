#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/settings/EditorChoices.h"

class QComboBox;
class QPushButton;

namespace ovelmere {

namespace platform {
class Preferences;
}

// The "Editors" tab: the default JPEG and RAW editors the grid's menu offers as fast-path
// items, stored as desktop-entry paths ("" for none). The lists are rebuilt each time the tab
// is shown. Main thread.
class EditorsSettingsTab : public QWidget {
    Q_OBJECT
public:
    struct Sources {
        ApplicationsForExtension applications{};                 // the gallery's discovery
        std::function<std::vector<std::string>()> rawExtensions{};  // the catalogue's RAW extensions
        // "Other…": a desktop entry or a program the user picks; none when cancelled.
        std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseApplication{};
    };

    EditorsSettingsTab(platform::Preferences& preferences, Sources sources, QWidget* parent = nullptr);

    QComboBox* jpegPicker() const { return m_jpeg; }
    QComboBox* rawPicker() const { return m_raw; }
    QPushButton* jpegOther() const { return m_jpegOther; }
    QPushButton* rawOther() const { return m_rawOther; }

    // Rebuilds both candidate lists and shows the stored choices.
    void reload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill(QComboBox* picker, const std::vector<platform::DesktopApplication>& candidates, const std::string& key);
    void showStored(QComboBox* picker, const std::string& key);
    void chooseOther(const std::string& key);

    platform::Preferences& m_preferences;
    Sources m_sources;
    QComboBox* m_jpeg = nullptr;
    QComboBox* m_raw = nullptr;
    QPushButton* m_jpegOther = nullptr;
    QPushButton* m_rawOther = nullptr;
};

}  // namespace ovelmere
