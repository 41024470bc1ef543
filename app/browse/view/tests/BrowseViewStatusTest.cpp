/*
 * Checks what stands beneath the Browse table: the footer's texts and loading bar, the job, search
 * and cloud download strips, and the page row with its size pill. The first tests drive a
 * BrowseStatusStack directly by handing it whole states and, where time matters, a clock of their
 * own. The others build a BrowseView and find its strips by type, text or accessible name. Text
 * sizes come from a preference, and the expected widths and fonts are worked out from the scale it
 * stands for. The cloud test ages files on disk into placeholders and counts the alerts raised
 * while a page loads.
 */
#include "app/browse/view/BrowseView.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/browse/status/BrowseCloudDownloadStrip.h"
#include "app/browse/status/BrowseJobProgress.h"
#include "app/browse/status/BrowseJobStrip.h"
#include "app/browse/status/BrowseStatusStack.h"
#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/BrowseQueryHeader.h"
#include "app/browse/view/tests/BrowseViewFixture.h"
#include "app/cloud/BrowseCloudThumbnailGate.h"
#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/gallery/grid/GalleryPageBar.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/grid/GalleryThumbnailSizePill.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/ActiveTabCommandCenter.h"
#include "app/launch/ContentView.h"
#include "app/launch/BeveledSizeSlider.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/SemanticSearchStripStatus.h"
#include "app/operationlog/strip/SinglePhotoDownloadStatus.h"
#include "app/query/FilterSegmentPredicates.h"
#include "app/search/SemanticSearchRunner.h"

using namespace ovelmere;
using namespace ovelmere::testing;

// Shows the footer one busy state and one empty state, and reads the labels, the bar and the
// buttons after each.
TEST(BrowseStatusStackFooter, TheFooterTextsAreCalloutsAtTheTextScaleAndFollowTheSelection)
{
    // Widgets need an application object, and a plain TEST has no fixture to make one.
    ovelmere::testing::ensureApplication();
    // The last argument is the text scale, which the fonts and the bar's width below are worked
    // out from: 120 × 1.4 = 168.
    BrowseStatusStack stack({}, 64, 1.4);
    stack.showState({.totalCount = 12345, .isLoading = true, .selectedCount = 2});
    // Finds a label by its exact text and gives null when none matches, so a found label also
    // proves the wording.
    const auto label = [&](const QString& text) -> QLabel* {
        for (QLabel* candidate : stack.findChildren<QLabel*>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    };
    // The number is formatted with the default locale, so the check holds whatever digit grouping
    // that locale uses.
    QLabel* count = label(QLocale().toString(12345ull) + QStringLiteral(" images"));
    ASSERT_TRUE(count);
    EXPECT_DOUBLE_EQ(count->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.4));
    ASSERT_TRUE(label(QStringLiteral("2 selected")));
    EXPECT_DOUBLE_EQ(label(QStringLiteral("Loading\u2026"))->font().pointSizeF(),
                     scaledFontPointSize(TextStyle::callout, 1.4));
    auto* loading = stack.findChild<QProgressBar*>();
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->width(), 168) << "120 points at the text scale";
    // Each state replaces the one before it as a whole. The fields left out fall back to their
    // defaults, so this one is no longer loading and has nothing selected; the selection label is
    // rewritten for that and then hidden.
    stack.showState({.totalCount = 0});
    EXPECT_TRUE(label(QStringLiteral("0 selected"))->isHidden());
    for (QPushButton* button : stack.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Select All")) {
            EXPECT_FALSE(button->isEnabled()) << "nothing to select";
        }
    }
}

