/*
 * Checks what the import sheet shows by moving a coordinator through phases and counters by hand,
 * with no import behind it, and reading back the sheet's texts, result rows and labels. Fonts and
 * colours are compared with the shared text scale and the palette, not with fixed values. The last
 * test goes through ApplePhotosImportCommands instead, to see when a deferred start brings up its
 * sheet. There the admission is held back, so the run stays busy and never gets as far as the
 * catalogue.
 */
#include "app/applephotos/ApplePhotosImportSheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <qcoro/qcorosignal.h>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/infrastructure/testing/WaitUntil.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {
namespace {

// New-job admission that is never granted while `holder` lives: the run stays before the catalogue.
QCoro::Task<void> waitUntilDestroyed(QObject* holder)
{
    co_await qCoro(holder, &QObject::destroyed);
}

// The commands object creates its sheet itself, so the test has to look for it among the top-level
// widgets. A sheet that exists but is hidden does not count; without a visible one the result is
// null.
ApplePhotosImportSheet* shownSheet()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<ApplePhotosImportSheet*>(widget); sheet && sheet->isVisible())
            return sheet;
    return nullptr;
}

class ApplePhotosImportSheetTest : public ::testing::Test {
protected:
    int m_argc = 0;
    QApplication m_app{m_argc, nullptr};
    // Built with an empty catalogue table and empty follow-ups: the tests on this member only set
    // state and never start a run.
    ApplePhotosImportCoordinator m_coordinator{{}, {}};
};

TEST_F(ApplePhotosImportSheetTest, TitlesFollowThePhaseAndRolledBackRowsComeFirst)
{
    ApplePhotosImportSheet sheet(m_coordinator);
    m_coordinator.setPhase(ApplePhotosImportPhase::importingAssets);
    EXPECT_EQ(sheet.phaseText(), QStringLiteral("Cataloging photos and videos\u2026"));
    sheet.finish();  // ignored while busy
    EXPECT_EQ(m_coordinator.phase(), ApplePhotosImportPhase::importingAssets);

    // In order: 3 assets, 2 inserted, 1 updated, 2 local, 1 iCloud-only, 1 video. The result rows
    // below spell out all but the first.
    m_coordinator.setAssetCounters(3, 2, 1, 2, 1, 1);
    m_coordinator.setRolledBackRecords(1);
    m_coordinator.setPhase(ApplePhotosImportPhase::done);
    EXPECT_EQ(sheet.titleText(), QStringLiteral("Import Finished with Problems"));
    const std::vector<ApplePhotosResultRow> rows = sheet.resultRows();
    // The warning row comes on top only because a record was rolled back; then follow additions,
    // places, videos and the closing note. No exclusion or lift row appears, since neither was
    // set.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].text, QStringLiteral("1 record could not be written \u2014 see View \u25b8 Logging"));
    EXPECT_EQ(rows[1].text, QStringLiteral("2 added \u00b7 1 updated"));
    EXPECT_EQ(rows[2].text, QStringLiteral("2 on this computer \u00b7 1 in iCloud (placeholders)"));
    EXPECT_EQ(rows[3].text, QStringLiteral("1 videos"));
    EXPECT_TRUE(rows[4].text.startsWith(QStringLiteral("Thumbnails are reused from Apple Photos")));

    std::optional<uint32_t> handedExpected;
    QObject::connect(&m_coordinator, &ApplePhotosImportCoordinator::importedImagesReady,
                     [&handedExpected](std::vector<int64_t>, std::optional<uint32_t> expected) {
                         // Keeps three outcomes apart: no value if the signal never came, 99 if it
                         // came without an expected count, otherwise the count itself.
                         handedExpected = expected.value_or(99);
                     });
    sheet.finish();
    EXPECT_EQ(m_coordinator.phase(), ApplePhotosImportPhase::idle);
    EXPECT_EQ(handedExpected, 0u);  // inserted rows hand off, with the (empty) complete id set
}

// The role alone would not prove that the text looks different, since a palette may give both
// roles the same colour; so the resolved colours are compared too.
bool isSecondary(const QLabel& label)
{
    return label.foregroundRole() == QPalette::PlaceholderText
        && label.palette().color(label.foregroundRole()) != label.palette().color(QPalette::WindowText);
}

