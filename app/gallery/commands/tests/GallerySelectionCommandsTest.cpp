#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/panes/GalleryPanelLayout.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryCopyCommands.h"
#include "app/gallery/commands/GalleryIdChunks.h"
#include "app/gallery/commands/GallerySelectionCommandTrigger.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryTileDelegate.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;

namespace {

class GallerySelectionCommandsFixture : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void open(int photos, int perPage)
    {
        m_preferences->setInteger("imagesPerPage", perPage);
        m_ids = addPhotos(roll("roll", photos), false);
        m_view = std::make_unique<PhotosView>(*m_preferences);
        m_view->resize(900, 600);
        m_view->show();
        m_view->installCommands(m_lease, m_editorSaves);
        QCoro::waitFor(m_view->loadPage(1));
    }

    GallerySelectionCommands& commands() { return *m_view->commands(); }

    // Presses a key on the grid and waits for the command it started, if any.
    bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        const bool consumed = commands().handleGalleryKeyDown(&event);
        EXPECT_TRUE(waitUntil([&] { return commands().runningCommands() == 0; }));
        return consumed;
    }

    void selectRows(std::initializer_list<int> rows)
    {
        std::set<std::string> paths;
        std::map<std::string, coreapi::ImageRecord> records;
        for (int row : rows) {
            const coreapi::ImageRecord& record = m_view->currentPageImages()[static_cast<size_t>(row)];
            paths.insert(record.filePath);
            records[record.filePath] = record;
        }
        m_view->replaceSelection(paths, records, {}, std::nullopt, std::nullopt);
    }

    std::vector<coreapi::ImageRecord> stored(std::vector<int64_t> ids)
    {
        auto reading = coreapi::getImagesForIds(std::move(ids));
        return QCoro::waitFor(reading);
    }

    std::vector<int64_t> pageIDs(std::initializer_list<int> rows)
    {
        std::vector<int64_t> ids;
        for (int row : rows)
            ids.push_back(m_view->currentPageImages()[static_cast<size_t>(row)].id);
        return ids;
    }

    std::vector<std::string> selectedNames() const
    {
        std::vector<std::string> names;
        for (const coreapi::ImageRecord& record : m_view->currentPageImages())
            if (m_view->selection().contains(record.filePath))
                names.push_back(record.fileName);
        return names;
    }

    CatalogueCurationLease::BackupRestoreState m_backup{};
    CatalogueCurationLease m_lease{[this] { return m_backup; }};
    EditorSaveDestinationCoordinator m_editorSaves;
    std::unique_ptr<PhotosView> m_view;
    std::vector<int64_t> m_ids;
};

}  // namespace

TEST_F(GallerySelectionCommandsFixture, LetterAndDigitKeysToggleOnAPageSelection)
{
    open(6, 50);
    selectRows({0, 1});
    const std::vector<int64_t> ids = pageIDs({0, 1});

    ASSERT_TRUE(press(Qt::Key_P));
    for (const coreapi::ImageRecord& record : stored(ids))
        EXPECT_EQ(record.flag, "pick");
    EXPECT_EQ(m_view->currentPageImages()[0].flag, "pick") << "the tile shows it at once";
    ASSERT_TRUE(press(Qt::Key_P, Qt::ShiftModifier)) << "Shift+P acts as p";
    for (const coreapi::ImageRecord& record : stored(ids))
        EXPECT_FALSE(record.flag) << "a second p unflags";

    ASSERT_TRUE(press(Qt::Key_X));
    for (const coreapi::ImageRecord& record : stored(ids))
        EXPECT_EQ(record.flag, "reject");
    ASSERT_TRUE(press(Qt::Key_U));
    for (const coreapi::ImageRecord& record : stored(ids))
        EXPECT_FALSE(record.flag) << "u clears a reject";

    ASSERT_TRUE(press(Qt::Key_0));
    for (const coreapi::ImageRecord& record : stored(ids))
        EXPECT_EQ(record.colorLabel, "purple") << "0 is purple, not a rating";
    EXPECT_FALSE(stored(ids)[0].rating);

    ASSERT_TRUE(press(Qt::Key_3));
    for (const coreapi::ImageRecord& record : stored(ids))
        EXPECT_EQ(record.rating, 3);
    ASSERT_TRUE(press(Qt::Key_3));
    for (const coreapi::ImageRecord& record : stored(ids))
        EXPECT_FALSE(record.rating) << "3 on three-star photos clears";
    ASSERT_TRUE(press(Qt::Key_3));
    ASSERT_TRUE(press(Qt::Key_4));
    for (const coreapi::ImageRecord& record : stored(ids))
        EXPECT_EQ(record.rating, 4);

    EXPECT_FALSE(press(Qt::Key_P, Qt::ControlModifier)) << "Ctrl+P is the menu's";
    EXPECT_FALSE(press(Qt::Key_Q));
    for (const coreapi::ImageRecord& record : stored(pageIDs({2, 3, 4, 5})))
        EXPECT_FALSE(record.flag || record.colorLabel || record.rating) << "unselected photos are untouched";

    m_view->replaceSelection({}, {}, {}, std::nullopt, std::nullopt);
    EXPECT_FALSE(press(Qt::Key_P)) << "nothing selected: the key is not consumed";
}

