#include "app/gallery/search/GallerySearchSheet.h"

#include <cstdio>
#include <filesystem>

#include <QAbstractSlider>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/gallery/grid/UIPalette.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/search/SearchConditionBuilder.h"
#include "app/gallery/search/SearchDateEntry.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/gallery/tests/GalleryTestCatalogue.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/launch/DarkPalette.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/strip/QueryValueDropDown.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/query/FilterSegmentSummary.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using ovelmere::testing::waitUntil;
namespace fs = std::filesystem;

namespace {

template <class W = QWidget>
W* named(QWidget& root, const QString& name)
{
    for (W* widget : root.findChildren<W*>())
        if (widget->accessibleName() == name)
            return widget;
    return nullptr;
}

// Clicks the day of the shown month in the calendar's grid, as the user would.
void clickDay(QCalendarWidget& calendar, int day)
{
    auto* grid = calendar.findChild<QTableView*>();
    ASSERT_TRUE(grid);
    // Days 15 to 21 appear once in a grid: the neighbouring months show at most 1-14 and 22-31.
    ASSERT_TRUE(day >= 15 && day <= 21);
    for (int row = 1; row < grid->model()->rowCount(); ++row)
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            const QModelIndex cell = grid->model()->index(row, column);
            if (cell.data().toString() == QString::number(day)) {
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
                return;
            }
        }
    FAIL() << "no day " << day << " in the grid";
}

// Six catalogued photos IMG_0000 … IMG_0005, photo i rated i stars (0: unrated).
class GallerySearchSheetTest : public ovelmere::testing::GalleryCatalogueFixture {
protected:
    void SetUp() override
    {
        GalleryCatalogueFixture::SetUp();
        if (HasFatalFailure())
            return;
        std::vector<coreapi::ImageMetadata> photos;
        for (int i = 0; i < 6; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            coreapi::ImageMetadata photo;
            photo.filePath = (m_folders.root() / name).string();
            photo.fileName = name;
            photo.fileExtension = "jpg";
            photo.fileSize = 1000;
            photo.createdTimestamp = 1700000000;
            photo.modifiedTimestamp = 1700000000;
            photo.captureDatetime = "2024:01:01 00:00:0" + std::to_string(i);
            if (i > 0)
                photo.rating = static_cast<uint8_t>(i);
            photo.cameraModel = i % 2 == 0 ? "H2" : "X100";
            photos.push_back(photo);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(photos));
        ASSERT_EQ(QCoro::waitFor(ingesting).insertedCount, 6u);
    }

    // Builds a rating condition through the builder's widgets and adds it.
    void addRating(GallerySearchSheet& sheet, int opIndex, int stars)
    {
        sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::rating));
        auto* op = named<QComboBox>(sheet, QStringLiteral("Rating comparison"));
        auto* count = named<QComboBox>(sheet, QStringLiteral("Stars"));
        ASSERT_TRUE(op && count);
        op->setCurrentIndex(opIndex);
        emit op->activated(opIndex);
        count->setCurrentIndex(stars - 1);
        emit count->activated(stars - 1);
        auto* add = named<QPushButton>(sheet, QStringLiteral("Add"));
        ASSERT_TRUE(add && add->isEnabled());
        add->click();
    }

    void addFileName(GallerySearchSheet& sheet, const QString& text)
    {
        sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::filename));
        auto* field = named<QLineEdit>(sheet, QStringLiteral("File name text"));
        ASSERT_TRUE(field);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    SemanticSearchRunner m_runner;
    GallerySearchModel m_model{SemanticSearchTab::gallery, m_runner};
};

}  // namespace

TEST_F(GallerySearchSheetTest, BuildsConditionsJoinsThemAndSearchesTheGallery)
{
    PhotosView view(*m_preferences);
    view.setSearchModel(&m_model);
    view.resize(900, 600);
    view.show();
    QCoro::waitFor(view.loadPage(1));
    ASSERT_EQ(view.totalCount(), 6u);

    int commits = 0;
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, [&] { ++commits; });
    sheet.show();
    ASSERT_TRUE(named<QLabel>(sheet, QString()) != nullptr);
    EXPECT_FALSE(named<QPushButton>(sheet, QStringLiteral("Search"))->isEnabled());

    addRating(sheet, 3, 5);                      // A: rating ≥ 5
    addFileName(sheet, QStringLiteral("0002"));  // B
    EXPECT_EQ(commits, 0) << "Return in a condition field adds it and never runs the query";
    addRating(sheet, 0, 1);                      // C: rating = 1
    ASSERT_EQ(sheet.state().segments.size(), 3u);
    EXPECT_EQ(sheet.state().connectors, (std::vector<Connector>{Connector::and_, Connector::and_}));

    // The second connector through its menu: EITHER.
    auto* badge = named<QToolButton>(sheet, QStringLiteral("Connector 2: AND BOTH"));
    ASSERT_TRUE(badge && badge->menu());
    badge->menu()->actions()[1]->trigger();
    EXPECT_EQ(sheet.state().connectors, (std::vector<Connector>{Connector::and_, Connector::or_}));

    // Removing the middle condition leaves A and C joined by EITHER.
    auto* remove = named<QToolButton>(sheet, QStringLiteral("Remove condition: File name contains “0002”"));
    ASSERT_TRUE(remove);
    remove->click();
    EXPECT_EQ(sheet.state().connectors, std::vector<Connector>{Connector::or_});
    ASSERT_TRUE(named<QToolButton>(sheet, QStringLiteral("Connector 1: EITHER")));

    named<QPushButton>(sheet, QStringLiteral("Search"))->click();
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(m_model.summary(), QStringLiteral("Star rating ≥ 5  EITHER  Star rating = 1"));
    ASSERT_TRUE(waitUntil([&] { return view.totalCount() == 2u && !view.isLoading(); }));
    std::vector<std::string> names;
    for (const coreapi::ImageRecord& record : view.currentPageImages())
        names.push_back(record.fileName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.jpg", "IMG_0005.jpg"}));

    // The next opening starts from the applied query and offers Clear Query.
    GallerySearchSheet again(m_model, coreapi::MediaType::both, [&] { ++commits; });
    again.show();
    EXPECT_EQ(again.state().segments, m_model.segments());
    auto* clear = named<QPushButton>(again, QStringLiteral("Clear Query"));
    ASSERT_TRUE(clear && clear->isVisible());
    clear->click();
    EXPECT_TRUE(m_model.segments().empty());
    ASSERT_TRUE(waitUntil([&] { return view.totalCount() == 6u && !view.isLoading(); }));
}

