#include "app/browse/view/BrowseView.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>

#include "app/browse/status/BrowseCloudDownloadStrip.h"
#include "app/browse/status/BrowseJobProgress.h"
#include "app/browse/status/BrowseJobStrip.h"
#include "app/browse/status/BrowseStatusStack.h"
#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/tests/BrowseViewFixture.h"
#include "app/cloud/BrowseCloudThumbnailGate.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/BeveledSizeSlider.h"
#include "app/operationlog/strip/SinglePhotoDownloadStatus.h"

using namespace ovelmere;
using namespace ovelmere::testing;

TEST(BrowseStatusStackFooter, TheFooterTextsAreCalloutsAtTheTextScaleAndFollowTheSelection)
{
    ovelmere::testing::ensureApplication();
    BrowseStatusStack stack({}, 64, 1.4);
    stack.showState({.totalCount = 12345, .isLoading = true, .selectedCount = 2});
    const auto label = [&](const QString& text) -> QLabel* {
        for (QLabel* candidate : stack.findChildren<QLabel*>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    };
    QLabel* count = label(QLocale().toString(12345ull) + QStringLiteral(" images"));
    ASSERT_TRUE(count);
    EXPECT_DOUBLE_EQ(count->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.4));
    ASSERT_TRUE(label(QStringLiteral("2 selected")));
    EXPECT_DOUBLE_EQ(label(QStringLiteral("Loading\u2026"))->font().pointSizeF(),
                     scaledFontPointSize(TextStyle::callout, 1.4));
    auto* loading = stack.findChild<QProgressBar*>();
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->width(), 168) << "120 points at the text scale";
    stack.showState({.totalCount = 0});
    EXPECT_TRUE(label(QStringLiteral("0 selected"))->isHidden());
    for (QPushButton* button : stack.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Select All")) {
            EXPECT_FALSE(button->isEnabled()) << "nothing to select";
        }
    }
}

TEST_F(BrowseViewFixture, TheStatusStripsStandInTheirOrderUnderTheFooter)
{
    BrowseView view(*m_preferences);
    view.copyProgress().start(3);
    view.materializeProgress().start(2);
    auto* laterStrip = new QLabel(QStringLiteral("later"));
    view.statusStack()->addStripAbovePageRow(laterStrip);
    auto* culling = new QLabel(QStringLiteral("culling"));
    view.statusStack()->insertStripAfterJobStrips(culling);
    QStringList order;
    const QLayout* column = view.statusStack()->layout();
    for (int index = 0; index < column->count(); ++index) {
        QWidget* strip = column->itemAt(index)->widget();
        if (qobject_cast<BrowseCloudDownloadStrip*>(strip))
            order << QStringLiteral("cloud");
        else if (auto* job = qobject_cast<BrowseJobStrip*>(strip); job && !job->text().isEmpty())
            order << job->text().section(QChar(0x2026), 0, 0);
        else if (qobject_cast<SinglePhotoDownloadStatus*>(strip))
            order << QStringLiteral("single");
        else if (strip == culling || strip == laterStrip)
            order << static_cast<QLabel*>(strip)->text();
    }
    EXPECT_EQ(order, (QStringList{"cloud", "Copying", "Zipping", "Exporting resized copies", "Materializing", "single", "culling",
                           "later"}));
    view.copyProgress().finish();
    view.materializeProgress().finish();
}

// The cloud download strip's bar and text follow the user's text size.
TEST_F(BrowseViewFixture, TheCloudDownloadStripFollowsTheTextSize)
{
    m_preferences->setInteger(kTextSizePreferenceKey, 3);
    BrowseView view(*m_preferences);
    auto* strip = view.statusStack()->findChild<BrowseCloudDownloadStrip*>();
    ASSERT_TRUE(strip);
    auto* bar = strip->findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->width(), qRound(190 * 1.55));
    QLabel* text = nullptr;
    for (QLabel* label : strip->findChildren<QLabel*>())
        if (label->accessibleName() == QStringLiteral("Cloud download status"))
            text = label;
    ASSERT_TRUE(text);
    EXPECT_DOUBLE_EQ(text->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.55));
    m_preferences->setInteger(kTextSizePreferenceKey, 0);
}

TEST_F(BrowseViewFixture, ANarrowPageRowSwapsInTheCompactSizePillAndKeepsTheSide)
{
    m_preferences->setDouble("browseThumbnailSide", 96);
    BrowseView view(*m_preferences);
    view.resize(2000, 600);
    view.show();
    ASSERT_TRUE(settle(view));
    EXPECT_FALSE(view.statusStack()->showsCompactSizePill());
    EXPECT_EQ(view.sizeSlider()->value(), 96);

    view.resize(560, 600);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.statusStack()->showsCompactSizePill());
    BeveledSizeSlider* compact = view.sizeSlider();
    EXPECT_EQ(compact->value(), 96);
    EXPECT_FALSE(view.statusStack()->pagePill()->isHidden()) << "the page pill stays";
    compact->setValue(131);  // snapped to the steps of 8
    ASSERT_TRUE(waitUntil([&] { return view.thumbnailSide() == 128; }));

    view.resize(2000, 600);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.statusStack()->showsCompactSizePill());
    EXPECT_EQ(view.sizeSlider()->value(), 128) << "both pills show one side";

    EXPECT_TRUE(BrowseStatusStack::wideSizePillFits(16 + 2 * (300 + 12) + 400, 300, 400));
    EXPECT_FALSE(BrowseStatusStack::wideSizePillFits(16 + 2 * (300 + 12) + 399, 300, 400));
}

