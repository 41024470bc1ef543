#include "app/settings/KeywordManagementSettingsView.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include "app/collections/KeywordStore.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/settings/KeywordManagementRowView.h"
#include "app/settings/SettingsControls.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

bool waitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

coreapi::KeywordManagementRow row(int32_t origin, int64_t visible, int64_t hidden, int64_t collections)
{
    return {.label = "Paris", .path = "Places\x1fParis", .origin = origin, .visibleCount = visible,
            .hiddenCount = hidden, .collectionCount = collections, .totalCount = visible + hidden + collections};
}

TEST(KeywordManagementTexts, OriginLineCountAndStatus)
{
    struct Case { coreapi::KeywordManagementRow row; const char* line; };
    const Case cases[] = {
        {row(1, 2, 0, 0), "user"},
        {row(3, 2, 0, 0), "user + auto"},
        {row(7, 2, 0, 1), "user + auto + face \u00b7 collection"},
        {row(4, 0, 4, 0), "face \u00b7 orphaned"},
        {row(0, 1, 0, 0), "unknown"},
        {row(2, 0, 0, 3), "auto \u00b7 collection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(keywordOriginLine(c.row), QString::fromUtf8(c.line));
    }
    EXPECT_EQ(keywordCountText(0), "0 keywords");
    EXPECT_EQ(keywordCountText(1), "1 keyword");
    EXPECT_EQ(deletedKeywordRowsText(1), "Deleted 1 keyword row.");
    EXPECT_EQ(deletedKeywordRowsText(0), "Deleted 0 keyword rows.");
    EXPECT_EQ(originFilterFromToken("face"), KeywordManagementOriginFilter::face);
    EXPECT_EQ(originFilterFromToken("auto"), KeywordManagementOriginFilter::autoCreated);
    EXPECT_FALSE(originFilterFromToken("Both"));
    EXPECT_FALSE(originFilterFromToken(" user"));
    EXPECT_FALSE(originFilterFromToken(""));
}

// A real catalogue whose photos carry user keywords.
class KeywordManagementFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::ensureApplication();
        auto opening = coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string());
        ASSERT_TRUE(QCoro::waitFor(opening));
        std::vector<coreapi::ImageMetadata> photos;
        for (int number = 0; number < 3; ++number) {
            coreapi::ImageMetadata photo;
            photo.fileName = "IMG_" + std::to_string(number) + ".jpg";
            photo.filePath = (m_folders.root() / photo.fileName).string();
            photo.fileExtension = "jpg";
            photo.fileSize = 1000;
            photo.createdTimestamp = 1700000000;
            photo.modifiedTimestamp = 1700000000;
            photo.captureDatetime = "2024:01:01 10:00:0" + std::to_string(number);
            photos.push_back(photo);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(photos));
        m_ids = QCoro::waitFor(ingesting).imageIds;
        ASSERT_EQ(m_ids.size(), 3u);
        for (const std::vector<std::string>& path :
             std::vector<std::vector<std::string>>{{"Places", "France"}, {"Trip"}, {"Family"}, {"Other"}})
            QCoro::waitFor(coreapi::assignKeywordForIds(m_ids, path));
    }

    static std::vector<std::string> paths(const std::vector<coreapi::KeywordManagementRow>& rows)
    {
        std::vector<std::string> found;
        for (const coreapi::KeywordManagementRow& row : rows)
            found.push_back(row.path);
        return found;
    }

    testing::IsolatedUserFolders m_folders;
    std::vector<int64_t> m_ids;
};

// The count columns of the rows line up: their digits share one width at every text size.
TEST(KeywordManagementTexts, CountsAreDrawnInDigitsOfOneWidth)
{
    testing::ensureApplication();
    KeywordManagementRowView view(row(0, 111, 888, 0), false, [] {});
    for (const double scale : {1.0, 1.4}) {
        SCOPED_TRACE(scale);
        applyTextScale(&view, scale);
        const QList<QLabel*> labels = view.findChildren<QLabel*>();
        const auto number = [&labels](const QString& text) {
            const auto found = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
            return found == labels.end() ? nullptr : *found;
        };
        QLabel* ones = number(QStringLiteral("111"));
        QLabel* eights = number(QStringLiteral("888"));
        ASSERT_TRUE(ones && eights);
        EXPECT_EQ(QFontMetrics(ones->font()).horizontalAdvance(QStringLiteral("111")),
                  QFontMetrics(eights->font()).horizontalAdvance(QStringLiteral("888")));
        EXPECT_NEAR(ones->font().pointSizeF(), scaledFontPointSize(TextStyle::caption, scale), 0.01);
    }
}