// The catalogue's values reach an open value field in place: the field being typed in stays.
TEST_F(GallerySearchSheetTest, ValuesThatArriveWhileTypingKeepTheFieldAndItsText)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, [] {});
    sheet.show();
    sheet.builder()->choose(BuilderSubject::metadata(MetadataField::cameraModel));
    auto* entry = named<QueryValueDropDown>(sheet, QStringLiteral("Value"));
    ASSERT_TRUE(entry);
    QPointer<QLineEdit> field = entry->field();
    QTest::keyClicks(field, QStringLiteral("H2"));
    ASSERT_TRUE(waitUntil([&] { return !field.isNull() && entry->values().size() == 2; }));
    EXPECT_EQ(entry->values(), (std::vector<QString>{QStringLiteral("H2"), QStringLiteral("X100")}));
    EXPECT_EQ(field->text(), QStringLiteral("H2"));
    auto* add = named<QPushButton>(sheet, QStringLiteral("Add"));
    ASSERT_TRUE(add && add->isEnabled());
    add->click();
    ASSERT_EQ(sheet.state().segments.size(), 1u);
}

// The value field's chevron and its empty list's message follow the user's text size, as the
// builder's other controls do.
TEST_F(GallerySearchSheetTest, TheValueListFollowsTheTextSize)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, [] {});
    sheet.setTextScale(1.5);
    sheet.show();
    const std::pair<BuilderSubject, QString> subjects[] = {
        {BuilderSubject::metadata(MetadataField::cameraModel), QStringLiteral("Value")},
        {BuilderSubject::of(BuilderSubject::Kind::keyword), QStringLiteral("Keyword")},
        {BuilderSubject::numeric(NumericField::iso), QStringLiteral("Value")}};
    for (const auto& [subject, name] : subjects) {
        sheet.builder()->choose(subject);
        auto* entry = named<QueryValueDropDown>(sheet, name);
        ASSERT_TRUE(entry) << name.toStdString();
        const double expected = scaledFont(TextStyle::caption, 1.5).pointSizeF();
        EXPECT_DOUBLE_EQ(entry->chevron()->font().pointSizeF(), expected);
        EXPECT_DOUBLE_EQ(entry->emptyLabel()->font().pointSizeF(), expected);
    }
}

// A new condition's text field takes the keyboard a moment after its subject is chosen.
TEST_F(GallerySearchSheetTest, ChoosingASubjectFocusesItsTextFieldOnlyWhereItHasOne)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, [] {});
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    auto focusedName = [] {
        QWidget* focused = QApplication::focusWidget();
        return focused ? focused->accessibleName() : QString();
    };
    auto keywordField = [&]() -> QLineEdit* {
        auto* entry = named<QueryValueDropDown>(sheet, QStringLiteral("Keyword"));
        return entry ? entry->field() : nullptr;
    };
    auto pick = [&](const QString& picker, int index) {
        auto* box = named<QComboBox>(sheet, picker);
        ASSERT_TRUE(box) << picker.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    };

    sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::keyword));
    ASSERT_TRUE(waitUntil([&] { return keywordField() && keywordField()->hasFocus(); }));
    pick(QStringLiteral("Keyword operation"), 2);  // has no keywords: no entry, no focus on it
    EXPECT_FALSE(keywordField());
    pick(QStringLiteral("Keyword operation"), 0);
    ASSERT_TRUE(waitUntil([&] { return keywordField() && keywordField()->hasFocus(); }))
        << "switching back focuses the entry again";

    // "Dynamic Day" counting back from today focuses its count.
    sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::date));
    pick(QStringLiteral("Date comparison"), 6);
    ASSERT_TRUE(waitUntil([&] { return focusedName() == QStringLiteral("Count"); }));

    // Opening a condition for editing focuses its own field.
    addFileName(sheet, QStringLiteral("0002"));
    auto* pill = named<QPushButton>(sheet, QStringLiteral("Condition: File name contains “0002”"));
    ASSERT_TRUE(pill);
    pill->click();
    ASSERT_TRUE(waitUntil([&] { return focusedName() == QStringLiteral("File name text"); }));

    // Numeric fields start from their own defaults; a threshold field takes no focus.
    struct Case {
        NumericField field;
        NumericMode mode;
        const char* text;
        const char* end;
    };
    const Case cases[] = {
        {NumericField::blinkRiskCount, NumericMode::atMost, "0", "0"},
        {NumericField::negativeConfidence, NumericMode::atLeast, "70", "100"},
        {NumericField::eyesOpenCount, NumericMode::atLeast, "1", "1"},
        {NumericField::iso, NumericMode::isExactly, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.field));
        sheet.builder()->choose(BuilderSubject::numeric(c.field));
        EXPECT_EQ(sheet.state().draftNumericMode, c.mode);
        EXPECT_EQ(sheet.state().draftNumericText, QString::fromUtf8(c.text));
        EXPECT_EQ(sheet.state().draftNumericTextEnd, QString::fromUtf8(c.end));
        EXPECT_EQ(sheet.state().preferredFocus(BuilderSubject::numeric(c.field)).has_value(),
                  c.field == NumericField::iso);
    }
}

