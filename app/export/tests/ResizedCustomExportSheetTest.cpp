/*
 * Checks the choices of the resized export sheet first as plain calculations and then through the
 * live widget. The static helpers turn selection, text and choices into a format, an edge, a spec
 * and a size estimate, and need no window. The widget tests create the application first, register
 * defaults in preferences kept in a temporary folder, and only then build the sheet, since it
 * starts from the stored values. They find buttons and labels by their visible text, so a changed
 * wording has to be changed here too.
 */
#include "app/export/ResizedCustomExportSheet.h"

#include <limits>

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/settings/PreferenceDefaults.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Sheet = ResizedCustomExportSheet;

namespace {

// Without dimensions the record stands for a photo of unknown size, for which the estimate has to
// assume a pixel count.
coreapi::ImageRecord photo(const std::string& path, std::optional<uint32_t> width = std::nullopt,
                           std::optional<uint32_t> height = std::nullopt)
{
    coreapi::ImageRecord record;
    record.filePath = path;
    record.pixelWidth = width;
    record.pixelHeight = height;
    return record;
}

}  // namespace

TEST(ResizedCustomExportSheet, DerivedValuesAndTheSpec)
{
    EXPECT_TRUE(Sheet::allSelectedAreRAW({photo("/a.CR2"), photo("/b.dng")}));
    EXPECT_FALSE(Sheet::allSelectedAreRAW({photo("/a.CR2"), photo("/b.jpg")}));
    // An empty selection does not count as all RAW, although "all of none" would be true in plain
    // logic.
    EXPECT_FALSE(Sheet::allSelectedAreRAW({}));
    // DNG is kept only when the second argument allows it, and an unknown stored format such as
    // "webp" falls back to JPEG.
    EXPECT_EQ(Sheet::effectiveFormat("dng", false), ResizedExportFormat::jpeg);
    EXPECT_EQ(Sheet::effectiveFormat("dng", true), ResizedExportFormat::dng);
    EXPECT_EQ(Sheet::effectiveFormat("webp", true), ResizedExportFormat::jpeg);
    struct Case {
        const char* text;
        std::optional<int64_t> edge;
    };
    // Outer spaces and a plus sign are accepted, 16 is in range and 15 is not, and 30001 is too
    // large. The twenty-digit text exceeds int64_t and has to give no value instead of a wrapped
    // one.
    for (const Case& c : {Case{" 2000 ", 2000}, Case{"+16", 16}, Case{"15", std::nullopt}, Case{"30001", std::nullopt},
                          Case{"12px", std::nullopt}, Case{"", std::nullopt}, Case{"99999999999999999999", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Sheet::parsedLongEdge(QString::fromUtf8(c.text)), c.edge);
    }
    Sheet::Choices choices;
    choices.quality = 80;
    choices.stripAllMetadata = true;
    ResizedExportSpec spec = Sheet::exportSpec(choices, ResizedExportFormat::jpeg, 1200);
    EXPECT_EQ(spec.targetLongEdge, 1200);
    EXPECT_EQ(spec.derivativeSuffix, "1200");
    EXPECT_DOUBLE_EQ(spec.quality, 0.8);
    EXPECT_TRUE(spec.stripGPS) << "removing all metadata removes the location too";
    // The same choices with DNG: the edge of 1200 is ignored, the suffix becomes "original" and no
    // sRGB conversion is asked for.
    spec = Sheet::exportSpec(choices, ResizedExportFormat::dng, 1200);
    EXPECT_EQ(spec.targetLongEdge, std::nullopt);
    EXPECT_EQ(spec.derivativeSuffix, "original");
    EXPECT_FALSE(spec.convertToSRGB);
}

TEST(ResizedCustomExportSheet, EstimatesTheOutputSize)
{
    Sheet::Choices choices;  // quality 100: 1.2 bytes a pixel for JPEG
    // 4000 x 3000 with a long edge of 2000 becomes 2000 x 1500, so 3000000 pixels at 1.2 bytes
    // give 3600000 bytes.
    EXPECT_EQ(Sheet::estimatedOutputBytes({photo("/a.jpg", 4000, 3000)}, choices, ResizedExportFormat::jpeg, 2000),
              static_cast<int64_t>(2000.0 * 1500 * 1.2));
    // A photo of unknown size counts as 24 million pixels; at 2.1 bytes a pixel for TIFF that
    // gives 50400000 bytes.
    EXPECT_EQ(Sheet::estimatedOutputBytes({photo("/a.jpg")}, choices, ResizedExportFormat::tiff, std::nullopt),
              static_cast<int64_t>(24'000'000.0 * 2.1));
    EXPECT_EQ(Sheet::estimatedOutputBytes({}, choices, ResizedExportFormat::dng, std::nullopt), 0);
    // An estimate at the limit of int64_t is left out of the line, and only the photo count
    // remains.
    EXPECT_EQ(Sheet::summaryLine(3, std::numeric_limits<int64_t>::max()), QStringLiteral("3 photos"));
    // A default-constructed QLocale is the current default, kept to be restored below. The decimal
    // sign in the expected texts depends on the locale. The checks in between are EXPECT, so a
    // failure does not skip the restoring.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Sheet::summaryLine(1, 7'200'000), QStringLiteral("1 photo → ~7.2 MB estimated"));
    EXPECT_EQ(Sheet::summaryLine(3, 24'000'000), QStringLiteral("3 photos → ~24 MB estimated"));
    QLocale::setDefault(before);
}

TEST(ResizedCustomExportSheet, ExportHandsTheStoredChoicesToTheOpener)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    preferences.registerDefaults(registeredPreferenceDefaultsObject());
    // Stored before the sheet is built, so the spec handed over at the end shows that these values
    // were read.
    preferences.setInteger("resizedCustomLongEdge", 1500);
    preferences.setString("resizedCustomFormat", "tiff");
    std::optional<ResizedExportSpec> handed;
    Sheet sheet({photo("/a.jpg", 100, 100)}, preferences, [&](const ResizedExportSpec& spec) { handed = spec; });
    QPushButton* exportButton = nullptr;
    // The button's text carries the photo count, so finding it also checks the singular wording.
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Export 1 photo"))
            exportButton = button;
    ASSERT_NE(exportButton, nullptr);
    ASSERT_TRUE(exportButton->isEnabled());
    exportButton->click();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->format, ResizedExportFormat::tiff);
    EXPECT_EQ(handed->targetLongEdge, 1500);
    EXPECT_FALSE(handed->convertToSRGB);
}

