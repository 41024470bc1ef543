#include "app/gallery/commands/GalleryContextMenu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/fileimport/materialize/MaterializeClassification.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryMaterialize.h"
#include "app/gallery/commands/GalleryOpenActions.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/commands/GalleryTileMenu.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "platform/desktop/DesktopApplications.h"
#include "platform/testing/FileText.h"
#include "platform/video/testing/VideoFixtureWriter.h"

using namespace ovelmere;
using ovelmere::testing::actionNamed;
using ovelmere::testing::readText;
using ovelmere::testing::titlesOf;
using ovelmere::testing::waitUntil;
using ovelmere::testing::writeText;

namespace {

// The titles of a menu without the applications this machine has installed.
QStringList ownTitlesOf(const QMenu& menu, const QStringList& installedHere)
{
    QStringList titles;
    for (const QString& title : titlesOf(menu))
        if (!installedHere.contains(title))
            titles << title;
    return titles;
}

class GalleryContextMenuFixture : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void open(std::vector<ovelmere::testing::TestPhoto> photos)
    {
        m_ids = addPhotos(photos);
        m_view = std::make_unique<PhotosView>(*m_preferences);
        PhotosViewHooks hooks;
        hooks.backupOrRestoreRunning = [this] { return m_backingUp; };
        m_view->setHooks(std::move(hooks));
        m_view->installCommands(m_lease, m_editorSaves);
        m_view->resize(900, 600);
        m_view->show();
        QCoro::waitFor(m_view->loadPage(1));
    }

    // The roll's photo `name` keeps its size but none of its bytes are on the disk, as a cloud
    // provider leaves it.
    bool leaveOnlyOnline(const std::string& name) const
    {
        const std::string path = pathOf({"roll", name, ""});
        return ::truncate(path.c_str(), 0) == 0 && ::truncate(path.c_str(), 4096) == 0 &&
               ovelmere::testing::markCloudPlaceholder(path);
    }

    // The routes that ask whether an original is online only answer from the file itself.
    static void routeCloudChecksToTheFiles(GalleryActionRoutes& routes)
    {
        const auto onlineOnly = [](const std::string& path) {
            return materializeFileClass(path, {}) == CloudFileClass::placeholder;
        };
        routes.needsMaterialize = onlineOnly;
        routes.materializableCount = [onlineOnly](std::vector<coreapi::ImageRecord> records) {
            const auto count = std::count_if(records.begin(), records.end(), [&](const coreapi::ImageRecord& record) {
                return onlineOnly(record.filePath);
            });
            return [](int64_t n) -> QCoro::Task<int64_t> { co_return n; }(count);
        };
    }

    int rowOf(const std::string& name) const
    {
        const auto records = m_view->galleryDisplayRecords();
        for (size_t row = 0; row < records.size(); ++row)
            if (records[row].fileName == name)
                return static_cast<int>(row);
        return -1;
    }

    std::unique_ptr<QMenu> menuAt(const std::string& name)
    {
        return std::unique_ptr<QMenu>(m_view->actions().galleryContextMenu(rowOf(name), nullptr));
    }

    // Right-clicks the tile on the window, as the window system delivers it, and returns the menu
    // that pops up; the caller closes it.
    QMenu* rightClickTile(const std::string& name)
    {
        GalleryGridView* grid = m_view->grid();
        const QModelIndex index = grid->model()->index(rowOf(name), 0);
        grid->scrollTo(index);
        const QPoint inWindow = grid->viewport()->mapTo(m_view.get(), grid->visualRect(index).center());
        QTest::mouseClick(m_view->windowHandle(), Qt::RightButton, Qt::NoModifier, inWindow);
        QMenu* menu = nullptr;
        waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        });
        return menu;
    }

    static void closeMenu(QMenu* menu)
    {
        QPointer<QMenu> shown(menu);
        menu->close();
        EXPECT_TRUE(waitUntil([&] { return shown.isNull(); }));
    }

    void selectNames(const std::vector<std::string>& names)
    {
        std::set<std::string> paths;
        std::map<std::string, coreapi::ImageRecord> records;
        for (const std::string& name : names) {
            const coreapi::ImageRecord record = m_view->galleryDisplayRecords()[static_cast<size_t>(rowOf(name))];
            paths.insert(record.filePath);
            records[record.filePath] = record;
        }
        m_view->replaceSelection(paths, records, {}, std::nullopt, std::nullopt);
    }

    CatalogueCurationLease m_lease;
    EditorSaveDestinationCoordinator m_editorSaves;
    std::unique_ptr<PhotosView> m_view;
    std::vector<int64_t> m_ids;
    bool m_backingUp = false;
};

const QStringList kCountedTitles = {"Collection…", "Intelligent Culling for Selection…",
                                    "Detect Film Negatives in Selection…", "Set Flag", "Set Color Label", "Set Rating",
                                    "Keyword…", "Copy", "Copy to Zip…"};

}  // namespace