// Each date of a Between condition has its calendar button. The calendar stays open while days
// are picked, each writing that date with its time kept, until the button is clicked again or the
// user dismisses it; it follows the sheet's flag of that date across a rebuild. It sits on the
// pop-over grey with every day readable.
TEST_F(GallerySearchSheetTest, ADateCalendarStaysOpenWhileDaysArePickedUntilItsButtonClosesIt)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, {});
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    SearchSheetState& state = sheet.state();
    sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::date));
    auto* mode = named<QComboBox>(sheet, QStringLiteral("Date comparison"));
    ASSERT_TRUE(mode);
    mode->setCurrentIndex(5);
    emit mode->activated(5);  // Between
    const auto entryOf = [&](const QString& name) -> SearchDateEntry* {
        for (auto* entry : sheet.findChildren<SearchDateEntry*>())
            if (entry->field()->accessibleName() == name)
                return entry;
        return nullptr;
    };

    struct Case {
        const char* name;
        bool SearchSheetState::*shown;
        bool SearchSheetState::*other;
        QDateTime SearchSheetState::*date;
    };
    const Case cases[] = {
        {"Date", &SearchSheetState::showCalendarA, &SearchSheetState::showCalendarB, &SearchSheetState::draftDateFrom},
        {"End date", &SearchSheetState::showCalendarB, &SearchSheetState::showCalendarA, &SearchSheetState::draftDateTo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchDateEntry* entry = entryOf(QString::fromUtf8(c.name));
        ASSERT_TRUE(entry);
        QToolButton* button = entry->calendarButton();
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(c.name) + QStringLiteral(" calendar"));
        EXPECT_TRUE(button->autoRaise());
        const QTime time = (state.*c.date).time();
        button->click();
        QWidget* popover = entry->calendarPopover();
        ASSERT_TRUE(popover->isVisible());
        EXPECT_TRUE(state.*c.shown);
        EXPECT_FALSE(state.*c.other);

        QCalendarWidget* calendar = entry->calendar();
        EXPECT_EQ(popover->palette().color(QPalette::Window), UIPalette::gray56);
        const QColor ground = calendar->palette().color(QPalette::Base);
        EXPECT_EQ(ground, UIPalette::gray56);
        for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
            const QTextCharFormat format = calendar->weekdayTextFormat(Qt::DayOfWeek(day));
            const QColor text = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                                 : calendar->palette().color(QPalette::Text);
            EXPECT_GE(contrastRatio(text, ground), 4.5) << "weekday " << day;
        }

        for (const int day : {20, 15}) {
            clickDay(*calendar, day);
            EXPECT_EQ((state.*c.date).date().day(), day);
            EXPECT_EQ((state.*c.date).time(), time);
            EXPECT_EQ(entry->field()->date().day(), day);
            EXPECT_TRUE(popover->isVisible()) << "picking a day leaves the calendar open";
        }
        // Clicked again as the user does: the press reaches the open pop-over first, closes it
        // and is not handed on to the button, which would open it once more.
        const QPoint onButton = button->mapTo(&sheet, button->rect().center());
        QTest::mousePress(sheet.windowHandle(), Qt::LeftButton, {}, onButton);
        QCoreApplication::processEvents();  // where a press handed on would arrive
        QTest::mouseRelease(sheet.windowHandle(), Qt::LeftButton, {}, onButton);
        EXPECT_FALSE(popover->isVisible());
        EXPECT_FALSE(state.*c.shown);
        EXPECT_FALSE(button->isChecked());
    }

    // Esc dismisses it. An open calendar comes back open when the builder rebuilds.
    entryOf(QStringLiteral("Date"))->calendarButton()->click();
    QTest::keyClick(entryOf(QStringLiteral("Date"))->calendar()->findChild<QTableView*>(), Qt::Key_Escape);
    EXPECT_FALSE(entryOf(QStringLiteral("Date"))->calendarPopover()->isVisible());
    EXPECT_FALSE(state.showCalendarA);
    entryOf(QStringLiteral("End date"))->calendarButton()->click();
    sheet.builder()->rebuild();
    EXPECT_TRUE(state.showCalendarB);
    ASSERT_TRUE(waitUntil([&] {
        SearchDateEntry* rebuilt = entryOf(QStringLiteral("End date"));
        return rebuilt && rebuilt->calendarPopover()->isVisible();
    }));
    EXPECT_FALSE(entryOf(QStringLiteral("Date"))->calendarPopover()->isVisible());
}