// Full resolution drops the pixel field's whole row for its caption, and only JPEG shows the
// quality row; the sheet keeps one size whatever is shown.
TEST(ResizedCustomExportSheet, RowsAFormatOrSizeDoesNotUseAreHidden)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    preferences.registerDefaults(registeredPreferenceDefaultsObject());
    // The RAW source makes DNG a possible choice for the steps below.
    Sheet sheet({photo("/a.CR2", 6000, 4000)}, preferences, [](const ResizedExportSpec&) {});
    // isVisible() is false for every child of a window that is not shown, so the checks need the
    // sheet on screen.
    sheet.show();
    const auto shown = [&](const QString& text) {
        for (QLabel* label : sheet.findChildren<QLabel*>())
            if (label->text() == text)
                return label->isVisible();
        // A label that is not found is a failure of its own. Otherwise a renamed label would let
        // the EXPECT_FALSE checks pass unnoticed.
        ADD_FAILURE() << text.toStdString();
        return false;
    };
    const auto choose = [&](const QString& text) {
        for (QRadioButton* button : sheet.findChildren<QRadioButton*>())
            if (button->text() == text)
                button->click();
    };
    const QSize size = sheet.size();
    EXPECT_GE(size.width(), 500);
    EXPECT_GE(size.height(), 486);
    EXPECT_TRUE(shown(QStringLiteral("px")));
    EXPECT_TRUE(shown(QStringLiteral("Quality")));
    choose(QStringLiteral("Original size"));
    EXPECT_FALSE(shown(QStringLiteral("px")));
    choose(QStringLiteral("TIFF"));
    EXPECT_FALSE(shown(QStringLiteral("Quality")));
    choose(QStringLiteral("DNG"));
    EXPECT_FALSE(shown(QStringLiteral("px")));
    EXPECT_FALSE(shown(QStringLiteral("Quality")));
    EXPECT_EQ(sheet.size(), size);
    // Going back to JPEG and a long edge shows that hidden rows return.
    choose(QStringLiteral("JPEG"));
    choose(QStringLiteral("Long edge"));
    EXPECT_TRUE(shown(QStringLiteral("px")));
    EXPECT_TRUE(shown(QStringLiteral("Quality")));
    // findChildren also returns nested widgets, so each position is mapped to the sheet's own
    // coordinates before it is compared with the height.
    for (QWidget* widget : sheet.findChildren<QWidget*>()) {
        if (widget->isVisible()) {
            EXPECT_LE(widget->mapTo(&sheet, widget->rect().bottomRight()).y(), sheet.height()) << "nothing is cut off";
        }
    }
}
