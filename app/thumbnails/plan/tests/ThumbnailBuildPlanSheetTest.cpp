/*
 * Checks the Build Thumbnails sheet through its widgets: texts, icons, fonts, colours, enabled
 * states and keys. Plans are handed straight to a real coordinator with setPlan, so no photo files
 * are needed, and the sheet has followed by the time the call returns. The sheet refers to the
 * Fixture's coordinator and is declared after it, so it goes first. Two tests exercise
 * EmphasizedActionButton, the kind of button Retry is, by itself. Widgets need a QApplication,
 * which ensureApplication creates once for the whole run.
 */
#include "app/thumbnails/plan/ThumbnailBuildPlanSheet.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVariantAnimation>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/launch/DarkPalette.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/thumbnails/plan/EmphasizedActionButtonStyle.h"
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Coordinator = ThumbnailBuildPlanCoordinator;
using Sheet = ThumbnailBuildPlanSheet;
constexpr int64_t kMaxForTest = std::numeric_limits<int64_t>::max();

namespace {

QApplication& ensureApplication()
{
    // QApplication keeps references to argc and argv, so these must live as long as it does; hence
    // static. The application is created at the first call, shared by the tests and never deleted.
    static int argc = 1;
    static char name[] = "ThumbnailBuildPlanSheetTest";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// The colour of a picture's first fully opaque pixel; 0 when it has none.
QRgb opaqueColour(const QPixmap& picture)
{
    // Only alpha 255 counts, which passes over soft edges. The result 0 cannot be mistaken for
    // black, because QColor::rgb() sets the alpha to 255.
    const QImage image = picture.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() == 255)
                return pixel.rgb();
    return 0;
}

// Both access callbacks are left empty, as these tests hand in their plans or check an empty
// catalogue. The constructor body makes the application before a test can build its first widget.
struct Fixture {
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences{folder / "preferences.json"};
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    Coordinator coordinator{{.catalogue = catalogue, .preferences = preferences, .grantedRoots = {}, .promptForAccess = {}}};

    Fixture() { ensureApplication(); }
};

}  // namespace

TEST(ThumbnailBuildPlanSheet, RowsAndBuildFollowThePlan)
{
    Fixture fixture;
    Sheet sheet(fixture.coordinator);
    EXPECT_EQ(sheet.accessibleName(), "Build Thumbnails");
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet.buildButton()->isEnabled()) << "nothing to build";
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    EXPECT_TRUE(sheet.buildButton()->isDefault());

    ThumbnailBuildPreflight::Plan plan;
    plan.ready = 1;
    plan.noAccess = 5;
    plan.driveAbsent = 40;
    // Only the last part of each path appears in the row.
    plan.absentVolumes = {"/mnt/Card A", "/mnt/Backup"};
    plan.damaged = 1;
    plan.unknown = 1;
    plan.missing = 1;
    fixture.coordinator.setPlan(plan);

    EXPECT_TRUE(sheet.buildButton()->isEnabled());
    // 5 without access, 40 on absent drives and 1 each damaged, unchecked and missing make 48.
    EXPECT_EQ(sheet.summaryLine(), "Will build 1 now \u00B7 Skipped 48");
    const QStringList lines = sheet.issueLines();
    const QStringList expected = {
        "5 photos are in folders Ovelmere doesn\u2019t have permission to read.",
        "40 photos are on \u201CCard A\u201D, \u201CBackup\u201D, which isn\u2019t connected.",
        "Connect the drive and Retry \u2014 or build the rest now and these later.",
        "1 photo is empty or damaged (0 bytes on disk).",
        "It can\u2019t be downloaded or built. View \u25B8 Logging lists it.",
        "1 photo couldn\u2019t be checked.",
        "Ovelmere couldn\u2019t read its status on disk, so it left it alone.",
        "1 photos can\u2019t be found on disk and will be skipped.",
    };
    EXPECT_EQ(lines, expected);
    // Each row's icon is drawn in the row's colour: blue, secondary, red, secondary, orange.
    const std::map<QString, QRgb> colours = {
        {"Folder access icon", qRgb(0x64, 0xA8, 0xFF)},     {"Drive not connected icon", qRgb(0xB4, 0xB4, 0xB4)},
        {"Damaged photos icon", qRgb(0xFF, 0x6B, 0x6B)},    {"Unchecked photos icon", qRgb(0xB4, 0xB4, 0xB4)},
        {"Missing photos icon", qRgb(0xFF, 0xA5, 0x3A)},
    };
    // Counted because the loop checks only what it finds: if the icon labels vanished, it would
    // pass with nothing compared.
    int icons = 0;
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (!label->accessibleName().endsWith(" icon"))
            continue;
        ++icons;
        SCOPED_TRACE(label->accessibleName().toStdString());
        EXPECT_FALSE(label->pixmap().isNull()) << "without an icon theme too";
        ASSERT_TRUE(colours.contains(label->accessibleName()));
        EXPECT_EQ(opaqueColour(label->pixmap()), colours.at(label->accessibleName()));
    }
    EXPECT_GE(icons, 5);
    const auto retry = sheet.findChildren<EmphasizedActionButton*>();
    // rootsNeedingAccess is empty in this plan, so the access row has no folder to offer and no
    // button.
    ASSERT_EQ(retry.size(), 1u) << "Retry only: no folder can be granted";
    EXPECT_EQ(retry[0]->accessibleName(), "Retry");

    ThumbnailBuildPreflight::Plan quiet;
    quiet.damaged = 2;
    quiet.unknown = 3;
    fixture.coordinator.setPlan(quiet);
    EXPECT_TRUE(sheet.issueLines().isEmpty()) << "damaged and unchecked photos alone show no rows";
    // 2 damaged and 3 unchecked still count here, though they have no rows.
    EXPECT_EQ(sheet.summaryLine(), "Will build 0 now \u00B7 Skipped 5");
    EXPECT_FALSE(sheet.buildButton()->isEnabled());

    // Switched on first, so that the click has a presentation to end.
    fixture.coordinator.setIsPresenting(true);
    sheet.cancelButton()->click();
    EXPECT_FALSE(fixture.coordinator.isPresenting());
}