TEST_F(GalleryContextMenuFixture, CountedTitlesFollowTheRightClickSelectionRule)
{
    open(roll("roll", 8));
    selectNames({"IMG_0000.jpg", "IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg", "IMG_0004.jpg"});

    std::unique_ptr<QMenu> outside = menuAt("IMG_0007.jpg");
    ASSERT_TRUE(outside);
    EXPECT_EQ(m_view->selection(), (std::set<std::string>{pathOf({"roll", "IMG_0007.jpg", ""})}));
    const QStringList one = titlesOf(*outside);
    for (const QString& title : kCountedTitles)
        EXPECT_TRUE(one.contains(title + " (1)")) << title.toStdString();
    EXPECT_FALSE(one.contains("Create Stack")) << "one photo makes no stack";
    EXPECT_TRUE(outside->toolTipsVisible());

    selectNames({"IMG_0000.jpg", "IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg", "IMG_0004.jpg"});
    std::unique_ptr<QMenu> inside = menuAt("IMG_0002.jpg");
    EXPECT_EQ(m_view->selection().size(), 5u);
    const QStringList five = titlesOf(*inside);
    for (const QString& title : kCountedTitles)
        EXPECT_TRUE(five.contains(title + " (5)")) << title.toStdString();
    const qsizetype stack = five.indexOf("Create Stack");
    ASSERT_GE(stack, 0);
    EXPECT_EQ(five[stack + 1], "-");
    QMenu* resized = actionNamed(*inside, "Copy Resized")->menu();
    EXPECT_EQ(titlesOf(*resized), (QStringList{"Small (5)", "Medium (5)", "Custom… (5)"}));
    EXPECT_FALSE(actionNamed(*inside, "Copy to Default Destination (5)")->isEnabled()) << "no default destination";
    EXPECT_EQ(titlesOf(*actionNamed(*inside, "Face Recognition (5)")->menu()), QStringList{"Select one photo"});
    EXPECT_EQ(m_view->actions().resizedCount(), 5);

    m_preferences->setBool("copyJpegHalvesOnly", true);
    std::unique_ptr<QMenu> jpegOnly = menuAt("IMG_0002.jpg");
    EXPECT_TRUE(titlesOf(*jpegOnly).contains("Copy (5, JPEG only)"));
    EXPECT_TRUE(actionNamed(*jpegOnly, "JPEG only")->isChecked());
    actionNamed(*jpegOnly, "JPEG only")->trigger();
    EXPECT_FALSE(m_preferences->boolValue("copyJpegHalvesOnly"));
}

TEST_F(GalleryContextMenuFixture, VideosHaveNoEditorItemAndABackupDisablesOnlyCuration)
{
    open(roll("roll", 2));
    const std::string video = (m_folders.root() / "roll" / "CLIP.MOV").string();
    ovelmere::testing::writeVideoFixture(video, {});
    coreapi::ImageMetadata clip;
    clip.filePath = video;
    clip.fileName = "CLIP.MOV";
    clip.fileExtension = "MOV";
    clip.fileSize = std::filesystem::file_size(video);
    auto ingesting = coreapi::ingestMetadataWithResult({clip});
    QCoro::waitFor(ingesting);
    QCoro::waitFor(m_view->loadPage(1));

    std::unique_ptr<QMenu> movie = menuAt("CLIP.MOV");
    EXPECT_FALSE(titlesOf(*movie).contains("Open in Ovelmere Editor…"));
    EXPECT_EQ(titlesOf(*movie).front(), "Open");
    std::unique_ptr<QMenu> still = menuAt("IMG_0001.jpg");
    EXPECT_EQ(titlesOf(*still).mid(0, 3), (QStringList{"Open in Ovelmere Editor…", "Open", "Open With"}));
    EXPECT_FALSE(titlesOf(*still).contains("Open in Vantelle"));

    selectNames({"IMG_0000.jpg", "IMG_0001.jpg"});
    m_backingUp = true;
    std::unique_ptr<QMenu> busy = menuAt("IMG_0000.jpg");
    for (const QString title : {"Create Stack", "Collection… (2)", "Set Flag (2)", "Set Color Label (2)",
                                 "Set Rating (2)", "Keyword… (2)", "Intelligent Culling for Selection… (2)",
                                 "Detect Film Negatives in Selection… (2)"})
        EXPECT_FALSE(actionNamed(*busy, title)->isEnabled()) << title.toStdString();
    for (const QString title : {"Open in Ovelmere Editor…", "Open", "Open With", "Copy (2)", "Copy to Zip… (2)",
                                 "Copy and Import (2)", "Reveal in the file manager", "Clear Selection"})
        EXPECT_TRUE(actionNamed(*busy, title)->isEnabled()) << title.toStdString();
    // A flag row still acts on the whole selection once the backup is over.
    m_backingUp = false;
    std::unique_ptr<QMenu> idle = menuAt("IMG_0000.jpg");
    actionNamed(*actionNamed(*idle, "Set Flag (2)")->menu(), "Pick")->trigger();
    EXPECT_TRUE(waitUntil([&] {
        auto reading = coreapi::getImagesForIds({m_ids[0], m_ids[1]});
        const std::vector<coreapi::ImageRecord> stored = QCoro::waitFor(reading);
        return stored.size() == 2 && stored[0].flag == "pick" && stored[1].flag == "pick";
    })) << "both selected photos are flagged in the catalogue";
}

