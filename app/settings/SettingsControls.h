#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QObject>
#include <QString>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "app/infrastructure/widgets/TextScale.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ovelmere {

namespace platform {
class Preferences;
}

// Stores a value the moment a control changes and writes the file durably; a failed write is
// logged and the value stays in the store for the next write.
void storePreference(platform::Preferences& preferences, const std::string& key, nlohmann::json value);
// Removes a stored value and writes the file durably.
void forgetPreference(platform::Preferences& preferences, const std::string& key);

// Calls `changed` on the main thread after each change of `key`, while the watch lives.
class PreferenceWatch : public QObject {
    Q_OBJECT
public:
    PreferenceWatch(platform::Preferences& preferences, std::string key, std::function<void()> changed,
                    QObject* parent);
    ~PreferenceWatch() override;

private:
    platform::Preferences& m_preferences;
    uint64_t m_token = 0;
};

// A check box bound to a Boolean preference.
class BoundToggle : public QCheckBox {
    Q_OBJECT
public:
    BoundToggle(const QString& title, platform::Preferences& preferences, std::string key, QWidget* parent = nullptr);

private:
    void showStored();

    platform::Preferences& m_preferences;
    std::string m_key;
};

// One choice of a bound picker: what it shows and the value it stores.
struct BoundChoiceItem {
    QString title;
    nlohmann::json value;
};

// A drop-down picker bound to a preference. A stored value that none of the choices holds is
// left as it is, and the picker then shows no choice.
class BoundChoice : public QComboBox {
    Q_OBJECT
public:
    BoundChoice(const QString& title, platform::Preferences& preferences, std::string key,
                std::vector<BoundChoiceItem> items, QWidget* parent = nullptr);

    const std::vector<BoundChoiceItem>& items() const { return m_items; }

private:
    void showStored();

    platform::Preferences& m_preferences;
    std::string m_key;
    std::vector<BoundChoiceItem> m_items;
};

// A row of exclusive buttons (a segmented control, or radio buttons) bound to a preference; no
// button is checked while the stored value is none of the choices.
class BoundButtonGroup : public QWidget {
    Q_OBJECT
public:
    enum class Look { segments, radios };

    BoundButtonGroup(const QString& title, platform::Preferences& preferences, std::string key,
                     std::vector<BoundChoiceItem> items, Look look, QWidget* parent = nullptr);

    QAbstractButton* button(int index) const;
    int checkedIndex() const;

private:
    void showStored();

    platform::Preferences& m_preferences;
    std::string m_key;
    std::vector<BoundChoiceItem> m_items;
    QButtonGroup* m_group = nullptr;
};

// Texts of the settings rows. Each carries its text style; `applyTextScale` sets the fonts.
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);
QLabel* headingLabel(const QString& text, QWidget* parent = nullptr);
// Shows a label's text in the warning orange, readable on the dark palette.
void markAsWarning(QLabel* label);
// Marks a widget with the text style `applyTextScale` gives it.
void setTextStyle(QWidget* widget, TextStyle style);
// Marks a widget whose digits `applyTextScale` gives one width, for counts that line up.
void setMonospacedDigits(QWidget* widget);
// Sets every marked widget below `root` to its style's size at `scale`, and the others to the
// body size.
void applyTextScale(QWidget* root, double scale);

// Applies the scale the nearest ancestor was given by `applyTextScale`, for widgets added later.
void applyInheritedTextScale(QWidget* widget);

// One settings row: a vertical stack, spacing 8, 4 points above and below, holding `control`
// and, when given, the help text under it.
QWidget* settingsRow(QWidget* control, const QString& help, QWidget* parent = nullptr);
// A control with its title on the left, as a row's first line.
QWidget* titledControl(const QString& title, QWidget* control, QWidget* parent = nullptr);
// A grouped section: a heading above its rows.
QWidget* settingsSection(const QString& title, const std::vector<QWidget*>& rows, QWidget* parent = nullptr);

// A frameless area that scrolls its content up and down only: it asks for the width its
// content needs, so a larger text size widens the window instead of cutting rows off.
QScrollArea* settingsScrollArea(QWidget* parent = nullptr);

}  // namespace ovelmere