namespace {

// The rows of every table of the help's keyboard topic: key column, lower case, and what it says.
std::vector<std::pair<QString, QString>> keyboardTopicRows()
{
    QFile topic(QStringLiteral(OVELMERE_HELP_TOPICS_DIR "/keyboard-shortcuts.md"));
    EXPECT_TRUE(topic.open(QIODevice::ReadOnly));
    std::vector<std::pair<QString, QString>> rows;
    for (const QString& line : QString::fromUtf8(topic.readAll()).split(u'\n')) {
        const QStringList cells = line.split(u'|');
        if (cells.size() == 4 && !cells[1].trimmed().startsWith(u'-'))
            rows.emplace_back(cells[1].trimmed().toLower(), cells[2].trimmed().toLower());
    }
    return rows;
}

// Whether a row's key column names `key`: the key itself, or a range of digits, "1 to 5" or "6 to 0"
// along the keyboard's digit row, "0 to 5" by value.
bool rowCovers(const QString& keys, QChar key)
{
    static const QString digitRow = QStringLiteral("1234567890");
    const QRegularExpressionMatch range = QRegularExpression(QStringLiteral("^(\\d) to (\\d)$")).match(keys);
    if (!range.hasMatch())
        return keys == QString(key);
    if (!key.isDigit())
        return false;
    const qsizetype from = digitRow.indexOf(range.captured(1));
    const qsizetype to = digitRow.indexOf(range.captured(2));
    if (from <= to)
        return from <= digitRow.indexOf(key) && digitRow.indexOf(key) <= to;
    return range.captured(1).toInt() <= key.digitValue() && key.digitValue() <= range.captured(2).toInt();
}

}  // namespace

// Each key the grid handles is pressed twice on a photo of its own; the help's row for the key
// must name what the first press did and, where the second took it back, say so.
TEST_F(GallerySelectionCommandsFixture, SelectionPredicatesReadUnknownTextAndMissingRecordsAsNoValue)
{
    open(3, 50);
    EXPECT_FALSE(commands().selectionAllHaveFlag(PhotoFlag::unflagged)) << "an empty selection has nothing";
    EXPECT_FALSE(commands().selectionAllHaveColorLabel(ColorLabel::none));

    const coreapi::ImageRecord first = m_view->currentPageImages()[0];
    m_view->updateRecordInMemory(first.filePath, [](coreapi::ImageRecord& r) {
        r.flag = "starred";
        r.colorLabel = "orange";
    }, true);
    // The second path has no record anywhere the view looks.
    m_view->replaceSelection({first.filePath, "/elsewhere/lost.jpg"}, {{first.filePath, m_view->currentPageImages()[0]}},
                             {}, std::nullopt, std::nullopt);
    EXPECT_TRUE(commands().selectionAllHaveFlag(PhotoFlag::unflagged));
    EXPECT_FALSE(commands().selectionAllHaveFlag(PhotoFlag::pick));
    EXPECT_TRUE(commands().selectionAllHaveColorLabel(ColorLabel::none));
    EXPECT_FALSE(commands().selectionAllHaveColorLabel(ColorLabel::red));
    for (uint32_t stars = 0; stars <= 5; ++stars)
        EXPECT_FALSE(commands().selectionAllHaveRating(stars)) << stars << " stars: a photo without a rating";

    m_view->updateRecordInMemory(first.filePath, [](coreapi::ImageRecord& r) { r.rating = 4; }, true);
    selectRows({0});
    EXPECT_TRUE(commands().selectionAllHaveRating(4));
    EXPECT_FALSE(commands().selectionAllHaveRating(0));
}

TEST_F(GallerySelectionCommandsFixture, TheKeyboardTopicSaysWhatEachGridKeyDoes)
{
    const std::vector<std::pair<QString, QString>> rows = keyboardTopicRows();
    const QString keys = QStringLiteral("pxu1234567890");
    open(static_cast<int>(keys.size()), 50);
    for (int index = 0; index < keys.size(); ++index) {
        const QChar key = keys[index];
        SCOPED_TRACE(QString(key).toStdString());
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return rowCovers(r.first, key); });
        ASSERT_NE(row, rows.end()) << "the topic lists every key the grid handles";
        const QString& says = row->second;

        selectRows({index});
        const std::vector<int64_t> id = pageIDs({index});
        if (key == u'u') {
            ASSERT_TRUE(press(Qt::Key_P));  // something to remove
        }
        const auto qtKey = static_cast<Qt::Key>(key.isDigit() ? Qt::Key_0 + key.digitValue() : Qt::Key_A + (key.unicode() - u'a'));
        ASSERT_TRUE(press(qtKey));
        const coreapi::ImageRecord first = stored(id).at(0);
        if (first.rating) {
            EXPECT_TRUE(says.contains(QStringLiteral("rat"))) << "the key rates: " << says.toStdString();
            EXPECT_FALSE(says.contains(QStringLiteral("label"))) << says.toStdString();
        } else if (first.colorLabel) {
            const QString colour = QString::fromStdString(*first.colorLabel);
            EXPECT_TRUE(says.contains(QStringLiteral("label"))) << "the key sets a label: " << says.toStdString();
            const QString named = row->first.size() == 1 ? colour : QString(key) + u' ' + colour;
            EXPECT_TRUE(says.contains(named)) << "expected \"" << named.toStdString() << "\" in " << says.toStdString();
        } else if (first.flag) {
            EXPECT_TRUE(says.contains(QString::fromStdString(*first.flag))) << says.toStdString();
        } else {
            EXPECT_TRUE(says.contains(QStringLiteral("remove"))) << "the key removes the flag: " << says.toStdString();
        }
        ASSERT_TRUE(press(qtKey));
        const coreapi::ImageRecord second = stored(id).at(0);
        const bool tookBack = first.rating != second.rating || first.colorLabel != second.colorLabel || first.flag != second.flag;
        EXPECT_EQ(says.contains(QStringLiteral("again")), tookBack) << says.toStdString();
    }
}

