/*
 * Checks which columns the browse table shows, in what order and at what width, how its cells
 * read, and how its rows are sorted. The fixture tests build a BrowseView on a preferences object,
 * load a page and then read back the header, the model and the sort order. The plain tests feed a
 * BrowseTableModel directly with columns, records and match scores, with no view or page load
 * between. View changes may arrive through the event loop, so many steps poll with waitUntil or
 * settle before they read. Tests that address a column by a fixed number depend on the column list
 * they set up, and several assert the header title first.
 */
#include "app/browse/view/BrowseView.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QTableView>

#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/table/BrowseTextDelegate.h"
#include "app/browse/view/tests/BrowseViewFixture.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

using namespace ovelmere;
using namespace ovelmere::testing;

// Puts an ordinary file where the parent of the cache folder belongs, so no folder can be created
// below it and saving a thumbnail must fail. The reason is expected in the tooltip of the
// thumbnail cell.
TEST_F(BrowseViewFixture, AThumbnailCellSaysWhyNoThumbnailCouldBeSaved)
{
    addPhotos(2);
    const std::filesystem::path caches = ThumbnailCacheBuilder::cacheFolder().parent_path();
    // The folder has to go first, because a file cannot be opened for writing under the name of an
    // existing directory. All of this precedes the view, so its loader meets the blocked path from
    // the start.
    std::filesystem::remove_all(caches);
    std::ofstream(caches) << "not a folder";
    BrowseView view(*m_preferences);
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && !view.images().empty(); }));
    const QModelIndex cell = view.tableModel()->index(0, 0);
    // The failure comes out of background loading, so the tooltip is read again on each poll
    // instead of once.
    EXPECT_TRUE(waitUntil([&] {
        return cell.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("Thumbnails cannot be saved"));
    })) << cell.data(Qt::ToolTipRole).toString().toStdString();
    // The loader must be idle before the blocking file is removed; otherwise work still under way
    // could see the path change beneath it.
    view.thumbnailLoader()->waitForIdle();
    std::filesystem::remove(caches);
}

// Covers two inputs to the column list: the stored preference, which picks the information
// columns, and the query, whose conditions move their columns ahead of those. Both are checked
// through the header titles.
TEST_F(BrowseViewFixture, StoredColumnsAreReadLenientlyAndConditionsBringTheirColumns)
{
    addPhotos(3);
    m_preferences->setBool("browseShowThumbnails", false);
    // The text holds a leading space, an empty entry, a repeat and an unknown name. What remains
    // is iso and focalLength, in stored order, so the header shows ISO once and then Focal Length.
    m_preferences->setString("browseColumns", "iso, focalLength,,iso,bogus");
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(headerTitles(view),
              (QStringList{"ID", "File Name", "ISO", "Focal Length", "Date", "Rating", "Flag", "Color"}));

    coreapi::QueryPredicate flag;
    flag.kind = "flag";
    flag.value = "pick";
    coreapi::QueryPredicate date;
    date.kind = "date_after";
    date.day = "2020:01:01";
    // Two predicates take one connector between them. Their columns follow the order of the query,
    // so Flag comes before Date although the default order is Date, Rating, Flag, Color. Rating
    // and Color, which have no condition here, stay behind the information columns.
    view.setQuery({flag, date}, {coreapi::Connector::and_});
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    EXPECT_EQ(headerTitles(view),
              (QStringList{"ID", "File Name", "Flag", "Date", "ISO", "Focal Length", "Rating", "Color"}));
    EXPECT_EQ(view.emptyStateText(), QStringLiteral("No photos match this query."));

    m_preferences->setString("browseColumns", "");
    // Six is the eight columns above less ISO and Focal Length. The open view is expected to
    // follow the preference by itself, with no call made on it.
    ASSERT_TRUE(waitUntil([&] { return view.tableModel()->columnCount() == 6; }));
}

