#include "app/editor/save/EditorCurationSheet.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app/editor/save/EditorSaveCatalogueStep.h"
#include "app/editor/save/tests/EditorCatalogueFixture.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(EditorCurationSheet, SuggestsVocabularyLabelsByPrefixOnceEachInPlainOrder)
{
    const std::vector<coreapi::KeywordNode> vocabulary = {{"Sunset", "Sunset"}, {"sunrise", "sunrise"}, {"Sunset", "Trips/Sunset"},
                                                          {"Beach", "Beach"}};
    EXPECT_EQ(EditorCurationSheet::suggestions(" SUN\t", vocabulary), (std::vector<std::string>{"Sunset", "sunrise"}));
    EXPECT_TRUE(EditorCurationSheet::suggestions("  ", vocabulary).empty());
}
// A catalogued photo tagged through the sheet: keywords, label and flag written and checked.
TEST(EditorCurationSheet, ApplyWritesKeywordsLabelAndFlagUnderACatalogueMutation)
{
    testing::EditorCatalogue catalogue;
    ASSERT_TRUE(catalogue.opened);
    ScanService& scan = catalogue.scan;
    const std::filesystem::path photo = catalogue.folders.root() / "Saved.jpg";
    testing::writeJpegFixture(photo, 64, 48, nullptr);
    const auto catalogued =
        QCoro::waitFor(catalogueEditorSave(&scan, EditorSaveCatalogueNotices{}, photo.string(), editing::AtomicExportFileWriter::contentProof(photo), true));
    ASSERT_TRUE(catalogued.imageID);
    const coreapi::ImageRecord record = QCoro::waitFor(coreapi::getImagesForIds({*catalogued.imageID})).front();

    EditorSaveDestinationCoordinator coordinator;
    coordinator.setWritersBusyCheck([] { return std::optional(false); });
    EditorCurationSheet sheet(record, coordinator);
    sheet.show();
    auto* input = sheet.findChild<QLineEdit*>();
    input->setFocus();
    // Return in the field adds the keyword and nothing else: Apply, the default button, stays.
    QSignalSpy closed(&sheet, &QDialog::finished);
    input->setText(QStringLiteral("  Beach "));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(sheet.keywords(), std::vector<std::string>{"Beach"});
    EXPECT_TRUE(input->text().isEmpty());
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
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("The catalog is being updated by another operation. Wait for it to "
                                                      "finish, then choose Apply again."));
    EXPECT_FALSE(sheet.isApplying());
    coordinator.endExternalCatalogueMutation(*other);

    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.apply();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished[0][0].toInt(), int(QDialog::Accepted));
    const auto rows = QCoro::waitFor(coreapi::keywordsForImage(record.id));
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const coreapi::KeywordRow& row) { return row.label == "Beach"; }));
    const coreapi::ImageRecord tagged = QCoro::waitFor(coreapi::getImagesForIds({record.id})).front();
    EXPECT_EQ(tagged.flag, std::optional<std::string>("pick"));
    EXPECT_EQ(tagged.colorLabel, std::optional<std::string>("red"));
    EXPECT_TRUE(coordinator.beginExternalCatalogueMutation().has_value());  // given back
}

}  // namespace
}  // namespace ovelmere