// The loading bar fills over an estimated second from the start of each load, in the shared green.
TEST(BrowseStatusStackFooter, TheLoadingBarFillsOverAnEstimatedSecondFromTheStartOfEachLoad)
{
    ovelmere::testing::ensureApplication();
    BrowseStatusStack stack({}, 64, 1.4);
    // A fixed instant with a clock that reads a variable makes the fill depend on the steps below
    // alone, not on how fast the test runs.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    QDateTime now = start;
    // The clock goes in before the first loading state, because that state fixes the start from
    // which the fill is measured.
    stack.setClock([&] { return now; });
    stack.showState({.totalCount = 3, .isLoading = true});
    auto* bar = stack.findChild<QProgressBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->width(), 168) << "120 points at the text scale";
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Loading"));
    EXPECT_EQ(bar->palette().color(QPalette::Highlight), estimatedProgressTint());
    EXPECT_DOUBLE_EQ(progressFraction(*bar), 0.0);

    // Later states of the same load keep its start.
    struct Case {
        int elapsedMs;
        double fill;
    };
    // The fill is 0.9 × elapsed / 1000 ms and stops at 0.9: 250 ms gives 0.225 and 500 ms gives
    // 0.45, while 4000 ms stays at the 0.9 reached after one second. The bar never looks full
    // while the load is still running.
    const Case cases[] = {{250, 0.225}, {500, 0.45}, {1000, 0.9}, {4000, 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsedMs);
        // Each time is counted from the start and not from the case before, so an earlier case
        // does not add to a later one.
        now = start.addMSecs(c.elapsedMs);
        stack.showState({.totalCount = 3, .isLoading = true, .selectedCount = 1});
        EXPECT_NEAR(progressFraction(*bar), c.fill, 0.001);
    }

    // Loading is left out and so false, which ends this load; the next loading state then counts
    // as a new one.
    stack.showState({.totalCount = 3});
    EXPECT_TRUE(bar->isHidden());
    // Had the old start been kept, these ten seconds would put the bar at its limit of 0.9 instead
    // of 0.
    now = now.addSecs(10);
    stack.showState({.totalCount = 3, .isLoading = true});
    EXPECT_FALSE(bar->isHidden());
    EXPECT_DOUBLE_EQ(progressFraction(*bar), 0.0) << "a new load starts from empty";
    now = now.addMSecs(500);
    stack.showState({.totalCount = 3, .isLoading = true});
    // Half a second into the second load gives the same 0.45 as in the first, so the new start is
    // kept in its turn.
    EXPECT_NEAR(progressFraction(*bar), 0.45, 0.001);
}

// While a description search runs for the page being loaded, its strip tells of progress and the
// footer shows no loading indicator.
TEST_F(BrowseViewFixture, TheFooterShowsNoLoadingWhileADescriptionSearchRuns)
{
    addPhotos(2);
    m_preferences->setBool("browseShowThumbnails", false);
    // Every description is missing from the core's results, and its job runs until stopped.
    SemanticSearchRunner runner([](std::vector<coreapi::QueryPredicate> predicates,
                                   std::vector<coreapi::Connector>) -> QCoro::Task<coreapi::SemanticPrepareResult> {
        coreapi::SemanticPrepareResult result;
        // Reports each predicate as missing by its position, so no search can be answered from
        // stored results and the runner has to start a job.
        for (size_t i = 0; i < predicates.size(); ++i)
            result.missing.push_back(uint32_t(i));
        co_return result;
    });
    // Shared by the poll and cancel callbacks, which each hold a pointer to it, so it lives as
    // long as either of them.
    auto stopped = std::make_shared<bool>(false);
    SemanticSearchRunner::JobServices job;
    job.encode = [](const std::string&) {
        // A vector of length one, with its first component 1 and the others 0, takes the place of
        // an encoded description, so no model is needed.
        std::vector<float> unit(768, 0.0f);
        unit[0] = 1.0f;
        return SemanticQueryEncoding(SemanticQueryVector{unit, false});
    };
    job.start = [](coreapi::SemanticSearchRequest) -> QCoro::Task<coreapi::SemanticSearchStart> {
        co_return coreapi::SemanticSearchStart{.jobId = 1, .accepted = true};
    };
    job.poll = [stopped](int64_t) -> QCoro::Task<coreapi::SemanticSearchStatus> {
        // Until the flag is set each poll reports 1 of 4, so the search can't finish by itself
        // while the footer is being examined.
        if (*stopped)
            co_return coreapi::SemanticSearchStatus{.phase = "cancelled", .finished = true};
        co_return coreapi::SemanticSearchStatus{.phase = "reading", .done = 1, .total = 4};
    };
    // Cancelling only sets the flag; the job counts as finished at the next poll.
    job.cancel = [stopped](int64_t) -> QCoro::Task<void> {
        *stopped = true;
        co_return;
    };
    // A short interval lets the poll that follows a cancel come soon, which keeps the wait at the
    // end brief.
    job.pollInterval = std::chrono::milliseconds(5);
    runner.setJobServices(std::move(job));
    BrowseView view(*m_preferences);
    // The view is made without the runner, and this header is the one object given both, so it is
    // what ties the view's page load to the search.
    BrowseQueryHeader header(view, runner);
    view.resize(1200, 700);
    view.show();
    ASSERT_TRUE(settle(view));

    auto [predicates, connectors] = queryPredicates({FilterSegment::make(segment::LooksLike{.words = "cat"})}, {});
    view.setQuery(std::move(predicates), std::move(connectors));
    // Both conditions are needed: a hidden loading label proves something only while the page
    // really is loading, and the strip has something to show only while the search runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner.isSearching() && view.isLoading(); }, 10000));
    QLabel* loading = nullptr;
    for (QLabel* label : view.statusStack()->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Loading\u2026"))
            loading = label;
    ASSERT_TRUE(loading);
    // The label exists and has its text, so it has to be asked whether it would show inside the
    // view; isVisibleTo answers that for the label and the parents between them.
    EXPECT_FALSE(loading->isVisibleTo(&view));
    EXPECT_FALSE(view.statusStack()->findChild<QProgressBar*>()->isVisibleTo(&view));
    auto* strip = view.statusStack()->findChild<SemanticSearchStripStatus*>();
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->isVisibleTo(&view));

    // The job would go on forever otherwise. Waiting for both to end lets the search and the load
    // wind up before the runner and the view are destroyed.
    runner.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.isSearching() && !view.isLoading(); }, 10000));
}

