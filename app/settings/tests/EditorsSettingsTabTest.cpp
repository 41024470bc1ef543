#include "app/settings/EditorsSettingsTab.h"

#include <fstream>

#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

QStringList choices(const QComboBox* picker)
{
    QStringList shown;
    for (int index = 0; index < picker->count(); ++index)
        shown << picker->itemText(index);
    return shown;
}

TEST(EditorsSettingsTab, OffersTheCandidatesAndStoresTheChoiceAsTheEntryPath)
{
    testing::ensureApplication();
    testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    registerPreferenceDefaults(preferences);
    preferences.setString("defaultJpegEditor", "/elsewhere/picked.desktop");  // chosen with "Other…" before

    const auto app = [&](const char* name) {
        return platform::DesktopApplication{.desktopFile = folder / (std::string(name) + ".desktop"), .name = name};
    };
    const std::filesystem::path paint = folder / "Paint.desktop";
    std::ofstream(paint) << "[Desktop Entry]\nType=Application\nName=Paint\nExec=paint %f\n";
    const std::filesystem::path notes = folder / "notes.txt";
    std::ofstream(notes) << "not an application\n";
    std::optional<std::filesystem::path> picked;
    EditorsSettingsTab::Sources sources{
        .applications = [&](const std::string& extension) {
            if (extension == "jpg")
                return std::vector<platform::DesktopApplication>{app("Paint"), app("Develop")};
            if (extension == "nef")
                return std::vector<platform::DesktopApplication>{app("Develop")};
            return std::vector<platform::DesktopApplication>{app("Develop"), app("Paint")};
        },
        .rawExtensions = [] { return std::vector<std::string>{"nef", "cr2"}; },
        .chooseApplication = [&](QWidget*) { return picked; }};
    EditorsSettingsTab tab(preferences, std::move(sources));

    EXPECT_EQ(choices(tab.jpegPicker()), (QStringList{"None", "Paint", "Develop"}));
    EXPECT_EQ(choices(tab.rawPicker()), (QStringList{"None", "Develop"})) << "only what opens every RAW extension";
    EXPECT_EQ(tab.jpegPicker()->currentText(), "None") << "a stored editor that is no candidate shows None";
    EXPECT_EQ(preferences.stringValue("defaultJpegEditor"), "/elsewhere/picked.desktop") << "and stays stored";

    tab.rawPicker()->setCurrentIndex(1);
    emit tab.rawPicker()->activated(1);
    EXPECT_EQ(platform::Preferences(folder / "preferences.json").stringValue("defaultRawEditor"),
              (folder / "Develop.desktop").string());

    tab.jpegOther()->click();  // cancelled
    EXPECT_EQ(preferences.stringValue("defaultJpegEditor"), "/elsewhere/picked.desktop");
    picked = notes;
    tab.jpegOther()->click();
    EXPECT_EQ(preferences.stringValue("defaultJpegEditor"), "/elsewhere/picked.desktop") << "a file that is no application";
    picked = paint;
    tab.jpegOther()->click();
    EXPECT_EQ(preferences.stringValue("defaultJpegEditor"), paint.string());
    EXPECT_EQ(tab.jpegPicker()->currentText(), "Paint");

    tab.jpegPicker()->setCurrentIndex(0);
    emit tab.jpegPicker()->activated(0);
    EXPECT_EQ(platform::Preferences(folder / "preferences.json").stringValue("defaultJpegEditor"), "");
}

}  // namespace
}  // namespace ovelmere