TEST_F(GallerySelectionCommandsFixture, ArrowKeysPickTheFirstOrLastTileAndShiftExtendsFromTheAnchor)
{
    open(12, 50);
    m_view->grid()->setTileWidth(200);
    const int columns = m_view->grid()->columnCount();
    ASSERT_GE(columns, 2);
    const auto& page = m_view->currentPageImages();

    ASSERT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{page.front().fileName});
    EXPECT_FALSE(m_view->detailPanelFilePath()) << "a collapsed detail panel stays as it is";
    m_view->replaceSelection({}, {}, {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(press(Qt::Key_Left));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{page.back().fileName});
    m_view->replaceSelection({}, {}, {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{page[static_cast<size_t>(columns - 1)].fileName});

    selectRows({3});
    m_view->replaceSelection(m_view->selection(), m_view->selectionRecords(), {}, 3, 3);
    ASSERT_TRUE(press(Qt::Key_Right, Qt::ShiftModifier));
    ASSERT_TRUE(press(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{page[3].fileName, page[4].fileName, page[5].fileName}));
    ASSERT_TRUE(press(Qt::Key_Left, Qt::ShiftModifier));
    EXPECT_EQ(selectedNames(), (std::vector<std::string>{page[3].fileName, page[4].fileName}));
    EXPECT_EQ(m_view->selectionAnchorIndex(), 3);

    ASSERT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(selectedNames(), std::vector<std::string>{page[static_cast<size_t>(std::max(0, 4 - columns))].fileName})
        << "one row up from 4, clamped to the first tile";
    EXPECT_FALSE(press(Qt::Key_Right, Qt::ControlModifier));

    // An open detail panel follows the move (it narrows the grid, so this comes last).
    m_view->panelLayout()->setDetailPanelCollapsed(false);
    m_view->replaceSelection({}, {}, {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(press(Qt::Key_Right));
    EXPECT_EQ(m_view->detailPanelFilePath(), page.front().filePath) << "the open detail panel follows the move";
}

TEST_F(GallerySelectionCommandsFixture, ThePhotoInTheDetailPanelShowsANewValueAtOnce)
{
    open(3, 50);
    const coreapi::ImageRecord shown = m_view->currentPageImages()[0];
    m_view->presentInDetailPanel(shown);
    ASSERT_EQ(m_view->detailPanelFilePath(), shown.filePath);

    selectRows({0, 1});
    ASSERT_TRUE(press(Qt::Key_P));
    ASSERT_TRUE(press(Qt::Key_7));
    EXPECT_EQ(m_view->detailPanelRecord()->flag, "pick");
    EXPECT_EQ(m_view->detailPanelRecord()->colorLabel, "yellow");

    QCoro::waitFor(commands().setRating(3, m_view->currentPageImages()[0]));
    EXPECT_EQ(m_view->detailPanelRecord()->rating, 3);
    QCoro::waitFor(commands().setRating(3, m_view->currentPageImages()[0]));
    EXPECT_FALSE(m_view->detailPanelRecord()->rating) << "the same rating again clears it";

    // Another photo's change leaves the panel's photo as it was.
    QCoro::waitFor(commands().setFlag(PhotoFlag::reject, m_view->currentPageImages()[1]));
    EXPECT_EQ(m_view->detailPanelRecord()->flag, "pick");
    EXPECT_EQ(m_view->detailPanelFilePath(), shown.filePath);
}

TEST_F(GallerySelectionCommandsFixture, AfterSelectAllAcrossPagesPAlwaysPicks)
{
    open(9, 3);
    QCoro::waitFor(commands().selectAllInGallery());
    EXPECT_EQ(m_view->selection().size(), 3u);
    EXPECT_EQ(m_view->offPageSelectionIDs().size(), 6u);
    ASSERT_TRUE(press(Qt::Key_P));
    ASSERT_TRUE(press(Qt::Key_P));
    for (const coreapi::ImageRecord& record : stored(m_ids))
        EXPECT_EQ(record.flag, "pick") << record.fileName;

    // An arrow move drops the off-page part of the selection.
    ASSERT_TRUE(press(Qt::Key_Right));
    EXPECT_TRUE(m_view->offPageSelectionIDs().empty());
    EXPECT_EQ(m_view->selection().size(), 1u);
}

// The Edit menu's trigger holds the off-page ids by revision: an unchanged selection builds an
// equal trigger, and any change of those ids alone makes it differ, so the menu is published again.
TEST_F(GallerySelectionCommandsFixture, TheEditMenusTriggerFollowsTheOffPageIDsByRevision)
{
    open(9, 3);
    QCoro::waitFor(commands().selectAllInGallery());
    ASSERT_EQ(m_view->offPageSelectionIDs().size(), 6u);
    const GallerySelectionCommandTrigger before = gallerySelectionCommandTrigger(*m_view, true, "");
    EXPECT_EQ(gallerySelectionCommandTrigger(*m_view, true, ""), before);
    EXPECT_EQ(before.offPageIDsRevision, m_view->offPageSelectionIDs().revision());

    m_view->offPageSelectionIDs().erase(*m_view->offPageSelectionIDs().begin());  // as a pruning does
    EXPECT_NE(gallerySelectionCommandTrigger(*m_view, true, ""), before);
    const GallerySelectionCommandTrigger pruned = gallerySelectionCommandTrigger(*m_view, true, "");
    m_view->offPageSelectionIDs().erase(-1);
    EXPECT_EQ(gallerySelectionCommandTrigger(*m_view, true, ""), pruned) << "an id not selected changes nothing";
}

TEST_F(GallerySelectionCommandsFixture, TwelveThousandIdsReachTheCoreInChunksOfFiveThousand)
{
    open(12000, 50);
    QCoro::waitFor(commands().selectAllInGallery());
    ASSERT_EQ(m_view->selection().size() + m_view->offPageSelectionIDs().size(), 12000u);
    std::map<std::string, std::vector<size_t>> requests;
    commands().setChunkObserver([&](const char* operation, size_t ids) { requests[operation].push_back(ids); });

    QCoro::waitFor(commands().setFlagForSelection(PhotoFlag::reject));
    EXPECT_EQ(requests["update_flag_for_ids"], std::vector<size_t>{12000}) << "the write itself is one request";
    EXPECT_EQ(requests["expand_collapse_group_ids"], (std::vector<size_t>{5000, 5000, 2000}));
    EXPECT_EQ(requests["similar_photo_stack_members_for_ids"], (std::vector<size_t>{5000, 5000, 1950}))
        << "the off-page ids may stand for stacks";
    EXPECT_TRUE(requests["get_images_for_ids"].empty()) << "a write by id reads no record";
    for (const coreapi::ImageRecord& record : stored(m_ids))
        ASSERT_EQ(record.flag, "reject") << record.fileName;

    requests.clear();
    auto resolving = commands().resolvedSelectedRecords();
    EXPECT_EQ(QCoro::waitFor(resolving).size(), 12000u);
    EXPECT_EQ(requests["get_images_for_ids"], (std::vector<size_t>{5000, 5000, 1950}));
}

namespace {

QCoro::Task<void> copyHandedOver()
{
    co_return;
}

}  // namespace

// A copy of photos that stand for no others hands over the records it already holds: after
// Select All the off-page ones are read once, not again for the copy.
TEST_F(GallerySelectionCommandsFixture, ACopyOfTheWholeScopeReadsEachRecordOnce)
{
    open(9, 3);
    QCoro::waitFor(commands().selectAllInGallery());
    ASSERT_EQ(m_view->offPageSelectionIDs().size(), 6u);
    std::map<std::string, std::vector<size_t>> requests;
    commands().setChunkObserver([&](const char* operation, size_t count) { requests[operation].push_back(count); });
    std::optional<GalleryCopyRequest> handed;
    m_view->actions().routes().copy = [&](GalleryCopyRequest request) {
        handed = std::move(request);
        return copyHandedOver();
    };
    QCoro::waitFor(m_view->actions().copies().copySelection(m_folders.root() / "out", false, false, false, false));
    ASSERT_TRUE(handed);
    std::set<int64_t> copied;
    for (const coreapi::ImageRecord& record : handed->records)
        copied.insert(record.id);
    EXPECT_EQ(copied, std::set<int64_t>(m_ids.begin(), m_ids.end()));
    EXPECT_EQ(requests["get_images_for_ids"], std::vector<size_t>{6});
}

TEST_F(GallerySelectionCommandsFixture, AStaleSelectAllAnswerWritesNothing)
{
    open(9, 3);
    auto selecting = commands().selectAllInGallery();
    // The query changes while the ids are read: the answer belongs to the old query.
    GalleryQueryState other = m_view->queryState();
    other.find.append(scopePredicate("filename_contains", "IMG_000"), coreapi::Connector::and_);
    auto applying = m_view->applyQueryState(other);
    QCoro::waitFor(selecting);
    QCoro::waitFor(applying);
    EXPECT_TRUE(m_view->selection().empty());
    EXPECT_TRUE(m_view->offPageSelectionIDs().empty());
    EXPECT_EQ(m_view->selectionEpoch(), 0u);

    QCoro::waitFor(commands().selectAllInGallery());
    EXPECT_EQ(m_view->selection().size() + m_view->offPageSelectionIDs().size(), 9u);
    EXPECT_EQ(m_view->selectionEpoch(), 1u);
}

TEST_F(GallerySelectionCommandsFixture, ABackupKeepsEveryCurationWriteOut)
{
    open(3, 50);
    selectRows({0});
    m_backup = {.isBackingUp = true, .busyEpoch = m_backup.busyEpoch + 1};
    ovelmere::testing::AlertAnswerer answerer({"OK"});
    ASSERT_TRUE(press(Qt::Key_P));
    QCoro::waitFor(commands().rateFromTileStars(m_view->currentPageImages()[1], 2));
    for (const coreapi::ImageRecord& record : stored(m_ids))
        EXPECT_FALSE(record.flag || record.rating);
    EXPECT_FALSE(m_view->currentPageImages()[0].flag) << "nothing changes in memory either";
    EXPECT_EQ(answerer.seen().size(), 1u) << "told once per busy period";
    EXPECT_EQ(m_lease.activeClaimCount(), 0);

    m_backup.isBackingUp = false;
    QCoro::waitFor(commands().rateFromTileStars(m_view->currentPageImages()[1], 2));
    EXPECT_EQ(stored({m_view->currentPageImages()[1].id})[0].rating, 2);
    QCoro::waitFor(commands().rateFromTileStars(m_view->currentPageImages()[1], 2));
    EXPECT_FALSE(stored({m_view->currentPageImages()[1].id})[0].rating) << "clicking the current rating clears it";
    EXPECT_EQ(m_lease.activeClaimCount(), 0);
}

TEST(GalleryIdChunks, SplitsAndDeduplicates)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::IsolatedUserFolders folders;
    auto opening = coreapi::initializeCatalogue((folders.root() / "catalogue.db").string());
    ASSERT_TRUE(QCoro::waitFor(opening));
    std::vector<size_t> calls;
    const auto observe = [&](const char*, size_t ids) { calls.push_back(ids); };

    auto none = similarStackMembers({}, true, observe);
    EXPECT_TRUE(QCoro::waitFor(none).empty());
    EXPECT_TRUE(calls.empty()) << "no ids, no request";

    std::vector<int64_t> ids(5001);
    for (size_t index = 0; index < ids.size(); ++index)
        ids[index] = static_cast<int64_t>(index + 1);
    auto members = similarStackMembers(ids, true, observe);
    QCoro::waitFor(members);
    EXPECT_EQ(calls, (std::vector<size_t>{5000, 1}));

    calls.clear();
    ids.resize(5000);
    auto single = imageRecords(ids, 0, false, observe);
    QCoro::waitFor(single);
    EXPECT_EQ(calls, std::vector<size_t>{5000}) << "a chunk size below 1 reads in one request";

    // A stack and a RAW+JPEG pair whose photos fall into both chunks: each chunk's answer names
    // them again, the widening once. The ids between are unknown to the catalogue.
    std::vector<coreapi::ImageMetadata> metadata;
    for (const char* name : {"A.jpg", "A.nef", "B.jpg", "C.jpg"}) {
        coreapi::ImageMetadata photo;
        photo.filePath = (folders.root() / "roll" / name).string();
        photo.fileName = name;
        photo.fileExtension = std::filesystem::path(name).extension().string().substr(1);
        photo.fileSize = 1000;
        photo.createdTimestamp = 1700000000;
        photo.modifiedTimestamp = 1700000000;
        metadata.push_back(photo);
    }
    const std::vector<int64_t> photos = QCoro::waitFor(coreapi::ingestMetadataWithResult(std::move(metadata))).imageIds;
    ASSERT_EQ(photos.size(), 4u);
    const int64_t jpeg = photos[0], raw = photos[1], top = photos[2], member = photos[3];
    std::vector<coreapi::SimilarPhotoGroupMember> stack(2);
    for (uint32_t rank = 0; rank < 2; ++rank)
        stack[rank] = {.imageId = photos[2 + rank], .groupId = top, .representativeId = top, .memberRank = rank};
    ASSERT_EQ(QCoro::waitFor(coreapi::replaceSimilarPhotoGroups(stack, kSimilarGroupingIdentifier)), 2u);
    std::vector<int64_t> spanning{top, jpeg};
    for (int64_t unknown = 1000000; spanning.size() < kCoreIdChunk; ++unknown)
        spanning.push_back(unknown);
    spanning.insert(spanning.end(), {member, raw});

    calls.clear();
    auto listing = similarStackMembers(spanning, true, observe);
    const std::vector<coreapi::SimilarPhotoStackMember> listed = QCoro::waitFor(listing);
    EXPECT_EQ(calls, (std::vector<size_t>{5000, 2}));
    std::vector<int64_t> memberIDs;
    for (const coreapi::SimilarPhotoStackMember& found : listed)
        memberIDs.push_back(found.imageId);
    for (const int64_t id : {top, member})
        EXPECT_EQ(std::count(memberIDs.begin(), memberIDs.end(), id), 1) << "named by both chunks: " << id;

    calls.clear();
    auto pairing = expandedGroupIDs(spanning, observe);
    const std::vector<int64_t> expanded = QCoro::waitFor(pairing);
    EXPECT_EQ(calls, (std::vector<size_t>{5000, 2}));
    for (const int64_t id : {top, jpeg, member, raw})
        EXPECT_EQ(std::count(expanded.begin(), expanded.end(), id), 1) << id;
    // The core's union gives its rows in no fixed order, so the two answers are compared as sets.
    auto partnersOfOne = expandedGroupIDs({jpeg, jpeg});
    auto coreAnswer = coreapi::expandCollapseGroupIds({jpeg, jpeg});
    std::vector<int64_t> ours = QCoro::waitFor(partnersOfOne);
    std::vector<int64_t> core = QCoro::waitFor(coreAnswer);
    std::sort(ours.begin(), ours.end());
    std::sort(core.begin(), core.end());
    EXPECT_EQ(ours, core) << "one chunk: the core's answer as it stands";
    EXPECT_EQ(ours, (std::vector<int64_t>{std::min(jpeg, raw), std::max(jpeg, raw)}));
}

TEST_F(GallerySelectionCommandsFixture, CtrlAInTheGridSelectsTheWholeScopeAndStarsRateTheirTile)
{
    open(9, 3);
    m_view->grid()->setFocus();
    QTest::keyClick(m_view->grid(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return m_view->offPageSelectionIDs().size() == 6; }));
    EXPECT_EQ(m_view->selection().size(), 3u);

    emit m_view->grid()->tileDelegate()->starClicked(1, 4);
    ASSERT_TRUE(waitUntil([&] { return commands().runningCommands() == 0; }));
    EXPECT_EQ(stored(pageIDs({1}))[0].rating, 4);
    EXPECT_EQ(m_view->currentPageImages()[1].rating, 4);
    EXPECT_FALSE(stored(pageIDs({0}))[0].rating) << "only the clicked tile";
}

TEST_F(GallerySelectionCommandsFixture, StacksTheSelectionUnderTheFirstSelectedPhotoShown)
{
    open(5, 50);
    selectRows({3, 1});
    const std::vector<int64_t> chosen = pageIDs({1, 3});
    QCoro::waitFor(commands().stackSelectedPhotos());
    EXPECT_TRUE(m_view->selection().empty());
    ASSERT_EQ(m_view->currentPageImages().size(), 4u) << "two photos became one tile";
    const auto& stacks = m_view->similarStackSummaries();
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks.begin()->second.logicalCount, 2u);
    EXPECT_EQ(m_lease.activeClaimCount(), 0);
    auto reading = coreapi::similarPhotoStackMembersForIds(chosen, kSimilarGroupingIdentifier, true);
    for (const coreapi::SimilarPhotoStackMember& member : QCoro::waitFor(reading))
        EXPECT_EQ(member.representativeId, chosen[0]) << "the first selected tile shown leads";

    // Flagging the stack's tile flags both members, whichever of them the tile shows.
    int stackRow = 0;
    while (!stacks.contains(m_view->currentPageImages()[static_cast<size_t>(stackRow)].id))
        ++stackRow;
    selectRows({stackRow});
    ASSERT_TRUE(press(Qt::Key_P));
    for (const coreapi::ImageRecord& record : stored(chosen))
        EXPECT_EQ(record.flag, "pick") << record.fileName;

    // One photo is no stack: nothing happens.
    selectRows({stackRow == 0 ? 1 : 0});
    QCoro::waitFor(commands().stackSelectedPhotos());
    EXPECT_EQ(m_view->currentPageImages().size(), 4u);
    EXPECT_EQ(m_view->selection().size(), 1u);
}

