/*
 * Checks how a page of observations is settled when the catalogue refuses, answers out of order or
 * answers by disposition. The fake's `settle` function plays the core, and the sizes of the slices
 * it receives show how a failed call is split. The totals then show what was restored and what
 * stays pending.
 */
#include "app/thumbnails/returning/ReturningPhotoSettlement.h"

#include <gtest/gtest.h>

#include "app/thumbnails/testing/FakeThumbnailServices.h"

using namespace ovelmere;
using Disposition = coreapi::ScanReturnDisposition;

namespace {

// Tickets rise from 1, the order in which answers must come back. The root in the source key is
// what a restored image id is mapped to.
std::vector<coreapi::ObservedScanReturn> observations(int count)
{
    std::vector<coreapi::ObservedScanReturn> made;
    for (int index = 1; index <= count; ++index)
        made.push_back({.ticket = index, .sourceKey = "[\"/media/ann/Disk\",\"x\"]",
                        .filePath = "/media/ann/Disk/" + std::to_string(index) + ".jpg"});
    return made;
}

}  // namespace

TEST(ReturningPhotoSettlement, ARefusedCallIsHalvedUntilTheOnePhotoItRefusesStaysPending)
{
    ovelmere::testing::ensureCoreApplication();
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    std::vector<size_t> calls;
    catalogue.settle = [&calls](const std::vector<coreapi::ObservedScanReturn>& slice) {
        calls.push_back(slice.size());
        coreapi::PendingReturnResult answer;
        for (const auto& observation : slice) {
            // One bad ticket spoils the whole slice: the outcomes gathered before it are thrown
            // away and an error is returned instead.
            if (observation.ticket == 6)
                return coreapi::PendingReturnResult{.errorMessage = "refused"};
            answer.outcomes.push_back({.ticket = observation.ticket, .disposition = Disposition::restored,
                                       .imageId = observation.ticket * 10});
        }
        return answer;
    };
    const std::optional<ReturnSettlement> settled =
        QCoro::waitFor(settleReturningPhotos(catalogue, observations(8), "incarnation:file"));
    ASSERT_TRUE(settled);
    // The slices are 1-8 (refused), 1-4, 5-8 (refused), 5-6 (refused), 5, 6 (refused alone, so
    // kept pending) and 7-8. The first half is finished before the second is begun.
    EXPECT_EQ(calls, (std::vector<size_t>{8, 4, 4, 2, 1, 1, 2}));
    EXPECT_EQ(settled->keptCount, 1u);
    EXPECT_TRUE(settled->needsWholeLibraryCheck);
    EXPECT_EQ(settled->restored.size(), 7u);
    // Ticket 1 was answered with image id 10, and the value is the root taken from its source key.
    EXPECT_EQ(settled->restored.at(10), "/media/ann/Disk");
}

TEST(ReturningPhotoSettlement, OutcomesAreAppliedByDispositionAndOutOfOrderAnswersAreNotTrusted)
{
    ovelmere::testing::ensureCoreApplication();
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    std::vector<coreapi::ObservedScanReturn> page = observations(4);
    page[2].label = coreapi::ImageMetadata{};
    catalogue.settle = [](const std::vector<coreapi::ObservedScanReturn>& slice) {
        coreapi::PendingReturnResult answer;
        // Indexed by ticket - 1, so tickets 1 to 4 get these dispositions in turn.
        const Disposition dispositions[] = {Disposition::restaged, Disposition::readPending, Disposition::alreadyPresent,
                                            Disposition::restored};
        for (const auto& observation : slice)
            answer.outcomes.push_back({.ticket = observation.ticket,
                                       .disposition = dispositions[observation.ticket - 1]});  // no image id
        return answer;
    };
    const auto settled = QCoro::waitFor(settleReturningPhotos(catalogue, page, "k"));
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->handled.size(), 1u);
    // Ticket 3, already present, is the one photo of the four that is not kept.
    EXPECT_EQ(settled->keptCount, 3u) << "restaged, pending and a restored photo without an id stay";
    EXPECT_TRUE(settled->needsWholeLibraryCheck);
    EXPECT_TRUE(settled->restored.empty());

    std::vector<size_t> calls;
    catalogue.settle = [&calls](const std::vector<coreapi::ObservedScanReturn>& slice) {
        calls.push_back(slice.size());
        coreapi::PendingReturnResult answer;
        // Walks the slice backwards, so a slice of two answers 2, 1 and is refused. A slice of one
        // has no order to break, and its answer is accepted.
        for (auto it = slice.rbegin(); it != slice.rend(); ++it)
            answer.outcomes.push_back({.ticket = it->ticket, .disposition = Disposition::readPending});
        return answer;
    };
    const auto reversed = QCoro::waitFor(settleReturningPhotos(catalogue, observations(2), "k"));
    EXPECT_EQ(calls, (std::vector<size_t>{2, 1, 1})) << "tickets out of order are a failed call";
    // Both photos are kept because their single calls were accepted as pending, not because those
    // calls failed.
    EXPECT_EQ(reversed->keptCount, 2u);
    EXPECT_FALSE(QCoro::waitFor(settleReturningPhotos(catalogue, observations(2), "k", [] { return true; })));
}