TEST_F(KeywordManagementFixture, DeletingThreeSelectedPathsAsksOnceAndRemovesThemThroughTheCore)
{
    KeywordManagementSettingsView view({});
    int changes = 0;
    QObject::connect(&view, &KeywordManagementSettingsView::catalogueDidChange, [&] { ++changes; });
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && !view.rows().empty(); }));
    const std::vector<std::string> before = paths(view.rows());
    ASSERT_TRUE(std::find(before.begin(), before.end(), "Places\x1f" "France") != before.end());
    EXPECT_EQ(view.countLabel()->text(), QString::number(before.size()) + " keywords");
    EXPECT_FALSE(view.deleteSelectedButton()->isEnabled()) << "nothing selected";

    // "Family", "Trip" and the first path under "Places" (the root itself when the core lists it).
    bool placesChosen = false;
    for (int index = 0; index < view.list()->count(); ++index) {
        const std::string path = view.list()->item(index)->data(Qt::UserRole).toString().toStdString();
        const bool places = !placesChosen && path.starts_with("Places");
        placesChosen = placesChosen || places;
        view.list()->item(index)->setSelected(path == "Family" || path == "Trip" || places);
    }
    ASSERT_EQ(view.selectedPaths().size(), 3u);
    ASSERT_TRUE(view.deleteSelectedButton()->isEnabled());

    testing::AlertAnswerer answers({"Delete"});
    view.deleteSelectedButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.statusText().isEmpty() && !view.isLoading(); }));
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Delete 3 keywords?");
    EXPECT_EQ(answers.seen()[0].buttons, (QStringList{"Cancel", "Delete"}));
    EXPECT_TRUE(answers.seen()[0].informativeText.contains("including descendant keyword paths"));

    auto reading = coreapi::keywordManagementRows("both", true, true);
    const std::vector<std::string> after = paths(QCoro::waitFor(reading));
    EXPECT_EQ(after, std::vector<std::string>{"Other"}) << "each path and everything under it is gone";
    EXPECT_EQ(paths(view.rows()), after);
    EXPECT_TRUE(view.selectedPaths().empty());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(view.statusText().startsWith("Deleted ")) << view.statusText().toStdString();
}

TEST_F(KeywordManagementFixture, CancellingDeletesNothingAndOneRowIsNamedInTheQuestion)
{
    KeywordManagementSettingsView view({});
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && !view.rows().empty(); }));
    const std::vector<std::string> before = paths(view.rows());
    coreapi::KeywordManagementRow trip;
    for (const coreapi::KeywordManagementRow& row : view.rows())
        if (row.path == "Trip")
            trip = row;
    testing::AlertAnswerer answers({"Cancel"});
    view.deleteRow(trip);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Delete keyword \"Trip\"?");
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto reading = coreapi::keywordManagementRows("both", true, true);
    EXPECT_EQ(paths(QCoro::waitFor(reading)), before);
    EXPECT_TRUE(view.statusText().isEmpty());
}

