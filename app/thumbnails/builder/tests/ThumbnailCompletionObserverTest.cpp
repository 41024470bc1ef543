/*
 * Checks two decisions on plain values, with no event loop and no catalogue: what settleObserver
 * leaves of an observer after a clean finish, and when mustReadWholeLibrary asks for a full read.
 * The first test runs a table of inputs and expected results. The second compares a LibraryReading
 * with nothing loaded against one that covers the whole catalogue.
 */
#include "app/thumbnails/builder/ThumbnailCompletionObserver.h"

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

// The table varies only whether a ticket is present, so both notices are swallowed.
class NullTicket : public ThumbnailCompletionTicket {
public:
    void thumbnailsStopped(const std::string&) override {}
    void passUnsettled(const std::optional<std::string>&, bool) override {}
};

}  // namespace

TEST(ThumbnailCompletionObserver, ACleanFinishKeepsDropsOrUnverifiesEachObserver)
{
    // The word dropped stands for an empty optional; the two kept results differ in the verified
    // flag of the observer that comes back.
    enum class Result { keptVerified, keptUnverified, dropped };
    struct Case {
        const char* name;
        bool verified, requiresVerifiedPass, ticket, scanReturnFailure, catalogueRun, fileFailure;
        Result result;
    };
    // Rows three to five start alike, verified, needing a verified pass and with a failed file. In
    // a catalogue run the observer is dropped without a ticket and kept unverified with one;
    // outside a catalogue run it stays verified.
    const Case cases[] = {
        {"plain", true, false, false, false, true, true, Result::keptVerified},
        {"needs verification, clean run", true, true, false, false, true, false, Result::keptVerified},
        {"needs verification, a file failed, no ticket", true, true, false, false, true, true, Result::dropped},
        {"needs verification, a file failed, ticket", true, true, true, false, true, true, Result::keptUnverified},
        {"needs verification, a file failed, import run", true, true, false, false, false, true, Result::keptVerified},
        {"unverified without ticket", false, false, false, false, true, false, Result::dropped},
        {"unverified with ticket", false, false, true, false, true, false, Result::keptUnverified},
        {"scan returns failed: handed on unchanged", false, true, false, true, true, true, Result::keptUnverified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThumbnailCompletionObserver observer{.action = [] {}, .requiresVerifiedPass = c.requiresVerifiedPass,
                                             .ticket = c.ticket ? std::make_shared<NullTicket>() : nullptr,
                                             .verified = c.verified};
        // The other rows leave this unset, so the comparison below also shows that settling adds
        // no failure text of its own.
        if (c.scanReturnFailure)
            observer.scanReturnFailure = "The saved scan's library could not be confirmed.";
        const auto settled = settleObserver(observer, c.catalogueRun, c.fileFailure);
        // A fatal check, because it ends the test at the first wrong row.
        ASSERT_EQ(settled.has_value(), c.result != Result::dropped);
        if (settled) {
            EXPECT_EQ(settled->verified, c.result == Result::keptVerified);
            EXPECT_EQ(settled->scanReturnFailure, observer.scanReturnFailure);
        }
    }
}

TEST(ThumbnailCompletionObserver, AWholeLibraryReadIsNeededOncePerPassUnlessAVerifiedPassAsksAgain)
{
    const ThumbnailCompletionObserver verifiedWait{.requiresVerifiedPass = true};
    LibraryReading reading;
    EXPECT_FALSE(mustReadWholeLibrary({}, false, false, reading)) << "ids alone";
    EXPECT_TRUE(mustReadWholeLibrary({}, true, false, reading)) << "a whole-catalogue request";
    reading = {.wholeLibraryLoaded = true, .verificationCovered = true, .coversWholeCatalogue = true};
    EXPECT_FALSE(mustReadWholeLibrary({}, true, true, reading)) << "read once in this pass";
    // Looked at after the call: being asked again must leave the coverage standing.
    EXPECT_TRUE(reading.coversWholeCatalogue);

    // Needs its own empty reading, since the one above already counts as covered.
    LibraryReading fresh;
    EXPECT_TRUE(mustReadWholeLibrary({verifiedWait}, false, false, fresh))
        << "a verified pass needs the library even for a partial request";
    EXPECT_FALSE(mustReadWholeLibrary({verifiedWait}, false, true, reading)) << "covered by this pass's read";
}