// Tells apart two values: thumbnailSide, which follows each change, and tableLargestSide, the size
// the table was built for. tableGeneration counts the rebuilds, so comparing it with an earlier
// reading shows whether one took place.
TEST_F(BrowseViewFixture, ShrinkingTheThumbnailsRebuildsTheTableOnlyOutsideADrag)
{
    m_preferences->setDouble("browseThumbnailSide", 128);
    BrowseView view(*m_preferences);
    EXPECT_EQ(view.tableLargestSide(), 128);
    const int64_t generation = view.tableGeneration();
    view.setThumbnailSide(96);  // a drag
    ASSERT_TRUE(waitUntil([&] { return view.thumbnailSide() == 96; }));
    // Gives a queued rebuild the chance to run; without this the unchanged generation below could
    // merely mean that the rebuild had not happened yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.tableGeneration(), generation);
    // Ending the drag is what settles the shrink from 128 to 96: the largest side drops and the
    // generation rises by exactly one, both by the time the call returns.
    view.endThumbnailSizeDrag();
    EXPECT_EQ(view.tableLargestSide(), 96);
    EXPECT_EQ(view.tableGeneration(), generation + 1);
    // Going from 96 to 160 raises the largest side but leaves the generation at its value after
    // the shrink.
    view.setThumbnailSide(160);
    view.endThumbnailSizeDrag();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.tableGeneration(), generation + 1) << "growing never rebuilds";
    EXPECT_EQ(view.tableLargestSide(), 160);

    // Sizes from the preferences are held within 32 to 256: 500 becomes 256 and 10 becomes 32. The
    // first check goes through the view already open, the other two through views that read the
    // value when built.
    m_preferences->setDouble("browseThumbnailSide", 500);
    ASSERT_TRUE(waitUntil([&] { return view.thumbnailSide() == 256; }));
    BrowseView clampedHigh(*m_preferences);
    EXPECT_EQ(clampedHigh.tableLargestSide(), 256);
    m_preferences->setDouble("browseThumbnailSide", 10);
    BrowseView clampedLow(*m_preferences);
    EXPECT_EQ(clampedLow.tableLargestSide(), 32);
}