TEST_F(GalleryContextMenuFixture, AJpegWithAKnownNefOffersTheRawEditorAndThePairItem)
{
    ovelmere::testing::ScopedEnvironment environment;
    // The system folder stays listed: the MIME database lives there.
    environment.set("XDG_DATA_DIRS", (m_folders.root() / "system").string() + ":/usr/share");
    QStringList installed;
    for (const char* extension : {"NEF", "jpg"})
        for (const platform::DesktopApplication& application : platform::applicationsForExtension(extension))
            installed << application.name;
    const auto apps = m_folders.root() / "system" / "applications";
    const auto received = m_folders.root() / "received.txt";
    const auto script = m_folders.root() / "record.sh";
    writeText(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + received.string() + ".part\"\nmv \"" +
                          received.string() + ".part\" \"" + received.string() + "\"\n");
    ::chmod(script.c_str(), 0755);
    writeText(apps / "rawfix.desktop", "[Desktop Entry]\nType=Application\nName=RawFix\nExec=\"" + script.string() +
                                           "\" %f\nMimeType=image/x-nikon-nef;image/jpeg;\n");
    writeText(apps / "pixview.desktop",
              "[Desktop Entry]\nType=Application\nName=PixView\nExec=pixview %U\nMimeType=image/jpeg;\n");
    writeText(apps / "jpegtool.desktop", "[Desktop Entry]\nType=Application\nName=JpegTool\nExec=jpegtool %f\nMimeType=image/jpeg;\n");
    // The companion application declares no types: it is offered last for any image, when its
    // program runs.
    writeText(apps / platform::kVantelleDesktopId,
              "[Desktop Entry]\nType=Application\nName=Vantelle\nExec=\"" + script.string() + "\" %f\n");
    m_preferences->setString("defaultRawEditor", (apps / "rawfix.desktop").string());
    m_preferences->setString("defaultJpegEditor", (apps / "jpegtool.desktop").string());

    const std::string nefPath = (m_folders.root() / "pair" / "DSC \"one\" 1.NEF").string();
    writeText(nefPath, "raw bytes");
    coreapi::ImageMetadata nef;
    nef.filePath = nefPath;
    nef.fileName = "DSC \"one\" 1.NEF";
    nef.fileExtension = "NEF";
    nef.fileSize = 9;
    nef.captureDatetime = "2024:05:01 10:00:00";
    auto ingesting = coreapi::ingestMetadataWithResult({nef});
    QCoro::waitFor(ingesting);
    open({{"pair", "DSC \"one\" 1.jpg", "2024:05:01 10:00:00"}});
    const std::string jpegName = "DSC \"one\" 1.jpg";
    ASSERT_GE(rowOf(jpegName), 0) << "the pair shows as its JPEG";

    const std::string jpegPath = m_view->galleryDisplayRecords()[static_cast<size_t>(rowOf(jpegName))].filePath;
    auto known = [&] { return m_view->actions().opening().counterparts().contains(jpegPath); };
    ASSERT_TRUE(waitUntil(known)) << "the page's own lookup finds the partner";
    // A menu built before the lookup answers cannot wait for it: the JPEG stands for itself.
    m_view->actions().opening().clearCounterparts();
    std::unique_ptr<QMenu> early = menuAt(jpegName);
    EXPECT_TRUE(titlesOf(*early).contains("Open JPEG in JpegTool"));
    EXPECT_FALSE(titlesOf(*early).contains("Open JPEG / Open NEF"));
    ASSERT_TRUE(waitUntil(known)) << "the menu started the lookup again";

    std::unique_ptr<QMenu> menu = menuAt(jpegName);
    const QStringList titles = titlesOf(*menu);
    EXPECT_TRUE(titles.contains("Open NEF in RawFix"));
    QAction* pair = actionNamed(*menu, "Open JPEG / Open NEF");
    ASSERT_TRUE(pair && pair->menu());
    EXPECT_EQ(titlesOf(*pair->menu()),
              (QStringList{"Open JPEG (DSC \"one\" 1.jpg)", "Open NEF (DSC \"one\" 1.NEF)"}));
    EXPECT_EQ(ownTitlesOf(*actionNamed(*menu, "Open With")->menu(), installed), (QStringList{"RawFix", "Vantelle", "-", "Other…"}))
        << "Open With lists the applications for the editor target, the NEF";
    // The floating viewer names the pair by kind, the shown file first.
    QMenu viewerMenu;
    QAction* byKind = m_view->actions().opening().pairOpenMenuItem(
        m_view->galleryDisplayRecords()[static_cast<size_t>(rowOf(jpegName))], &viewerMenu,
        GalleryOpenActions::PairWording::byKind);
    ASSERT_TRUE(byKind && byKind->menu());
    EXPECT_EQ(byKind->text(), "Open RAW / Open JPEG");
    EXPECT_EQ(titlesOf(*byKind->menu()), (QStringList{"Open JPEG (DSC \"one\" 1.jpg)", "Open RAW (DSC \"one\" 1.NEF)"}));
    QAction* editorByKind = m_view->actions().opening().defaultEditorMenuItem(
        m_view->galleryDisplayRecords()[static_cast<size_t>(rowOf(jpegName))], &viewerMenu,
        GalleryOpenActions::PairWording::byKind);
    ASSERT_TRUE(editorByKind);
    EXPECT_EQ(editorByKind->text(), "Open RAW in RawFix") << "the viewer names the editor's file by its kind";
    QMenu* jpegChoices = actionNamed(*pair->menu(), "Open JPEG (DSC \"one\" 1.jpg)")->menu();
    EXPECT_EQ(ownTitlesOf(*jpegChoices, installed), (QStringList{"JpegTool", "PixView", "RawFix", "Vantelle", "-", "Other…"}));

    actionNamed(*menu, "Open NEF in RawFix")->trigger();
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(received); }));
    EXPECT_EQ(readText(received), "1\n" + nefPath + "\n");

    m_preferences->setString("defaultRawEditor", (apps / "deleted.desktop").string());
    EXPECT_FALSE(titlesOf(*menuAt(jpegName)).contains("Open NEF in RawFix"));
}