TEST_F(GallerySearchSheetTest, TheSubjectButtonIsBorderlessAndKeepsALongTitleWhole)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, [] {});
    sheet.resize(700, 400);
    sheet.show();
    sheet.builder()->choose(BuilderSubject::numeric(NumericField::blinkRiskCount));
    auto* button = named<QToolButton>(sheet, QStringLiteral("Condition field: Faces that may be blinking"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Choose a different field for this condition"));
    EXPECT_TRUE(button->autoRaise());
    EXPECT_GE(button->width(), button->sizeHint().width()) << "the title is not cut";
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), button->palette().color(QPalette::PlaceholderText));
}

TEST_F(GallerySearchSheetTest, SavesRecallsAndDeletesSavedQueries)
{
    int commits = 0;
    auto sheet = std::make_unique<GallerySearchSheet>(m_model, coreapi::MediaType::both, [&] { ++commits; });
    sheet->show();
    addRating(*sheet, 3, 4);
    named<QPushButton>(*sheet, QStringLiteral("Save Query…"))->click();
    auto* name = named<QLineEdit>(*sheet, QStringLiteral("Query name"));
    ASSERT_TRUE(name && name->isVisible());
    auto* save = named<QPushButton>(*sheet, QStringLiteral("Save"));
    QTest::keyClicks(name, QStringLiteral("   "));
    EXPECT_FALSE(save->isEnabled()) << "a name of spaces cannot be saved";
    name->clear();
    QTest::keyClicks(name, QStringLiteral("Sunsets"));
    ASSERT_TRUE(save->isEnabled());
    QCoro::waitFor(sheet->save());
    EXPECT_EQ(sheet->saveConfirmation(), QStringLiteral("Saved as “Sunsets”"));
    ASSERT_EQ(sheet->savedQueries().size(), 1u);
    EXPECT_EQ(m_model.segments().size(), 0u) << "saving changes nothing but the catalogue";

    // Saving again under the same name keeps the stored query and stores a suffixed copy, with no alert.
    addRating(*sheet, 4, 2);  // a second condition
    sheet->openSaveField();
    sheet->setSaveName(QStringLiteral("Sunsets"));
    {
        ovelmere::testing::AlertAnswerer answers({});
        QCoro::waitFor(sheet->save());
        EXPECT_TRUE(answers.seen().empty());
    }
    EXPECT_EQ(sheet->saveConfirmation(), QStringLiteral("Saved as “Sunsets-01”"));
    ASSERT_EQ(sheet->savedQueries().size(), 2u);
    EXPECT_EQ(sheet->savedQueries()[0].name, "Sunsets");
    EXPECT_EQ(sheet->savedQueries()[1].name, "Sunsets-01");
    auto dropping = coreapi::deleteSavedQuery(sheet->savedQueries()[0].id);
    ASSERT_TRUE(QCoro::waitFor(dropping));

    // Recall in a fresh sheet: the query runs as the tab's query.
    sheet = std::make_unique<GallerySearchSheet>(m_model, coreapi::MediaType::both, [&] { ++commits; });
    sheet->show();
    ASSERT_TRUE(waitUntil([&] { return sheet->savedQueries().size() == 1u; }));
    const int64_t id = sheet->savedQueries()[0].id;
    EXPECT_GT(id, 0);
    // Through the mouse: a click on the row selects it, a double click runs it.
    auto* savedButton = named<QPushButton>(*sheet, QStringLiteral("Saved"));
    ASSERT_TRUE(savedButton);
    EXPECT_EQ(savedButton->text(), QStringLiteral("Saved ▾"));
    savedButton->click();
    EXPECT_EQ(savedButton->text(), QStringLiteral("Saved ▴")) << "the chevron points up while the list is open";
    QListWidget* list = nullptr;
    for (QListWidget* candidate : sheet->findChildren<QListWidget*>())
        if (candidate->accessibleName() == QStringLiteral("Saved queries"))
            list = candidate;
    ASSERT_TRUE(list && list->isVisible());
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(56, 56, 56)) << "the popover's grey";
    QLabel* rowName = nullptr;
    for (QLabel* label : list->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Sunsets-01"))
            rowName = label;
    ASSERT_TRUE(rowName);
    EXPECT_EQ(rowName->palette().color(QPalette::WindowText), QColor(224, 224, 224));
    QTest::mouseClick(rowName, Qt::LeftButton, {}, rowName->rect().center());
    ASSERT_TRUE(list->currentItem());
    EXPECT_EQ(list->currentItem()->data(Qt::UserRole).toLongLong(), id);
    EXPECT_EQ(commits, 0) << "a single click only selects";
    QTest::mouseDClick(rowName, Qt::LeftButton, {}, rowName->rect().center());
    ASSERT_TRUE(waitUntil([&] { return commits == 1; })) << "a double click runs the query";
    EXPECT_EQ(m_model.summary(), QStringLiteral("Star rating ≥ 4  AND BOTH  Star rating ≤ 2"));

    // Delete from the list.
    sheet = std::make_unique<GallerySearchSheet>(m_model, coreapi::MediaType::both, [&] { ++commits; });
    sheet->show();
    ASSERT_TRUE(waitUntil([&] { return sheet->savedQueries().size() == 1u; }));
    auto* trash = named<QToolButton>(*sheet, QStringLiteral("Delete Sunsets-01"));
    ASSERT_TRUE(trash);
    trash->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->savedQueries().empty(); }));
    named<QPushButton>(*sheet, QStringLiteral("Saved"))->click();
    QLabel* empty = nullptr;
    for (QLabel* label : sheet->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("No saved queries yet.") && label->isVisible())
            empty = label;
    ASSERT_TRUE(empty) << "the empty list says so";
    EXPECT_EQ(empty->palette().color(QPalette::WindowText), QColor(136, 136, 136));
}