// Follows match scores from setMatchScores to the cell text and the sort. Photo 2 is left out of
// both score maps, so it stands for the unscored row throughout.
TEST(BrowseTableModelScores, TheScoreColumnShowsPercentsAndSortsScoredRowsFirst)
{
    // A plain TEST has no fixture to set up Qt, so the application object has to be ensured before
    // the model is used.
    ovelmere::testing::ensureApplication();
    BrowseTableModel model;
    model.setColumns(browseTableColumns(false, {"looks_like"}, false, {}));
    // With no photo column, the Score column follows ID and File Name, which makes it index 2. The
    // assertion on the header guards the number.
    const int score = 2;
    ASSERT_EQ(model.headerData(score, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Score"));
    std::vector<coreapi::ImageRecord> records(3);
    for (int64_t id = 1; id <= 3; ++id) {
        records[static_cast<size_t>(id - 1)].id = id;
        records[static_cast<size_t>(id - 1)].fileName = "f" + std::to_string(id);
    }
    model.setRecords(records);
    model.setMatchScores({{1, 0.11}, {3, 0.13}}, "looks_like");
    // The descending sort gives 3 (0.13), 1 (0.11), then 2 without a score. The row numbers in the
    // cell checks below rely on this order.
    model.sort(score, Qt::DescendingOrder);
    EXPECT_EQ(model.records()[0].id, 3);
    EXPECT_EQ(model.records()[1].id, 1);
    EXPECT_EQ(model.records()[2].id, 2);
    EXPECT_EQ(model.cellText(0, score), QStringLiteral("74")) << "the percent is calibrated for a description";
    EXPECT_EQ(model.cellText(1, score), QStringLiteral("59"));
    EXPECT_EQ(model.cellText(2, score), QStringLiteral("\u2014"));
    EXPECT_TRUE(model.data(model.index(0, score), BrowseTableModel::monospacedDigitsRole).toBool());
    EXPECT_FALSE(model.data(model.index(0, score), Qt::ToolTipRole).toString().isEmpty());
    EXPECT_TRUE(model.data(model.index(2, score), Qt::ToolTipRole).toString().isEmpty()) << "no help on a dash";
    // The kind passed along with the scores selects the scale for the percent: 0.11 read as 59 for
    // looks_like and reads as 0 for similar_to. Photo 3 still leads photo 1, so rows 0 and 1 keep
    // their photos.
    model.setMatchScores({{1, 0.11}, {3, 0.9}}, "similar_to");
    EXPECT_EQ(model.cellText(0, score), QStringLiteral("77")) << "and otherwise for a look-alike photo";
    EXPECT_EQ(model.cellText(1, score), QStringLiteral("0"));
    // Ascending order swaps the two scored photos to 1, 3, while photo 2 remains last. An unscored
    // row is therefore not treated as a lowest score, which would have brought it to the front
    // here.
    model.sort(score, Qt::AscendingOrder);
    EXPECT_EQ(model.records()[0].id, 1);
    EXPECT_EQ(model.records()[2].id, 2) << "unscored rows stay last";
    EXPECT_EQ(browseTableColumns(false, {"looks_like"}, true, {}).size(), 6u) << "no Score column with a collection";
}

// Calls browseTableColumns directly with varying condition kinds and ISO as the one information
// column, so that a moved column shows up by its place relative to ISO.
TEST(BrowseTableColumnsOrder, OnlyTheConditionKindsWithAColumnMoveItAheadOfTheInformationColumns)
{
    const auto titles = [](const std::vector<std::string>& kinds) {
        QStringList shown;
        for (const BrowseTableColumn& column : browseTableColumns(false, kinds, false, {BrowseInfoColumn::iso}))
            shown << column.title();
        return shown;
    };
    const QStringList plain{"ID", "File Name", "ISO", "Date", "Rating", "Flag", "Color"};
    EXPECT_EQ(titles({}), plain);
    // None of these kinds moves a column, even though flags and colours have columns of their own
    // and File Name is already in its leading place.
    EXPECT_EQ(titles({"unflagged", "flag_or_unflagged", "no_color", "file_name"}), plain);
    // Kinds can differ in name from the column they move: any_color moves Color and rating_unrated
    // moves Rating. The moved columns take the order of the kinds, and Date, which is not named,
    // stays after ISO.
    EXPECT_EQ(titles({"any_color", "rating_unrated", "flag"}),
              (QStringList{"ID", "File Name", "Color", "Rating", "Flag", "ISO", "Date"}));
}

// Runs sortBy with two comparators per case on data built to tie: photos 1 and 3 share a date, 1
// and 2 share a rating, and the file names all differ. The second comparator thus decides the
// order within the tied pair.
TEST(BrowseTableModelSort, EachComparatorBreaksTheTiesOfThoseBeforeIt)
{
    ovelmere::testing::ensureApplication();
    BrowseTableModel model;
    model.setColumns(browseTableColumns(false, {"looks_like"}, false, {}));
    // Looks a column up by title so that the cases need no indexes. ADD_FAILURE is used because a
    // fatal ASSERT cannot stand in a function that returns a value; the empty column only lets the
    // lambda finish.
    const auto column = [&](const char* title) {
        for (const BrowseTableColumn& candidate : model.columns())
            if (candidate.title() == QString::fromUtf8(title))
                return candidate;
        ADD_FAILURE() << title;
        return BrowseTableColumn{};
    };
    std::vector<coreapi::ImageRecord> records(3);
    const char* const names[] = {"b.jpg", "a.jpg", "c.jpg"};
    const char* const dates[] = {"2024:01:01 10:00:00", "2024:01:02 10:00:00", "2024:01:01 10:00:00"};
    const int64_t ratings[] = {3, 3, 5};
    for (size_t index = 0; index < records.size(); ++index) {
        records[index].id = static_cast<int64_t>(index + 1);
        records[index].fileName = names[index];
        records[index].captureDatetime = dates[index];
        records[index].rating = ratings[index];
    }
    // In each comparator true means ascending and false descending; ids is the row order expected
    // after the sort.
    struct Case {
        const char* what;
        std::vector<BrowseSortComparator> order;
        std::unordered_map<int64_t, double> scores;
        std::vector<int64_t> ids;
    };
    const std::unordered_map<int64_t, double> tied{{1, 0.5}, {3, 0.5}};
    // In the first case the dates put 1 and 3 before 2, and c.jpg before b.jpg then gives 3, 1, 2.
    // In the second the rating of 3 ties 1 and 2, and the later date puts 2 first. In the last, 1
    // and 3 tie on score, the names decide, and unscored 2 comes last.
    const Case cases[] = {
        {"date, then file name descending", {{column("Date"), true}, {column("File Name"), false}}, tied, {3, 1, 2}},
        {"rating, then date descending", {{column("Rating"), true}, {column("Date"), false}}, tied, {2, 1, 3}},
        // 1 and 3 tie on the date and only 3 is scored: a Score key that ordered would put 3 first.
        {"score after the first orders nothing", {{column("Date"), true}, {column("Score"), false}}, {{3, 0.5}},
         {1, 3, 2}},
        {"equal scores fall to the file names", {{column("Score"), false}, {column("File Name"), false}}, tied,
         {3, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.setMatchScores(c.scores, "looks_like");
        // Hands the model the list in id order again for each case. Case three needs this input
        // order, since its tied photos are expected to come out as 1, 3.
        model.setRecords(records);
        model.sortBy(c.order);
        std::vector<int64_t> ids;
        for (const coreapi::ImageRecord& record : model.records())
            ids.push_back(record.id);
        EXPECT_EQ(ids, c.ids);
    }
}

// Takes the sort through a whole view: header clicks build up a list of comparators, and that list
// must be applied again when a page loads and when its scores arrive later.
TEST_F(BrowseViewFixture, EarlierSortColumnsOrderEqualMatchScoresAfterEachLoad)
{
    const std::vector<int64_t> ids = addPhotos(3);  // IMG_00000 … IMG_00002, read newest (the last) first
    m_preferences->setBool("browseShowThumbnails", false);
    // Declared before the view, so it outlives the scorer, which holds it by reference. Photos 2
    // and 3 share a score to create the tie that the file names must break.
    std::unordered_map<int64_t, double> scores{{ids[0], 0.9}, {ids[1], 0.5}, {ids[2], 0.5}};
    BrowseView view(*m_preferences);
    // Stands in for the real scoring and answers from the map as it is at the time of the call, so
    // changing the map later changes what the next load receives. An id not in the map would make
    // at() throw.
    view.setMatchScorer([&scores](coreapi::QueryPredicate, std::vector<int64_t> shown)
                            -> QCoro::Task<coreapi::SemanticMatchScoresResult> {
        coreapi::SemanticMatchScoresResult result;
        for (int64_t id : shown)
            result.scores.push_back({.imageId = id, .score = scores.at(id)});
        co_return result;
    });
    queryLookingLikeABeach(view);
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && view.matchScores().size() == 3; }));
    const auto names = [&] {
        std::vector<std::string> shown;
        for (const coreapi::ImageRecord& record : view.tableModel()->records())
            shown.push_back(record.fileName);
        return shown;
    };
    const std::vector<BrowseTableColumn>& columns = view.tableModel()->columns();
    const int fileName = view.tableModel()->columnOf(BrowseTableColumn::Kind::fileName);
    const int score = 2;
    ASSERT_EQ(view.tableModel()->headerData(score, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Score"));
    // Copies, not references: the model's column list is rebuilt further down when the photo
    // column is added.
    const BrowseTableColumn scoreColumn = columns[score];
    const BrowseTableColumn fileNameColumn = columns[static_cast<size_t>(fileName)];

    QHeaderView* header = view.table()->horizontalHeader();
    // The latest sorted column becomes the first key and the earlier one falls behind it. File
    // Name ascending followed by Score descending therefore yields Score, then File Name.
    header->setSortIndicator(fileName, Qt::AscendingOrder);
    header->setSortIndicator(score, Qt::DescendingOrder);
    EXPECT_EQ(view.sortOrder(), (std::vector<BrowseSortComparator>{{scoreColumn, false}, {fileNameColumn, true}}));
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(names(), (std::vector<std::string>{"IMG_00000.jpg", "IMG_00001.jpg", "IMG_00002.jpg"}))
        << "the page comes back in catalogue order; equal scores fall to the file names";
    // The first photo drops from 0.9 to 0.2 and must move from first to last. The other two remain
    // tied at 0.5 and keep to their file names.
    scores = {{ids[0], 0.2}, {ids[1], 0.5}, {ids[2], 0.5}};
    QCoro::waitFor(view.loadPage(1));
    EXPECT_EQ(names(), (std::vector<std::string>{"IMG_00001.jpg", "IMG_00002.jpg", "IMG_00000.jpg"}))
        << "and so they do by the scores that arrive after the page";

    // A column clicked again moves to the front; it is never listed twice.
    header->setSortIndicator(fileName, Qt::DescendingOrder);
    EXPECT_EQ(view.sortOrder(), (std::vector<BrowseSortComparator>{{fileNameColumn, false}, {scoreColumn, false}}));
    EXPECT_EQ(names().front(), "IMG_00002.jpg");
    // New columns keep the order, and the indicator stays on its column.
    m_preferences->setBool("browseShowThumbnails", true);
    ASSERT_TRUE(waitUntil([&] { return view.tableModel()->columnOf(BrowseTableColumn::Kind::photo) == 0; }));
    // The photo column at index 0 pushes File Name one place along, so an indicator that kept its
    // old number would now point at a different column.
    EXPECT_EQ(header->sortIndicatorSection(), view.tableModel()->columnOf(BrowseTableColumn::Kind::fileName));
    EXPECT_EQ(view.sortOrder().size(), 2u);
    view.resetAndLoadFirstPage();
    // Read before the wait for the load, so the reset itself has to clear the order.
    EXPECT_TRUE(view.sortOrder().empty());
    ASSERT_TRUE(settle(view));
}

// Checks the text, the colour and the icon of the Rating, Flag and Color cells. Row 0 holds a
// rejected photo without stars or colour, row 1 a picked one with both, and row 2 an unflagged
// one.
TEST(BrowseTableModelCells, ConditionCellsShowTheirValuesAndDimWhatIsAbsentOrRejected)
{
    ovelmere::testing::ensureApplication();
    BrowseTableModel model;
    model.setColumns(browseTableColumns(false, {}, false, {}));
    // The columns are ID, File Name, Date, Rating, Flag and Color, which gives these three
    // indexes. A change to the default columns would shift them.
    const int rating = 3;
    const int flag = 4;
    const int colour = 5;
    ASSERT_EQ(model.headerData(flag, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Flag"));
    std::vector<coreapi::ImageRecord> records(3);
    records[0].rating = 0;
    records[0].flag = "reject";
    records[0].colorLabel = "none";
    records[1].rating = 3;
    records[1].flag = "pick";
    records[1].colorLabel = "green";
    records[2].flag = "unflagged";
    model.setRecords(records);
    // The secondary style is recognised by the palette's placeholder colour, read at run time so
    // that the check holds under whatever palette is in use.
    const QColor dim = QApplication::palette().color(QPalette::PlaceholderText);
    const auto foreground = [&](int row, int column) {
        return model.data(model.index(row, column), Qt::ForegroundRole).value<QColor>();
    };
    EXPECT_EQ(model.cellText(0, rating), QStringLiteral("\u2014")) << "a rating of 0 shows no stars";
    EXPECT_EQ(model.cellText(1, rating), QStringLiteral("\u2605\u2605\u2605"));
    EXPECT_EQ(model.cellText(0, flag), QStringLiteral("Rejected"));
    EXPECT_EQ(foreground(0, flag), dim) << "a rejected photo's flag reads in the secondary style";
    EXPECT_EQ(model.cellText(1, flag), QStringLiteral("Picked"));
    EXPECT_NE(foreground(1, flag), dim);
    EXPECT_EQ(model.cellText(2, flag), QStringLiteral("\u2014"));
    EXPECT_EQ(model.cellText(0, colour), QStringLiteral("\u2014"));
    EXPECT_EQ(model.cellText(1, colour), QStringLiteral("Green"));
    EXPECT_NE(foreground(1, colour), dim);
    // A flag shows its picture beside its word, drawn in the word's colour; no flag, no picture.
    const auto icon = [&](int row) { return model.data(model.index(row, flag), Qt::DecorationRole).value<QIcon>(); };
    // The icons are rendered to images because QIcon offers no comparison of what it draws, and
    // single pixels can then be sampled below.
    const QImage rejected = icon(0).pixmap(32, 32).toImage();
    const QImage picked = icon(1).pixmap(32, 32).toImage();
    ASSERT_FALSE(rejected.isNull());
    ASSERT_FALSE(picked.isNull());
    EXPECT_TRUE(icon(2).isNull());
    EXPECT_NE(rejected, picked) << "a rejected photo's flag is struck through";
    // An invalid colour means the model sets none and leaves the default text colour in force.
    EXPECT_FALSE(foreground(1, flag).isValid()) << "a picked flag reads in the text colour";
    // The sampled points must lie on the drawn part of each flag at this size. rgb() leaves out
    // transparency, so a translucent palette colour still compares by its red, green and blue.
    EXPECT_EQ(picked.pixelColor(8, 20).rgb(), QApplication::palette().color(QPalette::Text).rgb());
    EXPECT_EQ(rejected.pixelColor(8, 24).rgb(), dim.rgb());
}

namespace {

// Shows the style a cell is drawn with.
class ShownTextDelegate : public BrowseTextDelegate {
public:
    using BrowseTextDelegate::BrowseTextDelegate;
    // initStyleOption is protected, so a subclass is needed to call it from a test. The font goes
    // in first because the delegate adjusts the option it is given, and the returned option shows
    // the result.
    QStyleOptionViewItem optionFor(const QModelIndex& index, const QFont& font) const
    {
        QStyleOptionViewItem option;
        option.font = font;
        initStyleOption(&option, index);
        return option;
    }
};

}  // namespace

// The indexed time and the file path read in the caption size of the table's text, the rating's
// stars in caption 2; the other columns keep the table's size.
// An information cell whose text is present but empty shows the em dash, as a missing one does.
TEST(BrowseTableModelCells, AnEmptyInformationTextShowsAsAbsent)
{
    ovelmere::testing::ensureApplication();
    BrowseTableModel model;
    model.setColumns(browseTableColumns(false, {}, false, {BrowseInfoColumn::cameraMake, BrowseInfoColumn::copyright}));
    std::vector<coreapi::ImageRecord> records(1);
    records[0].cameraMake = "";
    records[0].copyright = "© Harbour Studio";
    model.setRecords(records);
    std::map<BrowseInfoColumn, QString> shown;
    // Picks out the information columns by kind, so the test does not depend on where they stand;
    // info is read only after the kind has been checked. A column that failed to appear would
    // leave an empty string in the map and fail the comparison.
    for (int column = 0; column < model.columnCount(); ++column)
        if (model.columns()[static_cast<size_t>(column)].kind == BrowseTableColumn::Kind::info)
            shown[model.columns()[static_cast<size_t>(column)].info] = model.cellText(0, column);
    EXPECT_EQ(shown[BrowseInfoColumn::cameraMake], QStringLiteral("\u2014"));
    EXPECT_EQ(shown[BrowseInfoColumn::copyright], QStringLiteral("© Harbour Studio"));
}

TEST(BrowseTableModelCells, TheIndexedTimeAndTheFilePathAreSetInTheCaptionSizeAndTheStarsInCaption2)
{
    ovelmere::testing::ensureApplication();
    BrowseTableModel model;
    model.setColumns(browseTableColumns(
        false, {}, false, {BrowseInfoColumn::indexed, BrowseInfoColumn::filePath, BrowseInfoColumn::iso}));
    std::vector<coreapi::ImageRecord> records(1);
    records[0].filePath = "/photos/a.jpg";
    records[0].indexedTimestamp = "2024-01-02 03:04:05";
    records[0].iso = 200;
    model.setRecords(records);
    ShownTextDelegate delegate;
    QFont body;
    // The body size is scaled by 1.4 to show that the smaller sizes follow the table's font. With
    // 18.2 points given, the captions should be 15.4 and the stars 14; fixed sizes of 11 and 10
    // would fail.
    body.setPointSizeF(13 * 1.4);
    for (int column = 0; column < model.columnCount(); ++column) {
        const BrowseTableColumn& which = model.columns()[static_cast<size_t>(column)];
        SCOPED_TRACE(which.title().toStdString());
        const bool caption = which.kind == BrowseTableColumn::Kind::info &&
                             (which.info == BrowseInfoColumn::indexed || which.info == BrowseInfoColumn::filePath);
        // The record has no rating assigned, so the star font is expected from the column alone,
        // whatever the cell shows.
        const bool stars = which.kind == BrowseTableColumn::Kind::subject && which.subject == FilterColumnSubject::rating;
        const QFont shown = delegate.optionFor(model.index(0, column), body).font;
        EXPECT_DOUBLE_EQ(shown.pointSizeF(), caption ? 11 * 1.4 : stars ? 10 * 1.4 : 13 * 1.4);
        if (stars) {
            EXPECT_EQ(shown.letterSpacingType(), QFont::AbsoluteSpacing);
            EXPECT_EQ(shown.letterSpacing(), 1.0) << "the stars stand one point apart";
        }
    }
}

// The user's column order and widths are the view's own: they outlast new pages and rebuilt
// columns, a reset puts the defaults back (fitted to the page's texts again), and nothing of them
// reaches the preferences.
TEST_F(BrowseViewFixture, MovedAndResizedColumnsLastUntilTheNextReset)
{
    addPhotos({"2024:01:01 00:00:00", "2024:01:01 00:00:01"}, "A_photo_whose_name_runs_past_its_column");
    m_preferences->setBool("browseShowThumbnails", false);
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    QHeaderView* header = view.table()->horizontalHeader();
    // Finds the column anew on each call, because its index changes when the photo column comes or
    // goes.
    const auto fileNameWidth = [&] {
        return header->sectionSize(view.tableModel()->columnOf(BrowseTableColumn::Kind::fileName));
    };
    const int fitted = fileNameWidth();
    EXPECT_GT(fitted, static_cast<int>(BrowseTableColumn{.kind = BrowseTableColumn::Kind::fileName}.idealWidth()))
        << "File Name widens to the page's names";
    const int iso = 5;  // ID, File Name, Focal Length, Aperture, Shutter, ISO, …
    ASSERT_EQ(view.tableModel()->headerData(iso, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("ISO"));
    // moveSection takes visual positions, while resizeSection takes the logical index. File Name
    // is therefore still section 1 after ISO has moved to the front.
    header->moveSection(header->visualIndex(iso), 0);
    header->resizeSection(1, 333);  // File Name

    QCoro::waitFor(view.loadPage(1));
    m_preferences->setBool("browseShowThumbnails", true);  // rebuilds the columns with the photo column
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(headerTitles(view).first(), QStringLiteral("ISO"));
    // The width of 333 lies within the limits of 150 and 400 checked below, so it can come back
    // unaltered.
    EXPECT_EQ(fileNameWidth(), 333) << "a width the user set is not fitted to the texts";
    EXPECT_FALSE(m_preferences->value("browseColumnLayout"));

    view.resetAndLoadFirstPage();
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(headerTitles(view).first(), QStringLiteral("Photo")) << "the photo column leads the default order";
    EXPECT_EQ(headerTitles(view).at(1), QStringLiteral("ID"));
    EXPECT_EQ(fileNameWidth(), fitted);
    // Removes the photo column again, so that ID and File Name are back at sections 0 and 1 for
    // the fixed numbers used from here on.
    m_preferences->setBool("browseShowThumbnails", false);
    ASSERT_TRUE(settle(view));

    // Sorting by a column orders the loaded page only.
    header->setSortIndicator(1, Qt::DescendingOrder);
    EXPECT_EQ(view.tableModel()->records().front().fileName, "A_photo_whose_name_runs_past_its_column_00001.jpg");
    header->setSortIndicator(1, Qt::AscendingOrder);
    EXPECT_EQ(view.tableModel()->records().front().fileName, "A_photo_whose_name_runs_past_its_column_00000.jpg");

    // A column keeps within its own limits however it is dragged.
    header->resizeSection(1, 20);
    EXPECT_EQ(header->sectionSize(1), 150) << "File Name is never narrower than 150";
    header->resizeSection(1, 900);
    EXPECT_EQ(header->sectionSize(1), 400) << "nor wider than 400";
    const int id = 0;
    ASSERT_EQ(view.tableModel()->headerData(id, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("ID"));
    // Below its own lower limit, the ID column stops at 44.
    header->resizeSection(id, 41);
    EXPECT_EQ(header->sectionSize(id), 44);

    // A second view on the same preferences object, opened while the first still holds changed
    // widths. Its defaults show that the layout is not shared between views.
    BrowseView again(*m_preferences);
    QCoro::waitFor(again.loadPage(1));
    EXPECT_EQ(headerTitles(again).first(), QStringLiteral("ID")) << "a new view starts at the defaults";
    EXPECT_EQ(again.table()->horizontalHeader()->sectionSize(1), fitted);
    EXPECT_FALSE(m_preferences->value("browseColumnLayout"));
}

// A column layout found in the preferences is not read, whatever it holds.
TEST_F(BrowseViewFixture, AColumnLayoutLeftInThePreferencesIsNotRead)
{
    addPhotos(1);
    m_preferences->setBool("browseShowThumbnails", false);
    // Each entry would leave a trace if it were read: ISO would come first, and the widths would
    // differ. Two of the widths are too large for an int, whereas 300 for ISO is an ordinary
    // value.
    m_preferences->set("browseColumnLayout",
                       nlohmann::json{{"order", {"info.iso"}},
                                      {"widths", {{"fileName", 1e300}, {"id", 4294967296.0}, {"info.iso", 300}}}});
    BrowseView view(*m_preferences);
    QCoro::waitFor(view.loadPage(1));
    const QHeaderView* header = view.table()->horizontalHeader();
    EXPECT_EQ(headerTitles(view).first(), QStringLiteral("ID"));
    ASSERT_EQ(view.tableModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("File Name"));
    EXPECT_EQ(header->sectionSize(0),
              static_cast<int>(BrowseTableColumn{.kind = BrowseTableColumn::Kind::id}.idealWidth()));
    // The single photo's file name is short enough that fitting does not widen the column, so the
    // ideal width is expected exactly.
    EXPECT_EQ(header->sectionSize(1),
              static_cast<int>(BrowseTableColumn{.kind = BrowseTableColumn::Kind::fileName}.idealWidth()));
    const int iso = 5;
    ASSERT_EQ(view.tableModel()->headerData(iso, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("ISO"));
    // This tells ignoring the layout apart from merely refusing its oversized numbers, since a
    // width of 300 could have been accepted.
    EXPECT_NE(header->sectionSize(iso), 300);
}