// With pairs shown apart a NEF is a tile of its own: the page's lookup finds its JPEG, as it
// finds a JPEG's NEF, so the first right-click on it offers the pair.
TEST_F(GalleryContextMenuFixture, ARawTileOfAFreshPageKnowsItsJpegFromThePagesLookup)
{
    m_preferences->setBool("showRawJpegPairsAsOne", false);
    std::vector<coreapi::ImageMetadata> raws;
    for (const char* name : {"DSC_2.NEF", "DSC_3.NEF"}) {
        coreapi::ImageMetadata raw;
        raw.filePath = (m_folders.root() / "pair" / name).string();
        raw.fileName = name;
        raw.fileExtension = "NEF";
        raw.fileSize = 9;
        raw.captureDatetime = "2024:05:01 10:00:00";
        writeText(raw.filePath, "raw bytes");
        raws.push_back(raw);
    }
    auto ingesting = coreapi::ingestMetadataWithResult(raws);
    QCoro::waitFor(ingesting);
    open({{"pair", "DSC_2.jpg", "2024:05:01 10:00:00"}});
    ASSERT_GE(rowOf("DSC_2.jpg"), 0);
    ASSERT_GE(rowOf("DSC_2.NEF"), 0) << "the pair's halves are tiles of their own";
    ASSERT_GE(rowOf("DSC_3.NEF"), 0);

    const std::map<std::string, coreapi::ImageRecord>& counterparts = m_view->actions().opening().counterparts();
    const std::string jpegPath = pathOf({"pair", "DSC_2.jpg", ""});
    const std::string nefPath = raws[0].filePath;
    ASSERT_TRUE(waitUntil([&] { return counterparts.contains(jpegPath) && counterparts.contains(nefPath); }))
        << "no menu has asked yet: the page's own lookup answers for both halves";
    EXPECT_EQ(counterparts.at(nefPath).filePath, jpegPath);
    EXPECT_EQ(counterparts.at(jpegPath).filePath, nefPath);
    EXPECT_FALSE(counterparts.contains(raws[1].filePath)) << "a NEF alone has no partner";

    std::unique_ptr<QMenu> menu = menuAt("DSC_2.NEF");
    QAction* pair = actionNamed(*menu, "Open NEF / Open JPEG");
    ASSERT_TRUE(pair && pair->menu());
    EXPECT_EQ(titlesOf(*pair->menu()), (QStringList{"Open NEF (DSC_2.NEF)", "Open JPEG (DSC_2.jpg)"}));
    EXPECT_EQ(actionNamed(*menuAt("DSC_3.NEF"), "Open NEF / Open JPEG"), nullptr);
}