TEST_F(GallerySelectionCommandsFixture, AStackMadeWhileAFaceSearchIsShownLeavesOneTileOfItInTheResult)
{
    open(5, 50);
    std::vector<int64_t> shown;
    for (const coreapi::ImageRecord& record : m_view->currentPageImages())
        shown.push_back(record.id);
    m_view->tabState().faceSearchTitle = "All Photos \u00B7 Anna \u00B7 5 photos";
    m_view->tabState().faceSearchResultIDs = shown;
    QCoro::waitFor(m_view->loadPage(1));
    ASSERT_EQ(m_view->currentPageImages().size(), 5u);

    selectRows({1, 3});
    QCoro::waitFor(commands().stackSelectedPhotos());
    EXPECT_EQ(m_view->tabState().faceSearchResultIDs.size(), 4u);
    EXPECT_EQ(m_view->tabState().faceSearchTitle, "All Photos \u00B7 Anna \u00B7 4 photos");
    EXPECT_EQ(m_view->currentPageImages().size(), 4u) << "the stack shows as one tile";
}

TEST_F(GallerySelectionCommandsFixture, TwoFileTypesAreNothingToStack)
{
    m_ids = addPhotos({{"roll", "A.jpg", "2024:01:01 00:00:01"}, {"roll", "B.mp4", "2024:01:01 00:00:02"}}, false);
    m_view = std::make_unique<PhotosView>(*m_preferences);
    m_view->show();
    m_view->installCommands(m_lease, m_editorSaves);
    QCoro::waitFor(m_view->loadPage(1));
    selectRows({0, 1});
    ovelmere::testing::AlertAnswerer answerer({"OK"});
    QCoro::waitFor(commands().stackSelectedPhotos());
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, "Nothing to stack");
    EXPECT_EQ(m_view->currentPageImages().size(), 2u);
    EXPECT_EQ(m_view->selection().size(), 2u) << "the selection stays";
}