// Save Query… and the list's trash buttons follow a backup or restore that starts or ends while
// the sheet is open; the Saved button reads closed again when its list closes by itself.
TEST_F(GallerySearchSheetTest, TheSavedQueryControlsFollowABackupAndTheSavedButtonItsList)
{
    auto saving = coreapi::saveQuery("Dunes", {{.kind = "rating", .op = "gte", .stars = 3}}, {});
    ASSERT_TRUE(QCoro::waitFor(saving));
    bool busy = false;
    std::function<void()> busyChanged;
    auto sheet = std::make_unique<GallerySearchSheet>(
        m_model, coreapi::MediaType::both, [] {},
        SearchSheetGuards{.claimCuration = [&] { return !busy; },
                          .releaseCuration = [] {},
                          .backupOrRestoreRuns = [&] { return busy; },
                          .followBackupOrRestore = [&](QObject*, std::function<void()> changed) {
                              busyChanged = std::move(changed);
                          }});
    sheet->show();
    ASSERT_TRUE(busyChanged);
    ASSERT_TRUE(waitUntil([&] { return sheet->savedQueries().size() == 1u; }));
    addRating(*sheet, 3, 4);
    auto* saveQuery = named<QPushButton>(*sheet, QStringLiteral("Save Query…"));
    auto* savedButton = named<QPushButton>(*sheet, QStringLiteral("Saved"));
    ASSERT_TRUE(saveQuery && savedButton);
    savedButton->click();
    const auto trash = [&] { return named<QToolButton>(*sheet, QStringLiteral("Delete Dunes")); };
    ASSERT_TRUE(trash());
    EXPECT_TRUE(saveQuery->isEnabled());
    EXPECT_TRUE(trash()->isEnabled());
    for (const bool running : {true, false}) {
        busy = running;
        busyChanged();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the rows built before
        EXPECT_EQ(saveQuery->isEnabled(), !running);
        ASSERT_TRUE(trash());
        EXPECT_EQ(trash()->isEnabled(), !running);
    }

    QListWidget* list = nullptr;
    for (QListWidget* candidate : sheet->findChildren<QListWidget*>())
        if (candidate->accessibleName() == QStringLiteral("Saved queries"))
            list = candidate;
    ASSERT_TRUE(list && list->isVisible());
    list->hide();  // as the popup does on a click outside it
    EXPECT_FALSE(savedButton->isChecked());
    EXPECT_EQ(savedButton->text(), QStringLiteral("Saved ▾"));
    savedButton->click();
    EXPECT_TRUE(list->isVisible()) << "the next click opens the list again";
    // Steps of a run that neither start nor end it leave the open list as it is.
    list->item(0)->setData(Qt::UserRole + 7, QStringLiteral("kept"));  // a rebuilt row would not carry it
    busyChanged();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->item(0)->data(Qt::UserRole + 7).toString(), QStringLiteral("kept"));
    // A press on the button while the list is open closes it and is not replayed to the button.
    const QPoint onButton = savedButton->mapToGlobal(savedButton->rect().center());
    QMouseEvent press(QEvent::MouseButtonPress, list->mapFromGlobal(onButton), onButton, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &press);
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(savedButton->isChecked());
    EXPECT_TRUE(list->testAttribute(Qt::WA_NoMouseReplay));
}

TEST_F(GallerySearchSheetTest, AStoredQueryThatCannotBeReadChangesNothing)
{
    auto saving = coreapi::saveQuery("Odd", {{.kind = "rating", .op = "gte", .stars = 3}, {.kind = "sunset"}},
                                     {Connector::and_});
    const std::optional<coreapi::SavedQueryInfo> stored = QCoro::waitFor(saving);
    ASSERT_TRUE(stored.has_value());
    m_model.setSegments({FilterSegment::make(segment::ColorAny{})});
    int commits = 0;
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, [&] { ++commits; });
    sheet.show();
    const std::vector<FilterSegment> before = sheet.state().segments;
    QCoro::waitFor(sheet.runSavedQuery(stored->id, QStringLiteral("Odd")));
    EXPECT_EQ(sheet.saveConfirmation(), QStringLiteral("Couldn't load “Odd”."));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.state().segments, before);
    EXPECT_EQ(m_model.segments().size(), 1u);
    EXPECT_EQ(commits, 0);
}