TEST(ThumbnailBuildPlanSheet, TextsOfTheHeaderAndTheOnlineOnlyRow)
{
    EXPECT_EQ(Sheet::headerSummary(static_cast<int>(Coordinator::Trigger::manual), 1),
              "Ovelmere will build thumbnails for 1 photos.");
    EXPECT_EQ(Sheet::headerSummary(static_cast<int>(Coordinator::Trigger::afterImport), 3),
              "Import complete. Ovelmere can build thumbnails for 3 photos now.");
    // With no known bytes, the count stands alone in brackets; with some, it follows the size.
    // Sizes are decimal, 1,500,000 bytes being 1.5 MB.
    EXPECT_EQ(Sheet::cloudSizePhrase(0, 3), " (3 of unknown size)");
    EXPECT_EQ(Sheet::cloudSizePhrase(1'500'000, 2), " (~1.5 MB), plus 2 of unknown size");
    // A total at the largest value is a held sum, not a real size, so the whole phrase is dropped,
    // the unknown count included.
    EXPECT_EQ(Sheet::cloudSizePhrase(std::numeric_limits<long long>::max(), 2), "");
    EXPECT_EQ(Sheet::cloudSizePhrase(0, 0), "");
    EXPECT_EQ(Sheet::absentDriveNames({}), "a drive that isn\u2019t connected");
}