// The detail panel's "Open With" always divides "Other…" from the applications above it; the
// grid's has the divider only when there are applications.
TEST_F(GalleryContextMenuFixture, TheDetailPanelsOpenWithAlwaysHasItsDividerBeforeOther)
{
    ovelmere::testing::ScopedEnvironment environment;
    // The system folder stays listed: the MIME database lives there.
    environment.set("XDG_DATA_DIRS", (m_folders.root() / "system").string() + ":/usr/share");
    QStringList installed;
    for (const platform::DesktopApplication& application : platform::applicationsForExtension("jpg"))
        installed << application.name;
    writeText(m_folders.root() / "system" / "applications" / "pixview.desktop",
              "[Desktop Entry]\nType=Application\nName=PixView\nExec=pixview %U\nMimeType=image/jpeg;\n");
    // No file type claims this extension, so no application is listed for it.
    coreapi::ImageMetadata scan;
    scan.filePath = (m_folders.root() / "roll" / "scan.qqzx").string();
    scan.fileName = "scan.qqzx";
    scan.fileExtension = "qqzx";
    scan.fileSize = 9;
    scan.captureDatetime = "2024:05:01 10:00:00";
    auto ingesting = coreapi::ingestMetadataWithResult({scan});
    QCoro::waitFor(ingesting);
    open({{"roll", "frame.jpg", "2024:05:01 10:00:01"}});

    struct Case {
        const char* name;
        QStringList grid;
        QStringList detail;
    };
    const Case cases[] = {
        {"scan.qqzx", {"Other…"}, {"-", "Other…"}},
        {"frame.jpg", {"PixView", "-", "Other…"}, {"PixView", "-", "Other…"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = rowOf(c.name);
        ASSERT_GE(row, 0);
        std::unique_ptr<QMenu> grid = menuAt(c.name);
        QAction* gridOpenWith = actionNamed(*grid, "Open With");
        ASSERT_TRUE(gridOpenWith && gridOpenWith->menu());
        EXPECT_EQ(ownTitlesOf(*gridOpenWith->menu(), installed), c.grid);

        const coreapi::ImageRecord record = m_view->galleryDisplayRecords()[static_cast<size_t>(row)];
        std::unique_ptr<QMenu> detail(buildDetailPanelContextMenu(*m_view, record, nullptr));
        QAction* detailOpenWith = actionNamed(*detail, "Open With");
        ASSERT_TRUE(detailOpenWith && detailOpenWith->menu());
        EXPECT_EQ(ownTitlesOf(*detailOpenWith->menu(), installed), c.detail);
        EXPECT_FALSE(detailOpenWith->menu()->separatorsCollapsible()) << "a leading divider is drawn, not hidden";
    }
}

// The detail panel builds its own menu: a video's lacks only the editor item, and a backup or a
// restore holds back only the four curation items.
TEST_F(GalleryContextMenuFixture, TheDetailPanelsMenuKeepsItsOrderAndABackupHoldsBackOnlyCuration)
{
    open(roll("roll", 1));
    const coreapi::ImageRecord still = m_view->galleryDisplayRecords().front();
    coreapi::ImageRecord video = still;
    video.filePath = (m_folders.root() / "roll" / "CLIP.MOV").string();  // any letter case is a video
    video.fileName = "CLIP.MOV";
    const QStringList shared = {"Open", "Open With", "-", "Reveal in the file manager", "-",
                                "Set Flag", "Set Color Label", "Set Rating", "Keyword…"};
    const QStringList curation = {"Set Flag", "Set Color Label", "Set Rating", "Keyword…"};
    struct Case { const char* name; coreapi::ImageRecord record; QStringList titles; };
    const Case cases[] = {
        {"still", still, QStringList{"Open in Ovelmere Editor…"} + shared},
        {"video", video, shared},
    };
    for (const Case& c : cases) {
        for (const bool busy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (busy ? " during a backup" : ""));
            m_backingUp = busy;
            std::unique_ptr<QMenu> menu(buildDetailPanelContextMenu(*m_view, c.record, nullptr));
            EXPECT_EQ(titlesOf(*menu), c.titles) << titlesOf(*menu).join(" | ").toStdString();
            for (QAction* item : menu->actions()) {
                if (!item->isSeparator()) {
                    EXPECT_EQ(item->isEnabled(), !(busy && curation.contains(item->text())))
                        << item->text().toStdString();
                }
            }
        }
    }
    m_backingUp = false;
    std::unique_ptr<QMenu> menu(buildDetailPanelContextMenu(*m_view, still, nullptr));
    EXPECT_EQ(titlesOf(*actionNamed(*menu, "Set Flag")->menu()), (QStringList{"Unflagged", "Pick", "Reject"}));
    EXPECT_EQ(titlesOf(*actionNamed(*menu, "Set Color Label")->menu()),
              (QStringList{"None", "Red", "Yellow", "Green", "Blue", "Purple"}));
    EXPECT_EQ(titlesOf(*actionNamed(*menu, "Set Rating")->menu()),
              (QStringList{"No Rating", "★", "★★", "★★★", "★★★★", "★★★★★"}));
}

TEST_F(GalleryContextMenuFixture, KeywordRemovalFollowsTheQuerysKeywords)
{
    open(roll("roll", 3));
    std::vector<std::pair<std::vector<int64_t>, std::vector<std::string>>> removed;
    m_view->actions().routes().removeKeywords = [&removed](std::vector<int64_t> ids, std::vector<std::string> labels) {
        removed.emplace_back(std::move(ids), std::move(labels));
        return []() -> QCoro::Task<void> { co_return; }();
    };
    auto keyword = [](const char* kind, const char* value) {
        return coreapi::QueryPredicate{.kind = kind, .value = std::string(value)};
    };
    struct Case {
        std::vector<coreapi::QueryPredicate> query;
        QString item;       // "" for no removal item
        QString photoItem;  // the same in the form for one photo alone
    };
    const Case cases[] = {
        {{keyword("keyword_has", "   "), keyword("keyword_has", "Beach"), keyword("keyword_has", "Beach")},
         "Remove Keyword \"Beach\" (1)", "Remove Keyword \"Beach\""},
        {{keyword("keyword_has", "Beach"), keyword("keyword_has", "Dog")}, "Remove Keywords… (1)", "Remove Keywords…"},
        // A value is offered as the query holds it: " Beach " matched other keywords than "Beach".
        {{keyword("keyword_has", " Beach "), keyword("keyword_has", "Beach")}, "Remove Keywords… (1)",
         "Remove Keywords…"},
        {{keyword("keyword_not", "Beach")}, "", ""},
        {{}, "", ""},
    };
    const coreapi::ImageRecord photo = m_view->galleryDisplayRecords()[static_cast<size_t>(rowOf("IMG_0001.jpg"))];
    for (const Case& c : cases) {
        m_view->tabState().findPredicates = c.query;
        m_view->clearSelection();
        QMenu photoMenu;
        addSinglePhotoForm(&photoMenu, *m_view, m_view->actions(), photo);
        std::unique_ptr<QMenu> menu = menuAt("IMG_0001.jpg");
        const std::pair<QStringList, QString> forms[] = {{titlesOf(*menu), c.item}, {titlesOf(photoMenu), c.photoItem}};
        for (const auto& [shown, item] : forms) {
            const bool any = shown.filter(QStringLiteral("Remove Keyword")).size() > 0;
            if (item.isEmpty())
                EXPECT_FALSE(any) << shown.join(" | ").toStdString();
            else
                EXPECT_TRUE(shown.contains(item)) << shown.join(" | ").toStdString();
        }
    }
    m_view->tabState().findPredicates = cases[0].query;
    std::unique_ptr<QMenu> menu = menuAt("IMG_0001.jpg");
    QAction* removal = actionNamed(*menu, "Remove Keyword \"Beach\" (1)");
    ASSERT_TRUE(removal);
    removal->trigger();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed.front().first, std::vector<int64_t>{m_ids[1]});
    EXPECT_EQ(removed.front().second, std::vector<std::string>{"Beach"});
}