TEST_F(GallerySearchSheetTest, SubjectMenuFollowsTheMediaType)
{
    const auto videos = SearchConditionBuilder::subjectMenu(coreapi::MediaType::videosOnly);
    ASSERT_EQ(videos.size(), 2u);
    QStringList camera;
    for (const auto& entry : videos[1].entries)
        camera << entry.title;
    EXPECT_EQ(camera, (QStringList{"Camera Make", "Camera Model", "Codec", "Duration", "Frame Rate", "Dynamic Range",
                                   "Audio", "Live Photo"}));
    const auto stills = SearchConditionBuilder::subjectMenu(coreapi::MediaType::stillsOnly);
    ASSERT_EQ(stills.size(), 3u);
    for (const auto& column : stills)
        for (const auto& entry : column.entries)
            EXPECT_FALSE(entry.title == "Codec" || entry.title == "Audio" || entry.title == "Duration") << entry.title.toStdString();
}

TEST_F(GallerySearchSheetTest, QualityThresholdRowsKeepOneCheckedAndStartAgainAtTheirDefault)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, {});
    sheet.show();
    sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::faceQuality));
    auto* clearest = named<QCheckBox>(sheet, QStringLiteral("Clearest face"));
    auto* average = named<QCheckBox>(sheet, QStringLiteral("Faces on average"));
    auto* clearestValue = named<QSpinBox>(sheet, QStringLiteral("Clearest face threshold"));
    auto* averageValue = named<QSpinBox>(sheet, QStringLiteral("Faces on average threshold"));
    ASSERT_TRUE(clearest && average && clearestValue && averageValue && named<QCheckBox>(sheet, QStringLiteral("Every face")));
    auto* mode = named<QComboBox>(sheet, QStringLiteral("Face quality match"));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->itemText(2), QStringLiteral("Match exactly one"));
    bool captionShown = false;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        captionShown = captionShown || label->text().startsWith(QStringLiteral("Even the weakest face scores this high"));
    EXPECT_TRUE(captionShown);
    EXPECT_TRUE(clearest->isChecked());
    EXPECT_EQ(clearestValue->value(), 70);

    clearest->click();
    EXPECT_TRUE(clearest->isChecked()) << "the last checked row stays checked";
    EXPECT_EQ(sheet.state().draftFaceQualityThresholds.size(), 1u);

    average->click();
    averageValue->setValue(85);
    clearestValue->setValue(40);
    clearest->click();
    EXPECT_FALSE(clearest->isChecked());
    EXPECT_EQ(clearestValue->value(), 70) << "an unchecked row shows the default";
    EXPECT_FALSE(clearestValue->isEnabled());
    clearest->click();
    EXPECT_EQ(sheet.state().draftFaceQualityThresholds,
              (std::map<FaceQualityMetric, int>{{FaceQualityMetric::best, 70}, {FaceQualityMetric::average, 85}}))
        << "a row checked again starts at the default";

    sheet.builder()->choose(BuilderSubject::numeric(NumericField::focusQuality));
    auto* dogs = named<QCheckBox>(sheet, QStringLiteral("Dogs and cats"));
    ASSERT_TRUE(dogs && named<QCheckBox>(sheet, QStringLiteral("Human faces")));
    dogs->click();
    EXPECT_EQ(sheet.state().draftFocusThresholds,
              (std::map<FocusQualityBasis, int>{{FocusQualityBasis::humanFace, 5}, {FocusQualityBasis::animal, 5}}));
    auto* add = named<QPushButton>(sheet, QStringLiteral("Add"));
    ASSERT_TRUE(add && add->isEnabled());

    // Typed text is clamped into the row's range when editing ends.
    const auto typeInto = [](QSpinBox* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        return field->value();
    };
    auto* human = named<QSpinBox>(sheet, QStringLiteral("Human faces threshold"));
    ASSERT_TRUE(human);
    EXPECT_EQ(typeInto(human, QStringLiteral("15")), 10);
    EXPECT_EQ(typeInto(human, QStringLiteral("0")), 1);
    EXPECT_EQ(sheet.state().draftFocusThresholds.at(FocusQualityBasis::humanFace), 1);
    EXPECT_EQ(human->width(), 46) << "at the first text size";
    sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::faceQuality));
    auto* best = named<QSpinBox>(sheet, QStringLiteral("Clearest face threshold"));
    ASSERT_TRUE(best);
    EXPECT_EQ(typeInto(best, QStringLiteral("250")), 100);
    EXPECT_EQ(typeInto(best, QStringLiteral("-5")), 0);
    EXPECT_EQ(sheet.state().draftFaceQualityThresholds.at(FaceQualityMetric::best), 0);
}