// With RAW and JPEG pairs shown as one, a one-photo command on the shown JPEG reaches its hidden
// RAW partner too; with pairs shown apart it reaches only the photo it was given.
TEST_F(GallerySelectionCommandsFixture, AOnePhotoCommandOnAPairsTileAlsoMarksItsHiddenPartner)
{
    for (const bool asOne : {true, false}) {
        SCOPED_TRACE(asOne ? "pairs as one" : "pairs apart");
        const std::string folder = asOne ? "joined" : "apart";
        const std::vector<int64_t> ids = addPhotos(
            {{folder, "DSC_1.jpg", "2024:01:01 00:00:01"}, {folder, "DSC_1.NEF", "2024:01:01 00:00:01"}}, false);
        ASSERT_EQ(ids.size(), 2u);
        m_preferences->setBool("showRawJpegPairsAsOne", asOne);
        m_view = std::make_unique<PhotosView>(*m_preferences);
        m_view->show();
        m_view->installCommands(m_lease, m_editorSaves);
        QCoro::waitFor(m_view->loadPage(1));
        const std::vector<coreapi::ImageRecord> page = m_view->currentPageImages();
        const auto jpeg = std::find_if(page.begin(), page.end(), [&](const coreapi::ImageRecord& record) {
            return record.id == ids[0];
        });
        ASSERT_NE(jpeg, page.end());
        QCoro::waitFor(commands().setFlag(PhotoFlag::pick, *jpeg));
        QCoro::waitFor(commands().setRating(4, *jpeg));
        QCoro::waitFor(commands().setColorLabel(ColorLabel::green, *jpeg));
        std::map<int64_t, coreapi::ImageRecord> byID;
        for (const coreapi::ImageRecord& record : stored(ids))
            byID[record.id] = record;
        ASSERT_EQ(byID.size(), 2u);
        EXPECT_EQ(byID[ids[0]].flag, "pick");
        EXPECT_EQ(byID[ids[0]].rating, 4);
        const coreapi::ImageRecord& raw = byID[ids[1]];
        EXPECT_EQ(raw.flag == std::optional<std::string>("pick"), asOne);
        EXPECT_EQ(raw.rating == std::optional<uint8_t>(4), asOne);
        EXPECT_EQ(raw.colorLabel == std::optional<std::string>("green"), asOne);
    }
}