TEST_F(ApplePhotosImportSheetTest, EveryResultRowIsItsOwnLabelWithItsImageAndTheClosingNoteIsASecondaryCaption)
{
    ApplePhotosImportSheet sheet(m_coordinator);
    // Every optional row is switched on here: rolled-back records, an exclusion notice and a lift
    // summary. With the four regular rows that makes seven.
    m_coordinator.setAssetCounters(4, 3, 1, 2, 2, 1);
    m_coordinator.setRolledBackRecords(2);
    m_coordinator.setExclusionNotice(ApplePhotosExclusionSummary::Notice{"shared", "1 shared-album photo left out"});
    m_coordinator.recordLiftSummary({.lifted = 2, .cachedAlready = 1});
    m_coordinator.setPhase(ApplePhotosImportPhase::done);

    struct Row { const char* text; const char* symbol; };
    const Row expected[] = {
        {"2 records could not be written \u2014 see View \u25b8 Logging", "dialog-warning-symbolic"},
        {"3 added \u00b7 1 updated", "image-x-generic-symbolic"},
        {"2 on this computer \u00b7 2 in iCloud (placeholders)", "drive-harddisk-symbolic"},
        {"1 videos", "video-x-generic-symbolic"},
        {"1 shared-album photo left out", "emblem-important-symbolic"},
        {"2 thumbnails lifted from Apple Photos \u00b7 1 already cached \u00b7 0 without a derivative",
         "camera-flash-symbolic"},
        {"Thumbnails are reused from Apple Photos for the whole library \u2014 including iCloud-only photos. A full "
         "original downloads only when you ask for it (edit/copy).",
         ""},
    };
    const std::vector<ApplePhotosResultRow> rows = sheet.resultRows();
    // findChildren matches by object name, so renaming resultRow, resultRowText or resultRowImage
    // in the sheet breaks this test.
    const QList<QWidget*> lines = sheet.findChildren<QWidget*>(QStringLiteral("resultRow"));
    ASSERT_EQ(rows.size(), std::size(expected));
    ASSERT_EQ(lines.size(), qsizetype(std::size(expected))) << "one line per row, never one joined label";
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const QString text = QString::fromUtf8(expected[i].text);
        EXPECT_EQ(rows[i], (ApplePhotosResultRow{QString::fromUtf8(expected[i].symbol), text}));
        // The index must equal the row number, so the rows have to be the first items of their
        // layout, with nothing before or between them.
        EXPECT_EQ(lines[i]->parentWidget()->layout()->indexOf(lines[i]), int(i)) << "top to bottom";
        const auto* label = lines[i]->findChild<QLabel*>(QStringLiteral("resultRowText"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(label->accessibleName(), text);
        const auto* image = lines[i]->findChild<QLabel*>(QStringLiteral("resultRowImage"));
        // True for all rows but the last, the closing note, which has a smaller font, a secondary
        // colour and no image.
        if (i + 1 < std::size(expected)) {
            ASSERT_NE(image, nullptr);
            EXPECT_FALSE(image->pixmap().isNull()) << "the style's picture stands in without the theme's icon";
            EXPECT_DOUBLE_EQ(label->font().pointSizeF(), scaledFontPointSize(TextStyle::callout));
            EXPECT_FALSE(isSecondary(*label));
        } else {
            EXPECT_EQ(image, nullptr) << "the closing note has no image";
            EXPECT_DOUBLE_EQ(label->font().pointSizeF(), scaledFontPointSize(TextStyle::caption));
            EXPECT_TRUE(isSecondary(*label));
        }
    }
}

TEST_F(ApplePhotosImportSheetTest, ThePhaseLineAndTheCountLineAreSecondaryAndTheCountsDigitsShareOneWidth)
{
    ApplePhotosImportSheet sheet(m_coordinator);
    m_coordinator.beginPhase(ApplePhotosImportPhase::importingAssets, 1200);
    m_coordinator.setProcessed(347);
    // Finds a label by its exact text and returns null if none matches, so the two checks below
    // also prove the wording.
    const auto labelWith = [&sheet](const QString& text) -> const QLabel* {
        for (const QLabel* label : sheet.findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        return nullptr;
    };
    const QLabel* phase = labelWith(QStringLiteral("Cataloging photos and videos\u2026"));
    const QLabel* counts = labelWith(QStringLiteral("347 of 1200"));
    ASSERT_NE(phase, nullptr);
    ASSERT_NE(counts, nullptr);
    EXPECT_DOUBLE_EQ(phase->font().pointSizeF(), scaledFontPointSize(TextStyle::callout));
    EXPECT_TRUE(isSecondary(*phase));
    EXPECT_DOUBLE_EQ(counts->font().pointSizeF(), scaledFontPointSize(TextStyle::caption));
    EXPECT_TRUE(isSecondary(*counts));
    const QFontMetricsF metrics(counts->font());
    // Compares 1 to 9 with the width of 0. Equal widths keep the line from shifting sideways while
    // the count runs.
    for (char digit = '1'; digit <= '9'; ++digit)
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), metrics.horizontalAdvance(QLatin1Char('0')))
            << digit;
}

TEST_F(ApplePhotosImportSheetTest, AStartDeferredBehindAnEditorSaveShowsTheSheetOnlyOnceItStarts)
{
    // Declared before the commands object and so destroyed after it: admission is not granted at
    // any time while the commands live.
    QObject admissionHolder;
    ApplePhotosImportCommands commands([] { return static_cast<QWidget*>(nullptr); },
                                       std::make_shared<CloudMaterializeTriggerRegistry>());
    commands.setNewJobAdmission([&admissionHolder](std::shared_ptr<AdmissionCancellationToken>) {
        return waitUntilDestroyed(&admissionHolder);
    });
    bool saving = true;
    commands.setOtherWritersBusy([&saving] { return saving; });

    // The path does not exist, which does not matter: the run waits for admission before it would
    // open anything. Only the folder name is needed, for the title.
    commands.importLibrary("/nonexistent/Held.photoslibrary");
    EXPECT_EQ(commands.coordinator().phase(), ApplePhotosImportPhase::idle);
    EXPECT_EQ(shownSheet(), nullptr) << "nothing shows while the start waits";

    saving = false;
    // The start is noticed by polling, so the event loop must turn until the phase becomes busy.
    ASSERT_TRUE(ovelmere::testing::waitUntil([&] { return isBusy(commands.coordinator().phase()); }));
    ApplePhotosImportSheet* sheet = shownSheet();
    ASSERT_NE(sheet, nullptr) << "the admitted start brings its sheet";
    EXPECT_EQ(sheet->titleText(), QStringLiteral("Importing \u201cHeld.photoslibrary\u201d\u2026"));
    // The window function above returns null, so no parent widget would delete the sheet. It goes
    // here, while the commands and their coordinator still exist.
    delete sheet;
}

}  // namespace
}  // namespace ovelmere