TEST(KeywordManagementSettingsView, ABackupDisablesDeletingButNotReloading)
{
    testing::ensureApplication();
    bool backingUp = true;
    std::vector<std::tuple<std::string, bool, bool>> asked;
    KeywordManagementSettingsView::Services services;
    services.rows = [&](std::string origin, bool collections, bool orphaned)
        -> QCoro::Task<std::vector<coreapi::KeywordManagementRow>> {
        asked.emplace_back(origin, collections, orphaned);
        co_return std::vector<coreapi::KeywordManagementRow>{row(1, 0, 4, 0)};
    };
    services.backupOrRestoreRunning = [&] { return backingUp; };
    KeywordManagementSettingsView view(std::move(services));
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.list()->count() == 1 && !view.isLoading(); }));
    const auto* pathView = view.list()->itemWidget(view.list()->item(0))->findChild<KeywordPathView*>();
    ASSERT_NE(pathView, nullptr) << "the row shows its path with the shared keyword path view";
    EXPECT_EQ(pathView->segments(), (std::vector<std::string>{"Places", "Paris"}));
    view.list()->item(0)->setSelected(true);
    EXPECT_TRUE(view.reloadButton()->isEnabled());
    EXPECT_FALSE(view.deleteSelectedButton()->isEnabled());
    backingUp = false;
    view.refreshEnabledState();
    EXPECT_TRUE(view.deleteSelectedButton()->isEnabled());

    asked.clear();
    view.showOrphanedToggle()->setChecked(false);
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2 && !view.isLoading(); }));
    EXPECT_EQ(asked[0], std::make_tuple(std::string("both"), true, false)) << "the filter goes to the core";
    EXPECT_EQ(asked[1], std::make_tuple(std::string("both"), true, true)) << "all paths, whatever the filters";
}

TEST(KeywordManagementSettingsView, TheQuestionCountsEveryRowThatGoesWhateverTheFilter)
{
    testing::ensureApplication();
    KeywordManagementSettingsView::Services services;
    services.rows = [](std::string origin, bool, bool) -> QCoro::Task<std::vector<coreapi::KeywordManagementRow>> {
        coreapi::KeywordManagementRow paris{.label = "Paris", .path = "Places\x1fParis", .origin = 4,
                                            .visibleCount = 1, .totalCount = 1};
        if (origin == "face")
            co_return std::vector<coreapi::KeywordManagementRow>{paris};
        paris.origin = 5;
        paris.visibleCount = paris.totalCount = 5;
        co_return std::vector<coreapi::KeywordManagementRow>{
            paris,
            {.label = "Louvre", .path = "Places\x1fParis\x1fLouvre", .origin = 1, .visibleCount = 2, .totalCount = 2},
            {.label = "Parisian", .path = "Places\x1fParisian", .origin = 1, .visibleCount = 3, .totalCount = 3}};
    };
    std::vector<std::string> deleted;
    services.deletePaths = [&](std::vector<std::string> paths) -> QCoro::Task<uint64_t> {
        deleted = paths;
        co_return uint64_t{7};
    };
    KeywordManagementSettingsView view(std::move(services));
    view.show();
    view.originPicker()->button(2)->click();  // "Face recognition"
    ASSERT_TRUE(waitUntil([&] { return view.rows().size() == 1 && !view.isLoading(); }));
    EXPECT_EQ(view.rows()[0].totalCount, 1) << "the list counts face rows only";
    testing::AlertAnswerer answers({"Delete"});
    view.deleteRow(view.rows()[0]);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Delete keyword \"Paris\"?");
    EXPECT_TRUE(answers.seen()[0].informativeText.startsWith("This permanently removes 7 keyword rows"))
        << answers.seen()[0].informativeText.toStdString() << " (the path's five rows and its child's two)";
    ASSERT_TRUE(waitUntil([&] { return view.statusText() == "Deleted 7 keyword rows."; }));
    EXPECT_EQ(deleted, std::vector<std::string>{"Places\x1fParis"});
}

TEST(KeywordManagementSettingsView, AnEarlierLoadThatAnswersLateIsDropped)
{
    testing::ensureApplication();
    KeywordManagementSettingsView::Services services;
    services.rows = [](std::string origin, bool, bool) -> QCoro::Task<std::vector<coreapi::KeywordManagementRow>> {
        // The unfiltered listing answers slowly, the filtered one at once.
        co_await QCoro::sleepFor(std::chrono::milliseconds(origin == "user" ? 1 : 150));
        co_return std::vector<coreapi::KeywordManagementRow>{
            {.label = origin, .path = origin, .origin = 1, .visibleCount = 1, .totalCount = 1}};
    };
    KeywordManagementSettingsView view(std::move(services));
    view.show();  // loads "both"
    view.originPicker()->button(3)->click();  // "User-created", while the first load runs
    EXPECT_TRUE(view.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    for (int turn = 0; turn < 30; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0].path, "user") << "the list matches the filter shown";
}

}  // namespace
}  // namespace ovelmere