// The materializing strip stands in a row of its own, 8 points apart without a top inset; the
// other job strips keep the shared frame, 10 points apart at the text scale and 6 from the top.
TEST_F(BrowseViewFixture, TheMaterializingStripHasARowOfItsOwn)
{
    // Preference 3 stands for a text scale of 1.55, so the shared spacing of 10 becomes 15.5 and
    // is rounded to 16. The other distances in the table are the same at any scale.
    m_preferences->setInteger(kTextSizePreferenceKey, 3);
    BrowseView view(*m_preferences);
    struct Case {
        const char* verb;
        int spacing;
        int top;
    };
    const Case cases[] = {
        {"Materializing", 8, 0},
        {"Copying", 16, 6},
        {"Zipping", 16, 6},
        {"Exporting resized copies", 16, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        BrowseJobStrip* strip = nullptr;
        // The strips share one class and are told apart by the verb their text starts with,
        // followed by an ellipsis. They carry that text although no job has been started.
        for (BrowseJobStrip* candidate : view.statusStack()->findChildren<BrowseJobStrip*>())
            if (candidate->text().startsWith(QString::fromUtf8(c.verb) + QChar(0x2026)))
                strip = candidate;
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->layout()->spacing(), c.spacing);
        EXPECT_EQ(strip->layout()->contentsMargins(), QMargins(12, c.top, 12, 0));
    }
    m_preferences->setInteger(kTextSizePreferenceKey, 0);
}

// Reads the strips from top to bottom out of the stack's layout and compares their order with the
// full list.
TEST_F(BrowseViewFixture, TheStatusStripsStandInTheirOrderUnderTheFooter)
{
    BrowseView view(*m_preferences);
    view.copyProgress().start(3);
    view.materializeProgress().start(2);
    auto* laterStrip = new QLabel(QStringLiteral("later"));
    // This label goes in before the culling one and yet ends up below it, so the place comes from
    // the method called and not from the order of the calls.
    view.statusStack()->addStripAbovePageRow(laterStrip);
    auto* culling = new QLabel(QStringLiteral("culling"));
    view.statusStack()->insertStripAfterJobStrips(culling);
    QStringList order;
    const QLayout* column = view.statusStack()->layout();
    for (int index = 0; index < column->count(); ++index) {
        // A layout item that is not a widget gives null here. The casts and comparisons below then
        // all fail, so spacers and nested layouts are passed over, as are job strips without text.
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
    // Zipping and exporting were never started but have their places all the same, so a strip
    // keeps its position whether or not its job runs.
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
    // 190 × 1.55 is 294.5, which qRound takes up to 295.
    EXPECT_EQ(bar->width(), qRound(190 * 1.55));
    QLabel* text = nullptr;
    // The label's text changes with the download, so it is found by its accessible name, which is
    // fixed.
    for (QLabel* label : strip->findChildren<QLabel*>())
        if (label->accessibleName() == QStringLiteral("Cloud download status"))
            text = label;
    ASSERT_TRUE(text);
    EXPECT_DOUBLE_EQ(text->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, 1.55));
    m_preferences->setInteger(kTextSizePreferenceKey, 0);
}