TEST_F(GallerySelectionCommandsFixture, ARightClickOutsideTheSelectionReplacesIt)
{
    open(9, 3);
    QCoro::waitFor(commands().selectAllInGallery());
    const coreapi::ImageRecord inside = m_view->currentPageImages()[0];
    EXPECT_FALSE(commands().selectForContextMenu(inside, 0));
    EXPECT_EQ(m_view->offPageSelectionIDs().size(), 6u) << "inside the selection nothing changes";

    selectRows({0, 1});
    const coreapi::ImageRecord outside = m_view->currentPageImages()[2];
    EXPECT_TRUE(commands().selectForContextMenu(outside, 2));
    EXPECT_EQ(m_view->selection(), std::set<std::string>{outside.filePath});
    EXPECT_EQ(m_view->selectionAnchorIndex(), 2);
}

TEST_F(GallerySelectionCommandsFixture, RevealShowsTheCopyOfALibraryPhotoBesideOrdinaryFilesInOneReveal)
{
    open(3, 50);
    const coreapi::ImageRecord library = m_view->currentPageImages()[0];
    const coreapi::ImageRecord ordinary = m_view->currentPageImages()[1];
    const std::string copy = "/home/u/Downloads/Ovelmere/" + library.fileName;
    std::vector<std::set<std::string>> revealed;
    commands().setFileReveal([&](std::vector<std::string> paths) -> QCoro::Task<void> {
        revealed.emplace_back(paths.begin(), paths.end());
        EXPECT_EQ(revealed.back().size(), paths.size()) << "each file once";
        co_return;
    });
    // The routes copy the library photo out and hand an ordinary file out as it is.
    std::vector<std::set<std::string>> askedFor;
    bool handOutNothing = false;
    auto handOut = [&](std::vector<coreapi::ImageRecord> records) -> QCoro::Task<std::vector<std::string>> {
        std::vector<std::string> files;
        askedFor.emplace_back();
        for (const coreapi::ImageRecord& record : records) {
            askedFor.back().insert(record.filePath);
            files.push_back(record.id == library.id ? copy : record.filePath);
        }
        co_return handOutNothing ? std::vector<std::string>{} : files;
    };
    auto reveal = [&] {
        commands().revealSelectionInFileManager();
        EXPECT_TRUE(waitUntil([&] { return commands().runningCommands() == 0; }));
    };
    selectRows({0, 1});

    m_view->actions().routes().editableFiles = handOut;
    reveal();
    EXPECT_EQ(askedFor, (std::vector<std::set<std::string>>{{library.filePath, ordinary.filePath}}));
    EXPECT_EQ(revealed, (std::vector<std::set<std::string>>{{copy, ordinary.filePath}}));

    // Every file left out (the download was called off, or each copy failed and was told): no reveal.
    handOutNothing = true;
    reveal();
    EXPECT_EQ(askedFor.size(), 2u);
    EXPECT_EQ(revealed.size(), 1u);

    // A host without a copy-out shows the selected files themselves.
    m_view->actions().routes().editableFiles = nullptr;
    reveal();
    ASSERT_EQ(revealed.size(), 2u);
    EXPECT_EQ(revealed.back(), (std::set<std::string>{library.filePath, ordinary.filePath}));
}