// With nothing selected the keyword removals act on the clicked photo alone, even when it stands
// for a collapsed stack; a backup holds them back.
TEST_F(GalleryContextMenuFixture, TheOnePhotoKeywordRemovalsActOnThePhotosIdAlone)
{
    open(roll("roll", 3));
    GalleryActionRoutes& routes = m_view->actions().routes();
    std::vector<std::pair<std::vector<int64_t>, std::vector<std::string>>> removed;
    routes.removeKeywords = [&removed](std::vector<int64_t> ids, std::vector<std::string> labels) {
        removed.emplace_back(std::move(ids), std::move(labels));
        return []() -> QCoro::Task<void> { co_return; }();
    };
    std::vector<std::vector<int64_t>> sheets;
    routes.presentKeywordRemoveSheet = [&sheets](std::vector<int64_t> ids) { sheets.push_back(std::move(ids)); };
    selectNames({"IMG_0000.jpg", "IMG_0001.jpg", "IMG_0002.jpg"});
    QCoro::waitFor(m_view->commands()->stackSelectedPhotos());
    ASSERT_EQ(m_view->galleryDisplayRecords().size(), 1u);
    const coreapi::ImageRecord tile = m_view->galleryDisplayRecords().front();
    m_view->clearSelection();

    auto keyword = [](const char* value) {
        return coreapi::QueryPredicate{.kind = "keyword_has", .value = std::string(value)};
    };
    m_view->tabState().findPredicates = {keyword("Beach")};
    QMenu one;
    addSinglePhotoForm(&one, *m_view, m_view->actions(), tile);
    QAction* removal = actionNamed(one, "Remove Keyword \"Beach\"");
    ASSERT_TRUE(removal);
    removal->trigger();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed.front().first, std::vector<int64_t>{tile.id}) << "the stack's other members are left alone";
    EXPECT_EQ(removed.front().second, std::vector<std::string>{"Beach"});

    m_view->tabState().findPredicates = {keyword("Beach"), keyword("Dog")};
    QMenu two;
    addSinglePhotoForm(&two, *m_view, m_view->actions(), tile);
    QAction* sheet = actionNamed(two, "Remove Keywords…");
    ASSERT_TRUE(sheet);
    sheet->trigger();
    EXPECT_EQ(sheets, std::vector<std::vector<int64_t>>{{tile.id}});

    m_backingUp = true;
    QMenu during;
    addSinglePhotoForm(&during, *m_view, m_view->actions(), tile);
    ASSERT_TRUE(actionNamed(during, "Remove Keywords…"));
    EXPECT_FALSE(actionNamed(during, "Remove Keywords…")->isEnabled());
    EXPECT_TRUE(actionNamed(during, "Reveal in the file manager")->isEnabled());
}