TEST_F(BrowseViewFixture, APageOfOnlineOnlyPhotosIsOfferedOnceAndADeclinedOneIsNotAskedAgain)
{
    const std::vector<int64_t> ids = addPhotos(5);
    // Three of the files keep their size but have nothing allocated: their bytes are elsewhere.
    std::vector<std::string> cloud;
    for (const auto& entry : std::filesystem::directory_iterator(rollFolder()))
        if (cloud.size() < 3 && entry.path().extension() == ".jpg")
            cloud.push_back(entry.path().string());
    for (const std::string& path : cloud) {
        std::filesystem::resize_file(path, 0);
        std::filesystem::resize_file(path, 5'000'000);
        ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(path));
    }
    // A fourth is a sparse file on this disk, without a provider's mark: nothing to download.
    std::string sparse;
    for (const auto& entry : std::filesystem::directory_iterator(rollFolder()))
        if (sparse.empty() && entry.path().extension() == ".jpg" &&
            std::find(cloud.begin(), cloud.end(), entry.path().string()) == cloud.end())
            sparse = entry.path().string();
    ASSERT_FALSE(sparse.empty());
    std::filesystem::resize_file(sparse, 0);
    std::filesystem::resize_file(sparse, 5'000'000);
    AlertAnswerer answerer({QStringLiteral("Not Now")});
    BrowseView view(*m_preferences);
    // The offer is the last step of the page load: loading ends only once it is answered.
    std::vector<size_t> answeredWhenLoaded;
    QObject::connect(&view, &BrowseView::loadingChanged, &view, [&](bool loading) {
        if (!loading)
            answeredWhenLoaded.push_back(answerer.seen().size());
    });
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.skippedCloudThumbnailPaths().size() == 3 && !view.isOfferingCloud(); }));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_EQ(answeredWhenLoaded, std::vector<size_t>{1});
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title, QStringLiteral("Some photos on this page are only in the cloud"));
    EXPECT_TRUE(answerer.seen()[0].informativeText.startsWith("3 photos on this page are stored only in the cloud"));
    EXPECT_EQ(answerer.seen()[0].buttons, (QStringList{"Not Now", "Download and show thumbnails"}));
    EXPECT_EQ(answerer.seen()[0].defaultButton, QStringLiteral("Not Now"));
    EXPECT_EQ(view.skippedCloudThumbnailPaths(), std::set<std::string>(cloud.begin(), cloud.end()));
    EXPECT_FALSE(view.cloudGate().isDownloading());
    // The declined placeholders show the cloud in their cells; the sparse local file does not.
    const int photo = view.tableModel()->columnOf(BrowseTableColumn::Kind::photo);
    ASSERT_GE(photo, 0);
    const auto cell = [&](const std::string& path) {
        const std::vector<coreapi::ImageRecord>& rows = view.tableModel()->records();
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row].filePath == path)
                return view.tableModel()->index(static_cast<int>(row), photo);
        return QModelIndex();
    };
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(cloud.begin(), cloud.end(), [&](const std::string& path) {
                   return cell(path).data(BrowseTableModel::onlineOnlyRole).toBool();
               }) && cell(sparse).data(BrowseTableModel::attemptedRole).toBool();
    }));
    EXPECT_FALSE(cell(sparse).data(BrowseTableModel::onlineOnlyRole).toBool());
    EXPECT_TRUE(cell(cloud.front()).data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("only in the cloud")));

    QCoro::waitFor(view.reloadCurrentPage());
    ASSERT_TRUE(settle(view));
    ASSERT_TRUE(waitUntil([&] { return !view.isOfferingCloud(); }));
    EXPECT_EQ(answerer.seen().size(), 1u) << "declined photos are not offered again";

    // Other online-only photos are not offered while a file import carries on by itself.
    addPhotos({"2024:02:01 10:00:00"}, "NEW");
    const std::string added = (rollFolder() / "NEW_00000.jpg").string();
    std::filesystem::resize_file(added, 0);
    std::filesystem::resize_file(added, 5'000'000);
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(added));
    view.setImportCarriesOn([] { return true; });
    QCoro::waitFor(view.reloadCurrentPage());
    ASSERT_TRUE(settle(view));
    EXPECT_FALSE(view.isOfferingCloud());
    EXPECT_EQ(answerer.seen().size(), 1u);
    view.thumbnailLoader()->waitForIdle();
}

TEST(BrowseCloudDownloadText, ShowsBytesOnlyWhenTheTotalIsKnown)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(browseCloudDownloadText(1, 3, 3'000'000, 12'000'000),
              QStringLiteral("Downloading\u2026 1 of 3 (3 MB of 12 MB)"));
    EXPECT_EQ(browseCloudDownloadText(1, 3, 3'000'000, std::numeric_limits<int64_t>::max()),
              QStringLiteral("Downloading\u2026 1 of 3"));
}