TEST(ThumbnailBuildPlanSheet, TheCheckingBarStartsAgainOnlyForANewCheck)
{
    Fixture fixture;
    Sheet sheet(fixture.coordinator);
    ThumbnailBuildPreflight::Plan plan;
    // One photo on an absent drive brings up the drive row, where the checking status sits.
    plan.driveAbsent = 1;
    fixture.coordinator.setPlan(plan);

    // The task runs at once as far as its first wait, so the check is under way when the call
    // returns; first must be kept to wait for its end.
    auto first = fixture.coordinator.reclassify(true);  // waits for its quick pass
    ASSERT_TRUE(fixture.coordinator.isReclassifying());
    const auto statuses = sheet.findChildren<EstimatedProgressStatus*>();
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](EstimatedProgressStatus* status) {
        return status->labelText().startsWith("Checking");
    })) << "the drive row shows the checking status in place of Retry";
    const QDateTime started = sheet.checkingStartedAt();
    // Apart on the clock, so a restarted bar would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fixture.coordinator.setDownloadCloud(true);  // the rows are rebuilt within the same check
    EXPECT_EQ(sheet.checkingStartedAt(), started);
    QCoro::waitFor(std::move(first));

    // QDateTime counts whole milliseconds, and the strict comparison below would fail if both
    // checks began in the same one.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto second = fixture.coordinator.reclassify(true);
    EXPECT_GT(sheet.checkingStartedAt(), started) << "a new check starts its bar from empty";
    QCoro::waitFor(std::move(second));
    EXPECT_FALSE(fixture.coordinator.isRefiningCloud());
}

TEST(EmphasizedActionButton, PressedWinsOverHover)
{
    ensureApplication();
    EmphasizedActionButton button("Retry");
    EXPECT_EQ(button.font().pointSizeF(), scaledFontPointSize(TextStyle::callout)) << "in the callout size";
    EXPECT_EQ(button.font().weight(), QFont::DemiBold);
    EXPECT_EQ(button.targetFill(), EmphasizedActionButton::resting);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.targetFill(), EmphasizedActionButton::hover);
    // The pointer is still over the button here, so both states hold and pressed must win.
    button.setDown(true);
    EXPECT_EQ(button.targetFill(), EmphasizedActionButton::pressed);
    button.setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.targetFill(), EmphasizedActionButton::resting);
}

TEST(EmphasizedActionButton, TheSpaceKeyHoldsTheFillAsAMousePressDoes)
{
    ensureApplication();
    EmphasizedActionButton button("Retry");
    auto* fill = button.findChild<QVariantAnimation*>();
    ASSERT_NE(fill, nullptr);
    // Each step moves the fill to its end at once, in place of waiting out the change.
    const auto settled = [&] {
        fill->setCurrentTime(fill->duration());
        return button.currentFill();
    };
    // Space presses a QAbstractButton on key down and releases it on key up, with no mouse event
    // involved, so the fill must follow the down state itself.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&button, &press);
    ASSERT_TRUE(button.isDown());
    EXPECT_EQ(settled(), EmphasizedActionButton::pressed);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&button, &release);
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(settled(), EmphasizedActionButton::resting);
}

TEST(ThumbnailBuildPlanSheet, EveryLineAndControlReadsOnTheDarkPalette)
{
    Fixture fixture;
    Sheet sheet(fixture.coordinator);
    // Set before the plan, so the rows are built under the dark palette.
    sheet.setPalette(darkPalette());
    ThumbnailBuildPreflight::Plan plan;
    plan.ready = 2;
    plan.noAccess = 1;
    plan.driveAbsent = 1;
    plan.cloud = 2;
    plan.cloudBytesKnown = kMaxForTest;
    plan.damaged = 2;
    plan.unknown = 1;
    plan.missing = 1;
    fixture.coordinator.setPlan(plan);

    const QColor window = darkPalette().color(QPalette::Window);
    // A label states its colour in its style sheet or takes the palette's WindowText; the
    // comparison uses whichever applies.
    const QRegularExpression colour("color: (#[0-9a-fA-F]{6})");
    int coloured = 0;
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        EXPECT_FALSE(label->accessibleName().isEmpty()) << label->text().toStdString();
        const auto match = colour.match(label->styleSheet());
        const QColor text = match.hasMatch() ? QColor(match.captured(1)) : darkPalette().color(QPalette::WindowText);
        coloured += match.hasMatch() ? 1 : 0;
        // 4.5 to 1 is the WCAG minimum for normal text.
        EXPECT_GE(contrastRatio(text, window), 4.5) << label->text().toStdString();
    }
    // Were the pattern to match no style sheet, every label would be measured as WindowText and
    // could pass; this count rules that out.
    EXPECT_GT(coloured, 3);
    EXPECT_GE(contrastRatio(Qt::white, EmphasizedActionButton::resting), 4.5);
    EXPECT_GE(contrastRatio(Qt::white, EmphasizedActionButton::hover), 4.5);
    for (QAbstractButton* button : sheet.findChildren<QAbstractButton*>())
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->text().toStdString();
}