TEST_F(GallerySearchSheetTest, LookAlikeAndNumericEditorsCarryTheirHelpAndJoiningWords)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, {});
    sheet.show();
    sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::looksLike));
    auto* order = named<QCheckBox>(sheet, QStringLiteral("Order by best match"));
    auto* breadth = named<QComboBox>(sheet, QStringLiteral("Breadth"));
    ASSERT_TRUE(order && breadth);
    EXPECT_EQ(order->toolTip(), QStringLiteral("Show the closest matches first; turn off to keep the newest photos first"));
    EXPECT_TRUE(breadth->toolTip().startsWith(QStringLiteral("How closely photos must match")));

    const auto shownLabel = [&](const QString& text) {
        for (QLabel* label : sheet.findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    };
    sheet.builder()->choose(BuilderSubject::numeric(NumericField::iso));
    auto* mode = named<QComboBox>(sheet, QStringLiteral("Numeric comparison"));
    ASSERT_TRUE(mode);
    mode->setCurrentIndex(3);
    emit mode->activated(3);
    // The rebuilt row's widgets are shown by a posted call: wait for them, not for one turn.
    EXPECT_TRUE(waitUntil([&] { return shownLabel(QStringLiteral("to")); }))
        << "a range of a plain number reads \"from … to …\"";
    EXPECT_FALSE(shownLabel(QStringLiteral("and")));

    // The film-negative score offers no "=", and its range stands in two lines.
    sheet.builder()->choose(BuilderSubject::numeric(NumericField::negativeConfidence));
    mode = named<QComboBox>(sheet, QStringLiteral("Numeric comparison"));
    ASSERT_TRUE(mode);
    QStringList modes;
    for (int i = 0; i < mode->count(); ++i)
        modes << mode->itemText(i);
    EXPECT_EQ(modes, (QStringList{QStringLiteral("≥"), QStringLiteral("≤"), QStringLiteral("between")}));
    EXPECT_EQ(mode->currentText(), QStringLiteral("≥"));
    const int between = mode->findText(QStringLiteral("between"));
    mode->setCurrentIndex(between);
    emit mode->activated(between);
    EXPECT_EQ(sheet.state().draftNumericMode, NumericMode::between);
    ASSERT_TRUE(waitUntil([&] { return shownLabel(QStringLiteral("and")); }));
    std::vector<QWidget*> sliders;
    for (QWidget* widget : sheet.findChildren<QWidget*>())
        if (widget->accessibleName() == QStringLiteral("Score") && widget->isVisible())
            sliders.push_back(widget);
    ASSERT_EQ(sliders.size(), 2u);
    EXPECT_GT(std::abs(sliders[0]->mapTo(&sheet, QPoint()).y() - sliders[1]->mapTo(&sheet, QPoint()).y()), 4)
        << "the second slider stands below the first";
}

TEST_F(GallerySearchSheetTest, TheCommandsWearTheDialogButtonStyles)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, {});
    sheet.show();
    EXPECT_EQ(named<QPushButton>(sheet, QStringLiteral("Search"))->property("dialogRole").toString(),
              QStringLiteral("primary"));
    EXPECT_EQ(named<QPushButton>(sheet, QStringLiteral("Cancel"))->property("dialogRole").toString(),
              QStringLiteral("cancel"));
    EXPECT_EQ(named<QPushButton>(sheet, QStringLiteral("Save Query…"))->property("dialogRole").toString(),
              QStringLiteral("primary"));
    EXPECT_EQ(named<QPushButton>(sheet, QStringLiteral("Saved"))->property("dialogRole").toString(),
              QStringLiteral("primary"));
    sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::flag));
    EXPECT_EQ(named<QPushButton>(sheet, QStringLiteral("Add"))->property("dialogRole").toString(),
              QStringLiteral("primary"));
    EXPECT_EQ(named<QPushButton>(sheet, QStringLiteral("Clear condition"))->property("dialogRole").toString(),
              QStringLiteral("cancel"));
}

TEST_F(GallerySearchSheetTest, EveryEditorControlIsNamedForScreenReaders)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, {});
    sheet.show();
    auto checkNamed = [&](const std::string& subject) {
        for (QWidget* widget : sheet.findChildren<QWidget*>()) {
            if (!widget->isVisible())
                continue;
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                                 qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
                                 (qobject_cast<QLineEdit*>(widget) && !qobject_cast<QComboBox*>(widget->parent()) &&
                                  !qobject_cast<QAbstractSpinBox*>(widget->parent()));
            if (control && widget->accessibleName().isEmpty())
                ADD_FAILURE() << subject << ": an unnamed " << widget->metaObject()->className() << " \""
                              << widget->property("text").toString().toStdString() << "\"";
        }
    };
    checkNamed("closed builder");
    for (const auto& column : SearchConditionBuilder::subjectMenu(coreapi::MediaType::both))
        for (const auto& entry : column.entries) {
            sheet.builder()->choose(entry.subject);
            QCoreApplication::processEvents();
            checkNamed(entry.title.toStdString());
        }
}

