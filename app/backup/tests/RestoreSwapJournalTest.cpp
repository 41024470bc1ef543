#include "app/backup/RestoreSwapJournal.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

using namespace RestoreSwapJournal;
using K = Verdict::Kind;

Marker sample(int64_t step = 3)
{
    return {.version = 2, .startedAt = "2026-01-31T09:05:00Z", .step = step, .shelf = "/s/Ovelmere-PreRestore-x",
            .staging = "/s/Ovelmere-RestoreStaging", .appData = "/s/Ovelmere", .preferencesPlist = "/c/preferences.json"};
}

TEST(RestoreSwapMarker, TextRoundTripsAndToleratesCarriageReturnsAtLineEnds)
{
    const Marker marker = sample();
    struct Case { const char* lineEnd; bool parses; };
    const Case cases[] = {
        {"\n", true},
        {"\r\n", true},
        {"\r\r\n", true},
        {"\r\r\r\n", false},  // a third CR stays in the value, so "version" is no number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.lineEnd)));
        std::string text;
        for (char ch : marker.text())
            text += ch == '\n' ? std::string(c.lineEnd) : std::string(1, ch);
        EXPECT_EQ(Marker::parse(text), c.parses ? std::optional(marker) : std::nullopt);
    }
}

TEST(RestoreSwapMarker, LaterKeysWinValuesKeepEqualsSignsAndMissingKeysFail)
{
    const std::string text = sample().text() + "startedAt=later=still\n";
    EXPECT_EQ(Marker::parse(text)->startedAt, "later=still");
    std::string missing = sample().text();
    missing.erase(missing.find("preferencesPlist="));
    EXPECT_EQ(Marker::parse(missing), std::nullopt);
    std::string badStep = sample().text();
    badStep.replace(badStep.find("step=3"), 6, "step=x");
    EXPECT_EQ(Marker::parse(badStep), std::nullopt);
    EXPECT_TRUE(pathBreaksMarkerLine("/a\nb"));
    EXPECT_FALSE(pathBreaksMarkerLine("/a b'\""));
}

TEST(RestoreSwapVerdict, FollowsTheRulesInOrder)
{
    struct Case {
        const char* name;
        Marker marker;
        ContainerProbe probe;
        Verdict verdict;
    };
    const ContainerProbe live{.liveAppDataExists = true, .liveCatalogueExists = true, .livePlistExists = true};
    ContainerProbe notStarted = live;
    notStarted.stagingHoldsAppData = true;
    notStarted.stagingHoldsPreferences = true;
    ContainerProbe recreated = notStarted;
    recreated.shelfHoldsAppData = true;
    ContainerProbe afterStep4 = live;
    afterStep4.shelfHoldsAppData = true;
    afterStep4.stagingHoldsPreferences = true;
    ContainerProbe afterStep5 = live;
    afterStep5.shelfHoldsAppData = true;
    const Case cases[] = {
        {"live catalogue missing", sample(), {.liveAppDataExists = true}, {K::halfSwapped, HalfSwapStage::liveSetAside}},
        {"recreated empty catalogue", sample(), recreated, {K::halfSwapped, HalfSwapStage::liveSetAside}},
        {"staging untouched", sample(0), notStarted, {K::didNotStart}},
        {"finished", sample(5), afterStep5, {K::completed}},
        {"version 1 never completes", {.version = 1, .step = 5}, afterStep5,
         {K::halfSwapped, HalfSwapStage::backupInstalledPartially}},
        {"preferences not installed", sample(4), afterStep4, {K::halfSwapped, HalfSwapStage::backupInstalledPartially}},
        {"fallback marker, live data", fallbackMarker(), live, {K::didNotStart}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdict(c.marker, c.probe), c.verdict);
    }
    EXPECT_EQ(Verdict({K::halfSwapped, HalfSwapStage::liveSetAside}).description(),
              "halfSwapped(Ovelmere.RestoreSwapJournal.HalfSwapStage.liveSetAside)");
}

}  // namespace
}  // namespace ovelmere