// Narrows and widens one view to see the two size pills change places while both stand for the
// same thumbnail side.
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
    // The resize has to be delivered to the layout before the stack can tell that the wide pill no
    // longer fits.
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.statusStack()->showsCompactSizePill());
    // The accessor gives the slider of the pill in use, so it is asked again after each swap; the
    // one fetched earlier belongs to the other pill.
    BeveledSizeSlider* compact = view.sizeSlider();
    EXPECT_EQ(compact->value(), 96);
    EXPECT_FALSE(view.statusStack()->pagePill()->isHidden()) << "the page pill stays";
    // 131 lies between the steps 128 and 136 and goes to the nearer one, 128. The view takes up
    // the change later, which is why the next line waits.
    compact->setValue(131);  // snapped to the steps of 8
    ASSERT_TRUE(waitUntil([&] { return view.thumbnailSide() == 128; }));

    view.resize(2000, 600);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.statusStack()->showsCompactSizePill());
    EXPECT_EQ(view.sizeSlider()->value(), 128) << "both pills show one side";

    // Marks the exact limit: 16 + 2 × (300 + 12) + 400 is 1040, which still fits, while 1039 does
    // not. The 300 and its gap of 12 count twice, once for each side of the middle.
    EXPECT_TRUE(BrowseStatusStack::wideSizePillFits(16 + 2 * (300 + 12) + 400, 300, 400));
    EXPECT_FALSE(BrowseStatusStack::wideSizePillFits(16 + 2 * (300 + 12) + 399, 300, 400));
}

// Follows the download offer through a first load where it is declined, a reload where it must
// stay away, and a load during an import where a new placeholder must not raise it.
TEST_F(BrowseViewFixture, APageOfOnlineOnlyPhotosIsOfferedOnceAndADeclinedOneIsNotAskedAgain)
{
    const std::vector<int64_t> ids = addPhotos(5);
    // Three of the files keep their size but have nothing allocated: their bytes are elsewhere.
    std::vector<std::string> cloud;
    // The order of a directory listing is not specified, so these are whichever three JPEGs come
    // first; later checks compare them as a set.
    for (const auto& entry : std::filesystem::directory_iterator(rollFolder()))
        if (cloud.size() < 3 && entry.path().extension() == ".jpg")
            cloud.push_back(entry.path().string());
    for (const std::string& path : cloud) {
        // Emptying the file first gives up its blocks. Growing it again then sets a size without
        // writing any data, whereas resizing the full file straight away would keep the photo's
        // bytes allocated.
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
    // Answers the one expected alert with Not Now and keeps a record of each alert, so both the
    // wording and the number of alerts can be checked.
    AlertAnswerer answerer({QStringLiteral("Not Now")});
    BrowseView view(*m_preferences);
    // The offer is the last step of the page load: loading ends only once it is answered.
    std::vector<size_t> answeredWhenLoaded;
    // Connected before the view is shown, so the end of the first load can't be missed. Each time
    // loading ends it notes how many alerts had been seen by then.
    QObject::connect(&view, &BrowseView::loadingChanged, &view, [&](bool loading) {
        if (!loading)
            answeredWhenLoaded.push_back(answerer.seen().size());
    });
    view.resize(1200, 800);
    view.show();
    // Both parts are needed: the paths must be recorded as skipped, and the offer must be closed.
    ASSERT_TRUE(waitUntil([&] { return view.skippedCloudThumbnailPaths().size() == 3 && !view.isOfferingCloud(); }));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    // One entry with the value 1: loading ended once, and the alert had been raised by then.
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
    // Finds a photo's cell by its path, since the row depends on the page's order. A path that
    // isn't there gives an invalid index, whose data reads as false.
    const auto cell = [&](const std::string& path) {
        const std::vector<coreapi::ImageRecord>& rows = view.tableModel()->records();
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row].filePath == path)
                return view.tableModel()->index(static_cast<int>(row), photo);
        return QModelIndex();
    };
    // The wait includes an attempt at the sparse file's thumbnail. Without it, the check that this
    // file has no cloud mark could pass simply because its turn had not come.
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
    // This photo was never declined, so only the running import can hold back the offer. The
    // callback is set before the reload because the offer belongs to the page load.
    view.setImportCarriesOn([] { return true; });
    QCoro::waitFor(view.reloadCurrentPage());
    ASSERT_TRUE(settle(view));
    EXPECT_FALSE(view.isOfferingCloud());
    EXPECT_EQ(answerer.seen().size(), 1u);
    // Lets thumbnail work still under way come to its end before the view goes.
    view.thumbnailLoader()->waitForIdle();
}

