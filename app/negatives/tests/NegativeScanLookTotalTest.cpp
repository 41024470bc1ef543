/*
 * Covers how a running total of looked-at scans survives between runs: first its round trip
 * through the preferences, then the choice of the total a new run starts from. Both tests are
 * tables over plain values, so equality of the whole struct decides, the optional job fields
 * included.
 */
#include "app/negatives/NegativeScanLookTotal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using negatives::NegativeScanLookTotal;

TEST(NegativeScanLookTotal, LoadsOnlyWellFormedTotals)
{
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    const NegativeScanLookTotal total{"inc", "file", "job-1", 4, 10, 2};
    total.save(preferences);
    EXPECT_EQ(NegativeScanLookTotal::load(preferences), total);

    struct Case { const char* name; nlohmann::json stored; std::optional<NegativeScanLookTotal> loaded; };
    // A bad count or an absent required key discards the whole total, whereas a jobID of the wrong
    // type costs just the jobID and leaves the rest loaded.
    const Case cases[] = {
        {"negative detected", {{"incarnation", "i"}, {"fileIdentity", "f"}, {"complete", 1}, {"detected", -1}}, std::nullopt},
        {"missing key", {{"incarnation", "i"}, {"complete", 1}, {"detected", 1}}, std::nullopt},
        {"job not text", {{"incarnation", "i"}, {"fileIdentity", "f"}, {"complete", 1}, {"detected", 0}, {"jobID", 5}},
         NegativeScanLookTotal{"i", "f", std::nullopt, std::nullopt, 1, 0}},
        {"not a dictionary", nlohmann::json::array(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes raw JSON under the key instead of calling save, which could not produce these
        // malformed shapes; each row replaces the one before.
        preferences.set(NegativeScanLookTotal::kPreferenceKey, c.stored);
        EXPECT_EQ(NegativeScanLookTotal::load(preferences), c.loaded);
    }
}

TEST(NegativeScanLookTotal, StartingTotalByMode)
{
    using Mode = NegativeScanLookTotal::Mode;
    const NegativeScanLookTotal untagged{"inc", "file", std::nullopt, std::nullopt, 7, 3};
    const NegativeScanLookTotal tagged{"inc", "file", "job", 2, 7, 3};
    const NegativeScanLookTotal jobOnly{"inc", "file", "job", std::nullopt, 7, 3};
    // Differs from untagged in its incarnation alone, which is enough to make it unusable for a
    // run on "inc".
    const NegativeScanLookTotal elsewhere{"old", "file", std::nullopt, std::nullopt, 7, 3};
    const NegativeScanLookTotal fresh{"inc", "file", std::nullopt, std::nullopt, 0, 0};
    const NegativeScanLookTotal ticketFresh{"inc", "file", "job", 2, 0, 0};
    const NegativeScanLookTotal ticketKept{"inc", "file", "job", 2, 7, 3};
    struct Case { const char* name; std::optional<NegativeScanLookTotal> stored; Mode mode; std::optional<NegativeScanLookTotal> answer; };
    // In ticket mode an untagged 7 and 3 is kept and gains job and generation 2. A total that
    // names the job but has no generation does not match, so it restarts at 0 and 0 under the
    // ticket's tags.
    const Case cases[] = {
        {"none", untagged, Mode::none, std::nullopt},
        {"continue", untagged, Mode::continueLook, untagged},
        {"continue, other catalogue", elsewhere, Mode::continueLook, std::nullopt},
        {"fresh keeps", untagged, Mode::fresh, untagged},
        {"fresh after a restore", elsewhere, Mode::fresh, fresh},
        {"ticket adopts an untagged total", untagged, Mode::ticket, ticketKept},
        {"ticket of the same job and generation", tagged, Mode::ticket, ticketKept},
        {"ticket, job without generation", jobOnly, Mode::ticket, ticketFresh},
        {"ticket, nothing stored", std::nullopt, Mode::ticket, ticketFresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The current catalogue, job and generation are the same for all rows; just the stored
        // total and the mode vary.
        EXPECT_EQ(NegativeScanLookTotal::starting(c.stored, c.mode, "inc", "file", "job", 2), c.answer);
    }
}