TEST(ThumbnailBuildPlanSheet, TheCancelKeyLeavesTheSheetOpenAndReturnStillBuilds)
{
    Fixture fixture;
    ThumbnailBuildPreflight::Plan plan;
    plan.ready = 1;
    // Puts up the drive row and with it the Retry button the test needs as a target.
    plan.driveAbsent = 1;
    fixture.coordinator.setPlan(plan);
    fixture.coordinator.setIsPresenting(true);
    Sheet sheet(fixture.coordinator);
    // QDialog answers Escape with reject() by default, and this counter would show it.
    int rejected = 0;
    QObject::connect(&sheet, &QDialog::rejected, [&] { ++rejected; });
    sheet.show();

    // Pressed on the sheet itself and with focus inside it, where the key climbs to the sheet.
    QWidget* retry = sheet.findChild<EmphasizedActionButton*>();
    ASSERT_NE(retry, nullptr);
    // A key event the button ignores goes on to its parent, so the second round reaches the sheet
    // by the longer way. Each target gets a fresh event, as the accepted flag stays in the object.
    for (QWidget* target : {static_cast<QWidget*>(&sheet), retry}) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &escape);
    }
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(rejected, 0);
    EXPECT_TRUE(fixture.coordinator.isPresenting());

    // Return pressed on the Retry button climbs to the sheet too: only Build is a default button.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(retry, &enter);
    EXPECT_FALSE(fixture.coordinator.isPresenting()) << "Return answers Build";
    EXPECT_FALSE(sheet.isVisible());
    // The sheet closes by way of Build, so no rejection is reported.
    EXPECT_EQ(rejected, 0);
}

TEST(ThumbnailBuildPlanSheet, SummariesAndTheCheckboxAreInTheCalloutSizeOfTheTextSize)
{
    // 0 and 2 are values of the text size preference; the expected font size comes from the same
    // scale, so the sheet must follow both.
    for (const int64_t textSize : {0, 2}) {
        SCOPED_TRACE(textSize);
        Fixture fixture;
        // Written before the sheet is built, so the sheet starts at this text size.
        fixture.preferences.setInteger(kTextSizePreferenceKey, textSize);
        ThumbnailBuildPreflight::Plan plan;
        plan.ready = 1;
        plan.cloud = 2;
        plan.cloudBytesKnown = 1000;
        // 1000 bytes against 900 GB free: the download fits, which is why the checkbox is there.
        plan.freeSpace = VolumeCapacity{.total = 1'000'000'000'000, .availableImportant = 900'000'000'000};
        fixture.coordinator.setPlan(plan);
        Sheet sheet(fixture.coordinator);
        const double callout = scaledFontPointSize(TextStyle::callout, textScaleForPreference(textSize));

        QLabel* header = nullptr;
        QLabel* footer = nullptr;
        // The labels have no accessor, so they are picked out by their text; summaryLine() gives
        // the footer's.
        for (QLabel* label : sheet.findChildren<QLabel*>()) {
            if (label->text() == "Ovelmere will build thumbnails for 1 photos.")
                header = label;
            if (label->text() == sheet.summaryLine())
                footer = label;
        }
        ASSERT_NE(header, nullptr);
        ASSERT_NE(footer, nullptr);
        auto* download = sheet.findChild<QCheckBox*>();
        ASSERT_NE(download, nullptr) << "the photos fit";
        EXPECT_DOUBLE_EQ(header->font().pointSizeF(), callout);
        EXPECT_DOUBLE_EQ(footer->font().pointSizeF(), callout);
        EXPECT_DOUBLE_EQ(download->font().pointSizeF(), callout);

        // A changing count does not shift the line: every digit has one width.
        const QFontMetricsF digits(footer->font());
        // Comparing 1 to 9 with 0 covers all ten digits.
        for (char digit = '1'; digit <= '9'; ++digit)
            EXPECT_DOUBLE_EQ(digits.horizontalAdvance(QLatin1Char(digit)), digits.horizontalAdvance(QLatin1Char('0')))
                << digit;
    }
}