// Compares the text for a known total with the text for an unknown one.
TEST(BrowseCloudDownloadText, ShowsBytesOnlyWhenTheTotalIsKnown)
{
    // The numbers and units in the text depend on the default locale, so it is fixed before the
    // strings are compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(browseCloudDownloadText(1, 3, 3'000'000, 12'000'000),
              QStringLiteral("Downloading\u2026 1 of 3 (3 MB of 12 MB)"));
    // The largest 64-bit value stands for a total that isn't known, and the part in brackets is
    // then left out entirely.
    EXPECT_EQ(browseCloudDownloadText(1, 3, 3'000'000, std::numeric_limits<int64_t>::max()),
              QStringLiteral("Downloading\u2026 1 of 3"));
}

// The size pills under the gallery and under the Browse table, and the Browse footer, are sized
// again for each new text size, as they would be made for it.
TEST_F(BrowseViewFixture, ThePageRowsPillsTakeEachNewTextSize)
{
    ActiveTabCommandCenter center;
    ContentView view(*m_preferences, center);
    // Made at the scale in force before any change, so the sizes checked below can only come from
    // a later adjustment.
    auto* bar = new GalleryPageBar(200, view.textScale());
    auto* browse = new BrowseView(*m_preferences);
    BrowseStatusStack* stack = browse->statusStack();
    view.setTabContent(ContentView::TabSelection::photos, bar);
    view.setTabContent(ContentView::TabSelection::browse, browse);
    view.setBootstrapComplete();
    // Two sizes in a row, so the second change starts from pills that were already resized once. A
    // size worked out from the last one and not from the scale would drift and show here.
    for (const int64_t size : {3, 1}) {
        SCOPED_TRACE(size);
        m_preferences->setInteger(kTextSizePreferenceKey, size);
        QCoreApplication::processEvents();
        const double scale = textScaleForPreference(size);
        // A pill made fresh at the new scale serves as the measure, so the test needs no widths of
        // its own.
        const GalleryThumbnailSizePill made(false, scale);
        for (QWidget* owner : std::initializer_list<QWidget*>{bar, stack})
            for (GalleryThumbnailSizePill* pill : owner->findChildren<GalleryThumbnailSizePill*>()) {
                EXPECT_DOUBLE_EQ(pill->textScale(), scale);
                // Both owners are searched for pills of either kind. The scale must be right on
                // each of them, but widths are compared only with those that share the reference
                // pill's object name.
                if (pill->objectName() == made.objectName()) {
                    EXPECT_EQ(pill->slider()->width(), made.slider()->width());
                    EXPECT_EQ(pill->sizeHint(), made.sizeHint());
                }
            }
        EXPECT_DOUBLE_EQ(stack->textScale(), scale);
        for (QLabel* label : stack->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Loading\u2026")) {
                EXPECT_DOUBLE_EQ(label->font().pointSizeF(), scaledFontPointSize(TextStyle::callout, scale));
            }
        }
    }
    m_preferences->setInteger(kTextSizePreferenceKey, 0);
}