TEST_F(GallerySelectionCommandsFixture, AnOpenStackShowsItsMembersAfterItsTileAndClosesOntoIt)
{
    open(5, 50);
    selectRows({1, 2, 3});
    QCoro::waitFor(commands().stackSelectedPhotos());
    ASSERT_EQ(m_view->currentPageImages().size(), 3u);
    const auto& stacks = m_view->similarStackSummaries();
    ASSERT_EQ(stacks.size(), 1u);
    int tile = 0;
    while (!stacks.contains(m_view->currentPageImages()[static_cast<size_t>(tile)].id))
        ++tile;
    const coreapi::ImageRecord stackTile = m_view->currentPageImages()[static_cast<size_t>(tile)];
    const int64_t group = stacks.begin()->second.groupId;
    QObject owner;
    auto stackItemTitle = [&](const coreapi::ImageRecord& record) {
        QAction* item = m_view->actions().stackMenuItem(record, &owner);
        return item ? item->text() : QString();
    };
    EXPECT_EQ(stackItemTitle(stackTile), QStringLiteral("Expand Stack"));
    EXPECT_EQ(stackItemTitle(m_view->currentPageImages()[static_cast<size_t>(tile == 0 ? 1 : 0)]), QString())
        << "a photo outside any stack has no stack item";

    QCoro::waitFor(m_view->expandSimilarStack(stackTile));
    ASSERT_TRUE(m_view->isStackExpanded(group));
    ASSERT_EQ(m_view->currentPageImages().size(), 5u) << "the two other members follow the tile";
    EXPECT_EQ(stackItemTitle(stackTile), QStringLiteral("Collapse Stack"));
    EXPECT_EQ(stackItemTitle(m_view->currentPageImages()[static_cast<size_t>(tile + 1)]), QStringLiteral("Collapse Stack"));
    m_view->actions().stackMenuItem(stackTile, &owner)->trigger();
    EXPECT_FALSE(m_view->isStackExpanded(group)) << "the item closes the stack";
    QCoro::waitFor(m_view->expandSimilarStack(stackTile));
    ASSERT_TRUE(m_view->isStackExpanded(group));
    EXPECT_EQ(m_view->currentPageImages()[static_cast<size_t>(tile)].id, stackTile.id);
    EXPECT_EQ(m_view->gridModel()->stackCount(tile), 0u) << "an open stack's tile carries no count";
    EXPECT_EQ(m_view->pageRecords().size(), 3u);
    QCoro::waitFor(m_view->expandSimilarStack(stackTile));
    EXPECT_EQ(m_view->currentPageImages().size(), 5u) << "opening an open stack does nothing";

    // A member shown as itself is flagged alone.
    selectRows({tile + 1});
    const int64_t member = m_view->currentPageImages()[static_cast<size_t>(tile + 1)].id;
    ASSERT_TRUE(press(Qt::Key_X));
    for (const coreapi::ImageRecord& record : stored(m_ids))
        EXPECT_EQ(record.flag.has_value(), record.id == member) << record.fileName;

    // A member chosen in the opened stack stays itself once the stack is closed by a page load.
    selectRows({tile + 2});
    const int64_t chosen = m_view->currentPageImages()[static_cast<size_t>(tile + 2)].id;
    m_view->refreshLiteralStackMemberIDs();
    QCoro::waitFor(m_view->loadPage(1));
    ASSERT_EQ(m_view->currentPageImages().size(), 3u) << "the stack is closed again";
    ASSERT_TRUE(press(Qt::Key_P));
    for (const coreapi::ImageRecord& record : stored(m_ids))
        EXPECT_EQ(record.flag == std::optional<std::string>("pick"), record.id == chosen) << record.fileName;
    ASSERT_FALSE(m_view->selectionState().literalStackMemberIDs.empty());
    QCoro::waitFor(commands().selectAllInGallery());
    EXPECT_TRUE(m_view->selectionState().literalStackMemberIDs.empty()) << "Select All chooses tiles, not members";
    QCoro::waitFor(m_view->expandSimilarStack(stackTile));
    ASSERT_TRUE(m_view->isStackExpanded(group));

    // Two members selected: closing the stack selects its tile alone.
    selectRows({tile + 1, tile + 2});
    m_view->collapseSimilarStack(group);
    EXPECT_FALSE(m_view->isStackExpanded(group));
    EXPECT_EQ(m_view->currentPageImages().size(), 3u);
    EXPECT_EQ(m_view->selection(), std::set<std::string>{stackTile.filePath});
    EXPECT_FALSE(m_view->selectionAnchorIndex());
    EXPECT_EQ(m_view->gridModel()->stackCount(tile), 3u) << "the closed stack's tile counts its photos again";
}

TEST_F(GallerySelectionCommandsFixture, ClosingAStackFarDownTheGridCentresItsTile)
{
    open(80, 100);
    selectRows({40, 41, 42});
    QCoro::waitFor(commands().stackSelectedPhotos());
    const auto& stacks = m_view->similarStackSummaries();
    ASSERT_EQ(stacks.size(), 1u);
    const std::vector<coreapi::ImageRecord> page = m_view->currentPageImages();
    const auto stackTile =
        std::find_if(page.begin(), page.end(), [&](const auto& record) { return stacks.contains(record.id); });
    ASSERT_NE(stackTile, page.end());
    const int tile = static_cast<int>(stackTile - page.begin());
    QCoro::waitFor(m_view->expandSimilarStack(*stackTile));
    ASSERT_TRUE(m_view->isStackExpanded(stacks.begin()->second.groupId));

    m_view->collapseSimilarStack(stacks.begin()->second.groupId);
    ASSERT_EQ(m_view->currentPageImages().size(), page.size());
    const GalleryGridView& grid = *m_view->grid();
    const QRect shown = grid.visualRect(m_view->gridModel()->index(tile));
    const QRect area = grid.viewport()->rect();
    EXPECT_TRUE(area.contains(shown)) << "the grid did not go back to its top";
    EXPECT_NEAR(shown.center().y(), area.center().y(), 1);
    EXPECT_EQ(m_view->galleryAnchorPath(), stackTile->filePath);
    EXPECT_EQ(m_view->galleryAnchorPlacement(), GalleryAnchorPlacement::centered);
}

