/*
 * Checks the tagging sheet at three levels: keyword suggestion as a plain function, the icons of
 * its pickers, and a complete apply against a real catalogue. The last test is one sequence whose
 * steps lean on each other. The keyword typed first is the chip looked up later, the one assigned
 * beforehand is what the suggestions offer, and the refused apply must leave the sheet fit for the
 * one that succeeds.
 */
#include "app/editor/save/EditorCurationSheet.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/save/EditorSaveCatalogueStep.h"
#include "app/editor/save/tests/EditorCatalogueFixture.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(EditorCurationSheet, SuggestsVocabularyLabelsByPrefixOnceEachInPlainOrder)
{
    // "Sunset" appears under two paths, so the expected single entry shows that duplicates are
    // judged by label, not by path. "Écosse" and "écosse" differ in case and both stay.
    const std::vector<coreapi::KeywordNode> vocabulary = {{"Sunset", "Sunset"}, {"sunrise", "sunrise"}, {"Sunset", "Trips/Sunset"},
                                                          {"Beach", "Beach"},   {"écosse", "écosse"},   {"Écosse", "Trips/Écosse"},
                                                          {"Straße", "Straße"}, {"ÅLAND", "ÅLAND"}};
    struct Case { const char* input; std::vector<std::string> expected; };
    // Order is by character code, not alphabet: "Sunset" precedes "sunrise" because "S" (0x53) is
    // below "s" (0x73), although "r" comes before "s". Input that is blank after trimming suggests
    // nothing, not the whole vocabulary.
    const Case cases[] = {
        {" SUN\t", {"Sunset", "sunrise"}},  // upper case sorts first; the repeated label once
        {"  ",     {}},
        {"\nsun",  {}},                     // newlines are not trimmed
        {"é",      {"Écosse", "écosse"}},   // lower-casing beyond ASCII, both ways
        {"ÉCO",    {"Écosse", "écosse"}},
        {"åla",    {"ÅLAND"}},
        {"STRASS", {}},                     // lower-cased, not folded: ß stays ß
        {"STRAß",  {"Straße"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(EditorCurationSheet::suggestions(c.input, vocabulary), c.expected);
    }
}

// The colour options carry a filled circle in their own colour, "None" none; every flag option a symbol.
TEST(EditorCurationSheet, PickerOptionsShowTheirSymbols)
{
    testing::EditorCatalogue catalogue;  // the sheet reads the vocabulary
    ASSERT_TRUE(catalogue.opened);
    EditorSaveDestinationCoordinator coordinator;
    EditorCurationSheet sheet(coreapi::ImageRecord{}, coordinator);
    // Finds a picker by the name a screen reader would announce, so the test also pins that name.
    // The cast on the null return gives both returns the same type, which the lambda's deduction
    // requires.
    const auto comboNamed = [&sheet](const QString& name) {
        for (QComboBox* box : sheet.findChildren<QComboBox*>())
            if (box->accessibleName() == name)
                return box;
        return static_cast<QComboBox*>(nullptr);
    };
    QComboBox* labels = comboNamed(QStringLiteral("Color label"));
    QComboBox* flags = comboNamed(QStringLiteral("Flag"));
    // Asserted, not expected, because both pointers are dereferenced below.
    ASSERT_TRUE(labels && flags);
    ASSERT_EQ(labels->count(), 6);
    EXPECT_TRUE(labels->itemIcon(0).isNull());  // "None"
    // Which channels of the circle's centre are strong: red, yellow, green, blue, purple.
    struct Case { int index; bool red; bool green; bool blue; };
    // A channel counts as strong above 150 of 255. Yellow at index 2, for example, needs red and
    // green above that and blue at or below it.
    const Case cases[] = {{1, true, false, false}, {2, true, true, false}, {3, false, true, false},
                          {4, false, false, true}, {5, true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(labels->itemText(c.index).toStdString());
        ASSERT_FALSE(labels->itemIcon(c.index).isNull());
        const QImage image = labels->itemIcon(c.index).pixmap(QSize(16, 16)).toImage();
        // The centre is taken from the image's real size, since a high-density screen can return
        // more than 16 by 16 pixels.
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        EXPECT_EQ(centre.red() > 150, c.red);
        EXPECT_EQ(centre.green() > 150, c.green);
        EXPECT_EQ(centre.blue() > 150, c.blue);
    }
    ASSERT_EQ(flags->count(), 3);
    for (int i = 0; i < flags->count(); ++i)
        EXPECT_FALSE(flags->itemIcon(i).isNull()) << flags->itemText(i).toStdString();
}

// A catalogued photo tagged through the sheet: keywords, label and flag written and checked.
TEST(EditorCurationSheet, ApplyWritesKeywordsLabelAndFlagUnderACatalogueMutation)
{
    testing::EditorCatalogue catalogue;
    ASSERT_TRUE(catalogue.opened);
    ScanService& scan = catalogue.scan;
    const std::filesystem::path photo = catalogue.folders.root() / "Saved.jpg";
    testing::writeJpegFixture(photo, 64, 48, nullptr);
    // The photo has to be catalogued first: the sheet tags an existing image record, and its id is
    // used for every read-back below.
    const auto catalogued =
        QCoro::waitFor(catalogueEditorSave(&scan, EditorSaveCatalogueNotices{}, photo.string(), editing::AtomicExportFileWriter::contentProof(photo), true));
    ASSERT_TRUE(catalogued.imageID);
    const coreapi::ImageRecord record = QCoro::waitFor(coreapi::getImagesForIds({*catalogued.imageID})).front();
    QCoro::waitFor(coreapi::assignKeywordForIds({record.id}, {"Sea"}));  // in the vocabulary

    EditorSaveDestinationCoordinator coordinator;
    // Reports no busy writer, so the refusal further down can be put down to the mutation held
    // there.
    coordinator.setWritersBusyCheck([] { return std::optional(false); });
    EditorCurationSheet sheet(record, coordinator, nullptr, 1.25);  // the editor window's text size
    sheet.show();
    auto* input = sheet.findChild<QLineEdit*>();
    input->setFocus();
    // Return in the field adds the keyword and nothing else: Apply, the default button, stays.
    QSignalSpy closed(&sheet, &QDialog::finished);
    input->setText(QStringLiteral("  Beach "));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(sheet.keywords(), std::vector<std::string>{"Beach"});
    EXPECT_TRUE(input->text().isEmpty());
    // Runs the event loop briefly, so that an apply or close queued by the Return key would show
    // up before the next two checks.
    QTest::qWait(50);
    EXPECT_FALSE(sheet.isApplying());
    EXPECT_EQ(closed.count(), 0);
    input->setText(QStringLiteral("Beach"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(sheet.keywords(), std::vector<std::string>{"Beach"});  // no duplicate; the text stays
    EXPECT_EQ(input->text(), QStringLiteral("Beach"));
    sheet.setColorLabel(ColorLabel::red);
    sheet.setFlag(PhotoFlag::pick);

    // Refused while another writer holds the catalogue: nothing written, the sheet stays usable.
    const auto other = coordinator.beginExternalCatalogueMutation();
    QSignalSpy failed(&sheet, &EditorCurationSheet::applyFailed);
    sheet.apply();
    // Checked without waiting: the refusal must be signalled before apply() returns.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("The catalog is being updated by another operation. Wait for it to "
                                                      "finish, then choose Apply again."));
    EXPECT_FALSE(sheet.isApplying());
    EXPECT_TRUE(input->isEnabled());
    if (auto* alert = sheet.findChild<QMessageBox*>())
        alert->done(QMessageBox::Ok);
    // Must be given back before the second apply, which would otherwise be refused as well.
    coordinator.endExternalCatalogueMutation(*other);

    // While applying every control of the panel is disabled, the suggestion and chip buttons too.
    input->setText(QStringLiteral("se"));
    const auto buttonNamed = [&sheet](const QString& name) {
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            if (button->accessibleName() == name)
                return button;
        return static_cast<QPushButton*>(nullptr);
    };
    // Suggestions may arrive after the text is set, hence the polling. "se" matches "Sea", which
    // was assigned to the photo at the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return buttonNamed(QStringLiteral("Add keyword Sea")) != nullptr; }, 30000));
    ASSERT_NE(buttonNamed(QStringLiteral("Remove keyword Beach")), nullptr);
    // A chip is the keyword's text beside its own small remove button; the title is a headline.
    QLabel* chipText = buttonNamed(QStringLiteral("Remove keyword Beach"))->parentWidget()->findChild<QLabel*>();
    ASSERT_NE(chipText, nullptr);
    EXPECT_EQ(chipText->text(), QStringLiteral("Beach"));
    EXPECT_EQ(buttonNamed(QStringLiteral("Remove keyword Beach"))->text(), QStringLiteral("✕"));
    QLabel* title = nullptr;
    for (QLabel* label : sheet.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Tag the Saved Photo"))
            title = label;
    ASSERT_NE(title, nullptr);
    // 1.25 is the scale passed to the sheet's constructor, so this fails if the title ignores the
    // editor window's text size.
    EXPECT_DOUBLE_EQ(title->font().pointSizeF(), scaledFontPointSize(TextStyle::headline, 1.25));
    EXPECT_TRUE(title->font().bold());
    // Plain text keeps a keyword such as "<b>" from being rendered as markup.
    EXPECT_EQ(chipText->textFormat(), Qt::PlainText);
    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.apply();
    // The apply must still be running when the call returns. The controls are inspected before the
    // event loop turns again, so it cannot finish in between.
    ASSERT_TRUE(sheet.isApplying());
    for (QWidget* control : sheet.findChildren<QWidget*>()) {
        const bool interactive =
            qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control);
        // The alert is a child of the sheet but a window of its own, so comparing windows leaves
        // its buttons out.
        if (interactive && control->window() == &sheet) {  // not the closed alert's buttons
            EXPECT_FALSE(control->isEnabled()) << control->accessibleName().toStdString();
        }
    }
    // The count is tested first because wait() only notices signals emitted after it starts; a
    // finish that had already happened would time out.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
    EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Accepted));
    // Results are read back from the catalogue rather than from the sheet, which would only repeat
    // what was entered. Any row may match, since "Sea" was assigned to the same photo.
    const auto rows = QCoro::waitFor(coreapi::keywordsForImage(record.id));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const coreapi::KeywordRow& row) { return row.label == "Beach"; }));
    const coreapi::ImageRecord tagged = QCoro::waitFor(coreapi::getImagesForIds({record.id})).front();
    EXPECT_EQ(tagged.flag, std::optional<std::string>("pick"));
    EXPECT_EQ(tagged.colorLabel, std::optional<std::string>("red"));
    // A new mutation can begin only if the sheet released its own on finishing.
    EXPECT_TRUE(coordinator.beginExternalCatalogueMutation().has_value());  // given back
}

}  // namespace
}  // namespace ovelmere