TEST_F(GalleryContextMenuFixture, MaterializeIsOfferedWhereAnOriginalIsOnlineOnly)
{
    open(roll("roll", 4));
    ASSERT_TRUE(leaveOnlyOnline("IMG_0002.jpg"));

    GalleryActionRoutes& routes = m_view->actions().routes();
    routeCloudChecksToTheFiles(routes);
    std::vector<std::pair<std::vector<int64_t>, int64_t>> asked;
    routes.hasMaterializable = [&asked](std::vector<int64_t> ids, int64_t limit) {
        asked.emplace_back(ids, limit);
        return []() -> QCoro::Task<bool> { co_return true; }();
    };
    std::vector<std::vector<std::string>> materialized;
    routes.materialize = [&materialized](std::vector<coreapi::ImageRecord> records) {
        std::vector<std::string> names;
        for (const coreapi::ImageRecord& record : records)
            names.push_back(record.fileName);
        std::sort(names.begin(), names.end());
        materialized.push_back(names);
        return []() -> QCoro::Task<void> { co_return; }();
    };
    GalleryMaterialize& probe = m_view->actions().materializing();

    // A selection of local files: nothing to download, no item.
    selectNames({"IMG_0000.jpg", "IMG_0001.jpg"});
    ASSERT_TRUE(waitUntil([&] { return probe.materializableCount() == 0; }));
    EXPECT_FALSE(titlesOf(*menuAt("IMG_0000.jpg")).contains("Materialize…"));

    // With the online-only photo in it, the selection offers it and hands over every selected photo.
    selectNames({"IMG_0001.jpg", "IMG_0002.jpg"});
    ASSERT_TRUE(waitUntil([&] { return probe.materializableCount() == 1; }));
    std::unique_ptr<QMenu> menu = menuAt("IMG_0001.jpg");
    QAction* item = actionNamed(*menu, "Materialize…");
    ASSERT_TRUE(item) << titlesOf(*menu).join(" | ").toStdString();
    item->trigger();
    ASSERT_TRUE(waitUntil([&] { return !materialized.empty(); }));
    EXPECT_EQ(materialized.front(), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg"}));

    // A right click outside the selection asks about the clicked file alone.
    selectNames({"IMG_0000.jpg"});
    EXPECT_TRUE(titlesOf(*menuAt("IMG_0002.jpg")).contains("Materialize…"));
    EXPECT_FALSE(titlesOf(*menuAt("IMG_0003.jpg")).contains("Materialize…"));

    // A selection reaching beyond the page asks once: the ids shown on the page in display order,
    // then the others ascending, at most 2000 of them.
    const coreapi::ImageRecord shown = m_view->galleryDisplayRecords()[static_cast<size_t>(rowOf("IMG_0001.jpg"))];
    m_view->replaceSelection({shown.filePath}, {{shown.filePath, shown}}, {m_ids[3], 999999, 5}, std::nullopt,
                             std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !asked.empty(); }));
    std::vector<int64_t> expected;
    for (const coreapi::ImageRecord& record : m_view->galleryDisplayRecords())
        if (record.id == m_ids[1] || record.id == m_ids[3])
            expected.push_back(record.id);
    expected.insert(expected.end(), {5, 999999});
    EXPECT_EQ(asked.back().first, expected);
    EXPECT_EQ(asked.back().second, GalleryMaterialize::kProbeLimit);

    // Of a larger selection only the first 2000 of that order are handed over.
    std::set<int64_t> many;
    for (int64_t id = 1000000; id < 1005000; ++id)
        many.insert(id);
    const size_t before = asked.size();
    m_view->replaceSelection({shown.filePath}, {{shown.filePath, shown}}, many, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return asked.size() > before; }));
    ASSERT_EQ(asked.back().first.size(), static_cast<size_t>(GalleryMaterialize::kProbeLimit));
    EXPECT_EQ(asked.back().first.front(), shown.id) << "the photo shown comes first";
    EXPECT_EQ(asked.back().first[1], 1000000);
    EXPECT_EQ(asked.back().first.back(), 1001998);
}