TEST_F(GallerySearchSheetTest, PersonNamesOfTheFaceOriginCarryTheirFaceTiles)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, {});
    sheet.show();
    sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::keyword));
    auto* origin = named<QComboBox>(sheet, QStringLiteral("Keyword origin"));
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->itemText(0), QStringLiteral("All keywords"));
    // The tiles as a finished load leaves them; with tiles at hand the face origin loads only its labels.
    SearchSheetState& state = sheet.state();
    QImage anna(72, 72, QImage::Format_ARGB32);
    anna.fill(Qt::red);
    state.personFaceTiles = {{QStringLiteral("Anna"), anna}};
    QSignalSpy loaded(sheet.builder(), &SearchConditionBuilder::stateChanged);
    const int face = static_cast<int>(KeywordOrigin::face);
    origin->setCurrentIndex(face);
    emit origin->activated(face);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));  // the empty catalogue's labels
    state.keywordLabels = {QStringLiteral("Anna"), QStringLiteral("Bo")};
    sheet.builder()->rebuild();
    auto iconsShown = [&] {
        std::map<QString, bool> shown;
        auto* entry = named<QueryValueDropDown>(sheet, QStringLiteral("Keyword"));
        if (!entry)
            return shown;
        entry->toggle();
        for (int row = 0; row < entry->list()->count(); ++row)
            shown[entry->list()->item(row)->text()] = !entry->list()->item(row)->icon().isNull();
        entry->dismissFromOutside();
        return shown;
    };
    EXPECT_EQ(iconsShown(), (std::map<QString, bool>{{QStringLiteral("Anna"), true}, {QStringLiteral("Bo"), false}}));

    state.draftKeywordOrigin = KeywordOrigin::both;
    state.keywordLabels = {QStringLiteral("Anna"), QStringLiteral("Bo")};
    sheet.builder()->rebuild();
    EXPECT_EQ(iconsShown(), (std::map<QString, bool>{{QStringLiteral("Anna"), false}, {QStringLiteral("Bo"), false}}))
        << "other origins show no pictures";
    EXPECT_EQ(state.personFaceTiles.size(), 1u) << "the tiles stay for the sheet's life";
}

// Another origin empties the keyword list at once: the labels of the origin left are not offered
// while the new ones load.
TEST_F(GallerySearchSheetTest, AnotherKeywordOriginEmptiesTheListUntilItsLabelsArrive)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, {});
    sheet.show();
    sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::keyword));
    SearchSheetState& state = sheet.state();
    state.keywordLabels = {QStringLiteral("Anna"), QStringLiteral("Bo")};
    sheet.builder()->rebuild();
    auto* entry = named<QueryValueDropDown>(sheet, QStringLiteral("Keyword"));
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->values().size(), 2u);

    auto* origin = named<QComboBox>(sheet, QStringLiteral("Keyword origin"));
    ASSERT_TRUE(origin);
    const int user = static_cast<int>(KeywordOrigin::user);
    origin->setCurrentIndex(user);
    emit origin->activated(user);
    EXPECT_TRUE(entry->values().empty());
    entry->toggle();
    EXPECT_EQ(entry->list()->count(), 0);
    EXPECT_FALSE(entry->emptyLabel()->isHidden()) << entry->emptyLabel()->text().toStdString();
    EXPECT_EQ(entry->emptyLabel()->text(), QStringLiteral("No keywords in the catalog."));
    entry->dismissFromOutside();
}

TEST_F(GallerySearchSheetTest, FileNameModesAndAStoredFreeTextMetadataCondition)
{
    GallerySearchSheet sheet(m_model, coreapi::MediaType::both, {});
    sheet.show();
    sheet.builder()->choose(BuilderSubject::of(BuilderSubject::Kind::filename));
    auto* mode = named<QComboBox>(sheet, QStringLiteral("File name match"));
    ASSERT_TRUE(mode);
    QStringList titles;
    for (int i = 0; i < mode->count(); ++i)
        titles << mode->itemText(i);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Contains"), QStringLiteral("Starts with"),
                                   QStringLiteral("Ends with"), QStringLiteral("Is exactly")}));

    // A saved query may hold a free-text camera make that no catalogued photo carries.
    const FilterSegment stored = FilterSegment::make(
        segment::Metadata{MetadataField::cameraMake, MetadataMatch::contains, QStringLiteral("Hasselblad")});
    m_model.setSegments({stored});
    GallerySearchSheet editing(m_model, coreapi::MediaType::both, {});
    editing.show();
    ASSERT_EQ(editing.state().segments.size(), 1u);
    editing.editCondition(editing.state().segments[0].id);
    EXPECT_EQ(named<QComboBox>(editing, QStringLiteral("Lens match")), nullptr) << "no match picker off the lens";
    // The builder is made again when the field's values arrive: look the field up each time.
    EXPECT_TRUE(waitUntil([&] {
        auto* text = named<QLineEdit>(editing, QStringLiteral("Value"));
        return text && text->isVisible() && !qobject_cast<QueryValueDropDown*>(text->parentWidget());
    })) << "the free-text field, not the value list";
    auto* update = named<QPushButton>(editing, QStringLiteral("Update"));
    ASSERT_TRUE(update && update->isEnabled());
    update->click();
    ASSERT_EQ(editing.state().segments.size(), 1u);
    EXPECT_EQ(editing.state().segments[0].kind,
              SegmentKind(segment::Metadata{MetadataField::cameraMake, MetadataMatch::isExactly,
                                            QStringLiteral("Hasselblad")}));
}
