/*
 * Checks when collected photo labels are handed to the catalogue, in what batches, and what is
 * reported when the catalogue matches too few or fails. The tests add labels to a ledger, drain it
 * into a fake catalogue that records each write, and then look at the writes, the written count
 * and the log. One test sets the time by hand through a clock function; the other passes true to
 * drain, which writes without waiting for either limit.
 */
#include "app/thumbnails/photo/ThumbnailLabelLedger.h"

#include <gtest/gtest.h>

#include "app/thumbnails/photo/FileImportThumbnailProof.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "platform/log/Logger.h"

using namespace ovelmere;

namespace {

// The path and the observation's id both come from the one number, matching the "/p/<id>.jpg"
// photos that the import test gives its proof.
PendingPhotoLabel label(int64_t id)
{
    return {.filePath = "/p/" + std::to_string(id) + ".jpg", .observation = LabelObservation{.imageID = id}};
}

}  // namespace

TEST(ThumbnailLabelLedger, LabelsGoToTheCatalogueAtFiveThousandOrAfterThirtySeconds)
{
    ovelmere::testing::ensureCoreApplication();
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    ThumbnailLabelLedger::Clock::time_point clock{};
    // The ledger asks this function for the time, so advancing the local clock moves the ledger's
    // time without any waiting.
    auto ledger = std::make_shared<ThumbnailLabelLedger>(nullptr, [&clock] { return clock; });

    clock += std::chrono::seconds(40);
    QCoro::waitFor(ThumbnailLabelLedger::drain(ledger, catalogue, false));
    EXPECT_TRUE(catalogue.labelWrites.empty()) << "an empty ledger writes nothing, however old";
    // At 40 s one label is enough, because more than 30 s have passed since the ledger was made.
    ledger->add(label(1));
    QCoro::waitFor(ThumbnailLabelLedger::drain(ledger, catalogue, false));
    ASSERT_EQ(catalogue.labelWrites.size(), 1u) << "the empty drain left the last batch's time alone";

    for (int64_t id = 2; id <= 5000; ++id)
        ledger->add(label(id));
    // The clock now stands at 50 s, only 10 s after the batch written at 40 s.
    clock += std::chrono::seconds(10);
    QCoro::waitFor(ThumbnailLabelLedger::drain(ledger, catalogue, false));
    EXPECT_EQ(catalogue.labelWrites.size(), 1u) << "4,999 labels 10 s after the last batch wait";
    ledger->add(label(5001));
    std::vector<platform::LogLevel> saved;
    {
        platform::ScopedLogCapture capture([&saved](const platform::LogMessage& message) {
            if (message.text.find("photo(s) were saved to the library in") != std::string::npos)
                saved.push_back(message.level);
        });
        QCoro::waitFor(ThumbnailLabelLedger::drain(ledger, catalogue, false));
    }
    EXPECT_EQ(saved, std::vector<platform::LogLevel>{platform::LogLevel::notice}) << "each batch says so at the default level";
    ASSERT_EQ(catalogue.labelWrites.size(), 2u);
    EXPECT_EQ(catalogue.labelWrites[1].size(), 5000u) << "the 5,000th label writes one batch of 5,000";
    // The first batch of 1 and the second of 5,000.
    EXPECT_EQ(ledger->written(), 5001);

    ledger->add(label(5002));
    // The last batch went out at 50 s, so 79 s is still too early and 80 s is exactly due. The
    // limit itself counts as reached.
    clock += std::chrono::seconds(29);
    EXPECT_TRUE(ledger->takeBatchIfDue().empty());
    clock += std::chrono::seconds(1);
    EXPECT_EQ(ledger->takeBatchIfDue().size(), 1u) << "30 s after the last batch";
}

TEST(ThumbnailLabelLedger, AnImportBatchThatIsNotFullyMatchedKeepsTheJobOpen)
{
    ovelmere::testing::ensureCoreApplication();
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    const FileImportPick folder{.itemID = QUuid::createUuid(), .path = "/p", .kind = FileImportPick::Kind::directory};
    std::vector<FileImportThumbnailProof::Photo> photos;
    for (int64_t id = 1; id <= 12; ++id)
        photos.push_back({id, "/p/" + std::to_string(id) + ".jpg"});
    const auto proof = FileImportThumbnailProof::make(photos, {folder}, {}, {});
    auto ledger = std::make_shared<ThumbnailLabelLedger>(proof);
    for (int64_t id = 1; id <= 12; ++id)
        ledger->add(label(id));
    ledger->add(label(99));           // not the import's
    ledger->add({.filePath = "/q"});  // no observation
    // The batch of 12 is reported as only 10 matched and any other batch as fully matched.
    // Together with the two other labels that makes 10 + 2 = 12 written, not the 14 that were
    // added.
    catalogue.labelFill = [](const std::vector<coreapi::ImageMetadata>& labels) {
        return coreapi::LabelFillResult{.ok = true, .matchedCount = static_cast<uint32_t>(labels.size() == 12 ? 10 : labels.size())};
    };
    std::vector<std::string> lines;
    // The capture lasts to the end of the test, so the lines of the second drain are appended to
    // those of the first.
    platform::ScopedLogCapture capture([&](const platform::LogMessage& message) { lines.push_back(message.text); });
    QCoro::waitFor(ThumbnailLabelLedger::drain(ledger, catalogue, true));

    ASSERT_EQ(catalogue.labelWrites.size(), 2u) << "the import's labels first, then the others";
    EXPECT_EQ(catalogue.labelWrites[0].size(), 12u);
    EXPECT_EQ(catalogue.labelWrites[1].size(), 2u);
    EXPECT_TRUE(proof->shortLabelWrite());
    EXPECT_EQ(ledger->written(), 12);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "File Import saved 10 of 12 selected labels. The job remains open."),
              lines.end());

    // The result carries no error text, which is why the message must say that no reason was
    // given.
    catalogue.labelFill = [](const std::vector<coreapi::ImageMetadata>&) { return coreapi::LabelFillResult{.ok = false}; };
    ledger->add(label(7));
    QCoro::waitFor(ThumbnailLabelLedger::drain(ledger, catalogue, true));
    EXPECT_TRUE(lines.back().ends_with("(no reason given). They are read again the next time thumbnails are checked."));
}