TEST_F(GallerySelectionCommandsFixture, KeywordAndCollectionCommandsGiveTheStoresTheMembersOfASelectedStack)
{
    open(5, 50);
    std::vector<std::vector<int64_t>> keywordSheets, collectionSheets, removalSheets, removals;
    PhotosViewHooks hooks = m_view->hooks();
    hooks.presentKeywordSheet = [&](std::vector<int64_t> ids, bool) { keywordSheets.push_back(std::move(ids)); };
    m_view->setHooks(std::move(hooks));
    GalleryActionRoutes& routes = m_view->actions().routes();
    routes.presentCollectionSheet = [&](std::vector<int64_t> ids, bool) { collectionSheets.push_back(std::move(ids)); };
    routes.presentKeywordRemoveSheet = [&](std::vector<int64_t> ids) { removalSheets.push_back(std::move(ids)); };
    routes.removeKeywords = [&](std::vector<int64_t> ids, std::vector<std::string>) {
        removals.push_back(std::move(ids));
        return []() -> QCoro::Task<void> { co_return; }();
    };
    auto runAll = [&] {
        QCoro::waitFor(commands().presentKeywordSheetForSelection());
        QCoro::waitFor(commands().presentCollectionSheetForSelection());
        QCoro::waitFor(commands().presentKeywordRemoveSheetForSelection());
        QCoro::waitFor(commands().removeKeywordsFromSelection({"Beach"}));
    };

    // Nothing selected: the sheets still open, with no ids; the removals do nothing.
    runAll();
    EXPECT_EQ(keywordSheets, (std::vector<std::vector<int64_t>>{{}}));
    EXPECT_EQ(collectionSheets, (std::vector<std::vector<int64_t>>{{}}));
    EXPECT_TRUE(removalSheets.empty());
    EXPECT_TRUE(removals.empty());

    // The tile of a collapsed stack stands for all its members.
    const std::vector<int64_t> members = pageIDs({1, 2, 3});
    selectRows({1, 2, 3});
    QCoro::waitFor(commands().stackSelectedPhotos());
    ASSERT_EQ(m_view->currentPageImages().size(), 3u);
    int tile = 0;
    while (!m_view->similarStackSummaries().contains(m_view->currentPageImages()[static_cast<size_t>(tile)].id))
        ++tile;
    const int other = tile == 0 ? 1 : 0;
    selectRows({tile, other});
    runAll();
    std::set<int64_t> wanted(members.begin(), members.end());
    wanted.insert(m_view->currentPageImages()[static_cast<size_t>(other)].id);
    for (const auto* calls : {&keywordSheets, &collectionSheets, &removalSheets, &removals}) {
        ASSERT_FALSE(calls->empty());
        EXPECT_EQ(std::set<int64_t>(calls->back().begin(), calls->back().end()), wanted);
        EXPECT_EQ(calls->back().size(), wanted.size()) << "each id once";
    }
}

TEST_F(GallerySelectionCommandsFixture, RemovingTheSelectionFromTheShownCollectionReloadsAndClearsIt)
{
    open(9, 3);
    std::vector<std::string> trip{"Trip"};
    auto adding = coreapi::addCollectionLabelsForIds(m_ids, trip);
    QCoro::waitFor(adding);
    GalleryQueryState shown;
    shown.collections.append(scopePredicate("collection_is", "Trip"), coreapi::Connector::or_);
    QCoro::waitFor(m_view->applyQueryState(shown));
    ASSERT_EQ(m_view->totalCount(), 9u);

    // Empty the last page: the page now past the end gives way to the new last page.
    QCoro::waitFor(m_view->loadPage(3));
    selectRows({0, 1, 2});
    QCoro::waitFor(commands().removeSelectionFromShownCollections());
    EXPECT_EQ(m_view->totalCount(), 6u);
    EXPECT_EQ(m_view->currentPage(), 2);
    EXPECT_TRUE(commands().selectionIsEmpty());

    // Without a shown collection nothing is removed.
    QCoro::waitFor(m_view->applyQueryState({}));
    selectRows({0});
    QCoro::waitFor(commands().removeSelectionFromShownCollections());
    EXPECT_EQ(m_view->selection().size(), 1u);
}

namespace {

TEST_F(GallerySelectionCommandsFixture, AFailedSelectAllShowsItsStripUntilDismissedOrSelectAllRunsAgain)
{
    open(6, 3);
    QWidget* strip = m_view->selectAllReadFailedStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isVisible());
    // What the command does when the catalogue could not be read.
    m_view->setSelectAllReadFailed(true);
    EXPECT_TRUE(strip->isVisible());
    auto* text = strip->findChild<QLabel*>(QStringLiteral("selectAllReadFailedText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Select All didn’t finish — the catalog couldn’t be read, so your selection is unchanged. "
                            "Try Select All again.");
    auto* dismiss = strip->findChild<QPushButton*>(QStringLiteral("selectAllReadFailedDismiss"));
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->accessibleName(), "Dismiss");
    EXPECT_EQ(dismiss->toolTip(), "Dismiss this message.");
    dismiss->click();
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(m_view->selectAllReadFailed());

    m_view->setSelectAllReadFailed(true);
    QCoro::waitFor(commands().selectAllInGallery());
    EXPECT_FALSE(strip->isVisible()) << "a new Select All takes the notice away";
    EXPECT_EQ(m_view->selection().size() + m_view->offPageSelectionIDs().size(), 6u);
}

}  // namespace
