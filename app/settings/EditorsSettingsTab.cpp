#include "app/settings/EditorsSettingsTab.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings/SettingsControls.h"
#include "platform/desktop/DesktopApplications.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr char kJpegKey[] = "defaultJpegEditor";
constexpr char kRawKey[] = "defaultRawEditor";

std::optional<std::filesystem::path> chooseWithDialog(QWidget* parent)
{
    const QString file = QFileDialog::getOpenFileName(parent, QStringLiteral("Choose Application"),
                                                      QStringLiteral("/usr/share/applications"),
                                                      QStringLiteral("Applications (*.desktop);;All Files (*)"));
    if (file.isEmpty())
        return std::nullopt;
    return std::filesystem::path(QFile::encodeName(file).toStdString());
}

}  // namespace

EditorsSettingsTab::EditorsSettingsTab(platform::Preferences& preferences, Sources sources, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_sources(std::move(sources))
{
    setAccessibleName(QStringLiteral("Editors"));
    if (!m_sources.applications)
        m_sources.applications = platform::applicationsForExtension;
    if (!m_sources.chooseApplication)
        m_sources.chooseApplication = chooseWithDialog;

    const auto row = [this](const QString& title, QComboBox*& picker, QPushButton*& other, const char* key,
                            const QString& help) {
        picker = new QComboBox(this);
        picker->setAccessibleName(title);
        picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        other = new QPushButton(QStringLiteral("Other\u2026"), this);
        other->setAccessibleName(title + QStringLiteral(": Other\u2026"));
        auto* line = new QWidget(this);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(title, line);
        label->setBuddy(picker);
        layout->addWidget(label);
        layout->addWidget(picker);
        layout->addWidget(other);
        layout->addStretch(1);
        const std::string stored = key;
        QComboBox* shown = picker;
        connect(picker, &QComboBox::activated, this, [this, shown, stored](int index) {
            storePreference(m_preferences, stored, QFile::encodeName(shown->itemData(index).toString()).toStdString());
        });
        connect(other, &QPushButton::clicked, this, [this, stored] { chooseOther(stored); });
        new PreferenceWatch(m_preferences, key, [this, shown, stored] { showStored(shown, stored); }, picker);
        return settingsRow(line, help, this);
    };
    auto* column = new QVBoxLayout(this);
    column->addWidget(row(QStringLiteral("Default JPEG editor"), m_jpeg, m_jpegOther, kJpegKey,
                          QStringLiteral("Used by the \"Open JPEG in <App>\" fast-path item between \"Open\" and "
                                         "\"Open With\" in the photo grid's right-click menu. \"None\" suppresses the "
                                         "fast-path item.")));
    column->addWidget(row(QStringLiteral("Default RAW editor"), m_raw, m_rawOther, kRawKey,
                          QStringLiteral("Used by the \"Open RAW in <App>\" fast-path item in the photo grid's "
                                         "right-click menu. Only editors capable of opening every RAW format the "
                                         "catalog knows about are listed. \"None\" suppresses the fast-path item.")));
    column->addStretch(1);
    reload();
}

void EditorsSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reload();
}

void EditorsSettingsTab::reload()
{
    fill(m_jpeg, jpegEditorCandidates(m_sources.applications), kJpegKey);
    const std::vector<std::string> raw = m_sources.rawExtensions ? m_sources.rawExtensions() : std::vector<std::string>{};
    fill(m_raw, rawEditorCandidates(raw, m_sources.applications), kRawKey);
}

void EditorsSettingsTab::fill(QComboBox* picker, const std::vector<platform::DesktopApplication>& candidates, const std::string& key)
{
    const QSignalBlocker quiet(picker);
    picker->clear();
    picker->addItem(QStringLiteral("None"), QString());
    for (const platform::DesktopApplication& candidate : candidates)
        picker->addItem(candidate.name, QFile::decodeName(candidate.desktopFile.c_str()));
    showStored(picker, key);
}

void EditorsSettingsTab::showStored(QComboBox* picker, const std::string& key)
{
    // A stored editor that is not among the candidates shows "None"; the stored value stays.
    const QString stored = QFile::decodeName(m_preferences.stringValue(key).value_or("").c_str());
    const int index = stored.isEmpty() ? 0 : picker->findData(stored);
    const QSignalBlocker quiet(picker);
    picker->setCurrentIndex(index < 0 ? 0 : index);
}

void EditorsSettingsTab::chooseOther(const std::string& key)
{
    const std::optional<std::filesystem::path> chosen = m_sources.chooseApplication(window());
    // Only a desktop entry or a program can be the editor; anything else is not stored.
    if (!chosen || !platform::applicationAtPath(*chosen))
        return;
    storePreference(m_preferences, key, chosen->string());
}

}  // namespace ovelmere