TEST_F(GalleryContextMenuFixture, ARightClickOutsideTheSelectionAsksAboutTheClickedPhotoForMaterialize)
{
    open(roll("roll", 4));
    ASSERT_TRUE(leaveOnlyOnline("IMG_0002.jpg"));
    GalleryActionRoutes& routes = m_view->actions().routes();
    routeCloudChecksToTheFiles(routes);
    std::vector<std::vector<std::string>> materialized;
    routes.materialize = [&materialized](std::vector<coreapi::ImageRecord> records) {
        std::vector<std::string> names;
        for (const coreapi::ImageRecord& record : records)
            names.push_back(record.fileName);
        materialized.push_back(names);
        return []() -> QCoro::Task<void> { co_return; }();
    };
    GalleryMaterialize& probe = m_view->actions().materializing();

    // The count of the selection before the click says the opposite of the clicked photo.
    struct Case { std::vector<std::string> before; int64_t beforeCount; const char* clicked; bool offered; };
    const Case cases[] = {
        {{"IMG_0001.jpg", "IMG_0002.jpg"}, 1, "IMG_0003.jpg", false},
        {{"IMG_0000.jpg"},                 0, "IMG_0002.jpg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        selectNames(c.before);
        ASSERT_TRUE(waitUntil([&] { return probe.materializableCount() == c.beforeCount; }));
        QMenu* menu = rightClickTile(c.clicked);
        ASSERT_TRUE(menu);
        const coreapi::ImageRecord clicked = m_view->galleryDisplayRecords()[static_cast<size_t>(rowOf(c.clicked))];
        EXPECT_EQ(m_view->selection(), std::set<std::string>{clicked.filePath});
        EXPECT_EQ(actionNamed(*menu, "Materialize…") != nullptr, c.offered) << titlesOf(*menu).join(" | ").toStdString();
        if (QAction* item = actionNamed(*menu, "Materialize…")) {
            item->trigger();
            ASSERT_TRUE(waitUntil([&] { return !materialized.empty(); }));
            EXPECT_EQ(materialized.back(), std::vector<std::string>{c.clicked});
        }
        closeMenu(menu);
    }
}

TEST_F(GalleryContextMenuFixture, MaterializeHandsAnEmptySelectionToTheService)
{
    open(roll("roll", 2));
    GalleryActionRoutes& routes = m_view->actions().routes();
    routes.materializableCount = [](std::vector<coreapi::ImageRecord>) -> QCoro::Task<int64_t> { co_return 1; };
    std::vector<size_t> handedOver;
    routes.materialize = [&handedOver](std::vector<coreapi::ImageRecord> records) {
        handedOver.push_back(records.size());
        return []() -> QCoro::Task<void> { co_return; }();
    };
    selectNames({"IMG_0000.jpg"});
    ASSERT_TRUE(waitUntil([&] { return m_view->actions().materializing().materializableCount() == 1; }));
    std::unique_ptr<QMenu> menu = menuAt("IMG_0000.jpg");
    QAction* item = actionNamed(*menu, "Materialize…");
    ASSERT_TRUE(item);

    // The selection went before the item was chosen: the service says there is nothing to do.
    m_view->clearSelection();
    item->trigger();
    ASSERT_TRUE(waitUntil([&] { return !handedOver.empty(); }));
    EXPECT_EQ(handedOver, std::vector<size_t>{0});
}

TEST_F(GalleryContextMenuFixture, CopyToDefaultDestinationFollowsTheDisplayPathWithoutResolving)
{
    open(roll("roll", 3));
    GalleryActionRoutes& routes = m_view->actions().routes();
    int resolves = 0;
    routes.defaultDestination = [&resolves] {
        ++resolves;
        return std::optional<std::filesystem::path>{};  // the remembered folder is out of reach
    };
    QString displayPath;
    routes.defaultDestinationDisplayPath = [&displayPath] { return displayPath; };

    struct Case { const char* displayPath; bool enabled; };
    const Case cases[] = {{"", false}, {"/media/someone/Card/Exports", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayPath);
        displayPath = QString::fromUtf8(c.displayPath);
        QMenu* menu = rightClickTile("IMG_0001.jpg");
        ASSERT_TRUE(menu);
        QAction* item = actionNamed(*menu, "Copy to Default Destination (1)");
        ASSERT_TRUE(item) << titlesOf(*menu).join(" | ").toStdString();
        EXPECT_EQ(item->isEnabled(), c.enabled);
        EXPECT_EQ(resolves, 0) << "building the menu resolves no bookmark";
        closeMenu(menu);
    }

    // The command itself resolves the folder; out of reach, nothing is copied.
    bool copied = false;
    routes.copy = [&copied](GalleryCopyRequest) -> QCoro::Task<void> {
        copied = true;
        co_return;
    };
    std::unique_ptr<QMenu> menu = menuAt("IMG_0001.jpg");
    actionNamed(*menu, "Copy to Default Destination (1)")->trigger();
    EXPECT_EQ(resolves, 1);
    EXPECT_FALSE(copied);
}
