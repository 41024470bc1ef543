#include "app/gallery/commands/GalleryOpenActions.h"

#include <filesystem>
#include <memory>
#include <string>

#include <QMenu>
#include <gtest/gtest.h>

#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "platform/desktop/DesktopApplications.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileText.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::titlesOf;
using ovelmere::testing::writeText;

namespace {

namespace fs = std::filesystem;

// The companion's entry, under the name the availability query reads and the one it is started by.
void installCompanion(const fs::path& applications, const std::string& body)
{
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Vantelle\n" + body;
    writeText(applications / platform::kVantelleDesktopId, entry);
    writeText(applications / platform::kVantelleDesktopId, entry);
}

}  // namespace

// Open With offers the companion by the rule "Open in Vantelle" follows: installed means an
// entry that is not hidden and whose program runs.
TEST(GalleryOpenActions, OpenWithOffersTheCompanionOnlyWhenItsProgramRuns)
{
    ovelmere::testing::ensureApplication();
    struct Case {
        const char* name;
        std::string homeEntry;    // empty: none in the user's folder
        std::string systemEntry;  // empty: none in the system folder
        bool offered;
    };
    ovelmere::testing::IsolatedUserFolders folders;
    const fs::path program = folders.root() / "bin" / "vantelle";
    writeText(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    const std::string runs = "Exec=\"" + program.string() + "\" %f\n";
    const std::string missing = (folders.root() / "bin" / "gone").string();
    const Case cases[] = {
        {"a program that runs", runs, "", true},
        {"a program that is not there", "Exec=" + missing + " %f\n", "", false},
        {"a TryExec that is not there", "TryExec=" + missing + "\n" + runs, "", false},
        {"a hidden entry before one that runs", "Hidden=true\n" + runs, runs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovelmere::testing::TempDir dir;
        ovelmere::testing::ScopedEnvironment environment;
        environment.set("XDG_DATA_HOME", (dir / "home").string());
        // The system folder stays listed: the MIME database lives there.
        environment.set("XDG_DATA_DIRS", (dir / "system").string() + ":/usr/share");
        if (!c.homeEntry.empty())
            installCompanion(dir / "home" / "applications", c.homeEntry);
        if (!c.systemEntry.empty())
            installCompanion(dir / "system" / "applications", c.systemEntry);
        platform::Preferences preferences(dir / "preferences.json");
        GalleryOpenActions opening(GalleryOpenActions::Host{}, preferences);
        coreapi::ImageRecord record;
        record.filePath = (dir / "roll" / "frame.jpg").string();
        record.fileName = "frame.jpg";
        record.fileExtension = "jpg";

        const std::unique_ptr<QMenu> menu(opening.openWithMenu(record, nullptr));
        EXPECT_EQ(titlesOf(*menu).contains(QStringLiteral("Vantelle")), c.offered) << titlesOf(*menu).join(", ").toStdString();
    }
}

// The default-editor item names an entry only when the system lists it for the file's type; a
// program picked with "Other…" can be listed for none and is offered for every kind.
TEST(GalleryOpenActions, TheDefaultEditorItemNeedsAnEntryListedForTheFilesType)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    ovelmere::testing::ScopedEnvironment environment;
    // The system folder stays listed: the MIME database lives there.
    environment.set("XDG_DATA_DIRS", (folders.root() / "system").string() + ":/usr/share");
    const fs::path apps = folders.root() / "system" / "applications";
    writeText(apps / "jpegtool.desktop", "[Desktop Entry]\nType=Application\nName=JpegTool\nExec=jpegtool %f\nMimeType=image/jpeg;\n");
    writeText(apps / "rawfix.desktop",
              "[Desktop Entry]\nType=Application\nName=RawFix\nExec=rawfix %f\nMimeType=image/x-nikon-nef;\n");
    const fs::path program = folders.root() / "bin" / "tweak";
    writeText(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    const fs::path notes = folders.root() / "bin" / "notes.txt";
    writeText(notes, "not a program");

    struct Case {
        const char* extension;
        const char* key;
        fs::path editor;
        std::string title;  // empty: no item
    };
    const Case cases[] = {
        {"jpg", "defaultJpegEditor", apps / "jpegtool.desktop", "Open JPEG in JpegTool"},
        {"png", "defaultJpegEditor", apps / "jpegtool.desktop", ""},
        {"NEF", "defaultRawEditor", apps / "rawfix.desktop", "Open NEF in RawFix"},
        {"NEF", "defaultRawEditor", apps / "jpegtool.desktop", ""},
        {"NEF", "defaultRawEditor", program, "Open NEF in tweak"},
        {"png", "defaultJpegEditor", program, "Open PNG in tweak"},
        {"jpg", "defaultJpegEditor", notes, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " with " + c.editor.filename().string());
        platform::Preferences preferences(folders.root() / "preferences.json");
        preferences.setString(c.key, c.editor.string());
        GalleryOpenActions opening(GalleryOpenActions::Host{}, preferences);
        coreapi::ImageRecord record;
        record.fileName = std::string("frame.") + c.extension;
        record.filePath = (folders.root() / "roll" / record.fileName).string();
        record.fileExtension = c.extension;

        QMenu menu;
        const QAction* item = opening.defaultEditorMenuItem(record, &menu);
        EXPECT_EQ(item ? item->text().toStdString() : std::string(), c.title);
    }

    // The user's own entry of the same id stands in for the system one chosen; an entry file of
    // the same name outside the applications folders is another program and is not offered.
    writeText(fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "jpegtool.desktop",
              "[Desktop Entry]\nType=Application\nName=JpegTool Mine\nExec=jpegtool %f\nMimeType=image/jpeg;\n");
    const fs::path elsewhere = folders.root() / "Desktop" / "jpegtool.desktop";
    writeText(elsewhere, "[Desktop Entry]\nType=Application\nName=Other\nExec=other %f\nMimeType=image/jpeg;\n");
    const std::pair<fs::path, std::string> shadowed[] = {{apps / "jpegtool.desktop", "Open JPEG in JpegTool Mine"},
                                                         {elsewhere, ""}};
    for (const auto& [editor, title] : shadowed) {
        SCOPED_TRACE(editor.string());
        platform::Preferences preferences(folders.root() / "preferences.json");
        preferences.setString("defaultJpegEditor", editor.string());
        GalleryOpenActions opening(GalleryOpenActions::Host{}, preferences);
        coreapi::ImageRecord record;
        record.fileName = "frame.jpg";
        record.filePath = (folders.root() / "roll" / record.fileName).string();
        record.fileExtension = "jpg";
        QMenu menu;
        const QAction* item = opening.defaultEditorMenuItem(record, &menu);
        EXPECT_EQ(item ? item->text().toStdString() : std::string(), title);
    }
}

// A window other than the gallery's (the floating viewer) divides "Other…" from the list in its
// "Open With" and in both halves of the pair submenu, also when no application is listed.
TEST(GalleryOpenActions, AViewersOpenWithMenusKeepTheirDividerWithNoApplication)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    ovelmere::testing::ScopedEnvironment environment;
    // No applications folder anywhere: nothing is listed for any file.
    environment.set("XDG_DATA_DIRS", (folders.root() / "system").string());
    platform::Preferences preferences(folders.root() / "preferences.json");
    GalleryOpenActions opening(GalleryOpenActions::Host{}, preferences);
    const auto photo = [&](const std::string& name, const std::string& extension) {
        coreapi::ImageRecord record;
        record.fileName = name;
        record.filePath = (folders.root() / "pair" / name).string();
        record.fileExtension = extension;
        return record;
    };
    const coreapi::ImageRecord jpeg = photo("DSC_7.jpg", "jpg");
    opening.setCounterpart(jpeg.filePath, photo("DSC_7.NEF", "NEF"));
    const QStringList dividerAndOther{"-", "Other…"};

    const std::unique_ptr<QMenu> openWith(opening.openWithMenu(jpeg, nullptr));
    EXPECT_EQ(titlesOf(*openWith), dividerAndOther);
    EXPECT_FALSE(openWith->separatorsCollapsible()) << "a leading divider is drawn, not hidden";
    QMenu menu;
    QAction* pair = opening.pairOpenMenuItem(jpeg, &menu, GalleryOpenActions::PairWording::byKind);
    ASSERT_TRUE(pair && pair->menu());
    ASSERT_EQ(titlesOf(*pair->menu()), (QStringList{"Open JPEG (DSC_7.jpg)", "Open RAW (DSC_7.NEF)"}));
    for (QAction* half : pair->menu()->actions()) {
        SCOPED_TRACE(half->text().toStdString());
        ASSERT_TRUE(half->menu());
        EXPECT_EQ(titlesOf(*half->menu()), dividerAndOther);
        EXPECT_FALSE(half->menu()->separatorsCollapsible());
    }
}
