/*
 * Pins the wording and presence of the alerts that follow an import chosen from the menu.
 * importRefusalAlert covers an import that was refused, and menuOutcomeAlert covers one that was
 * taken on, wholly or in part. Both return an empty optional when there is nothing to tell.
 */
#include "app/fileimport/MenuImportReport.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

using Refusal = UnfinishedJobs::MenuRefusal;

// Numbering starts at 0, so paths(34) ends with "/photos/33".
std::vector<std::string> paths(size_t count)
{
    std::vector<std::string> made;
    for (size_t i = 0; i < count; ++i)
        made.push_back("/photos/" + std::to_string(i));
    return made;
}

TEST(MenuImportReport, ARefusalNamesTheImportAndListsTheItemsThatCouldNotBeOpened)
{
    // Quitting wins even though two items could not be opened.
    EXPECT_EQ(importRefusalAlert(Refusal::quitting, paths(2)), std::nullopt) << "no alert while quitting";

    const std::optional<ImportAlert> busy = importRefusalAlert(Refusal::anotherImport, {});
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->title, "Nothing was imported");
    EXPECT_EQ(busy->informativeText, UnfinishedJobs::refusalMessage(Refusal::anotherImport));
    EXPECT_EQ(busy->button, "OK");
    // An empty list of unopened items leaves the details out altogether rather than giving a
    // heading with a count of 0.
    EXPECT_EQ(busy->detailsText, std::nullopt);

    const std::optional<ImportAlert> unsure = importRefusalAlert(Refusal::uncertain, paths(34));
    ASSERT_TRUE(unsure);
    EXPECT_EQ(unsure->title, "The import has not started");
    ASSERT_TRUE(unsure->detailsText);
    // The heading counts all 34 items, but the list stops after 32, /photos/0 to /photos/31, and
    // the last line accounts for the other 2.
    EXPECT_TRUE(unsure->detailsText->starts_with("Chosen items Ovelmere could not open (34)\n/photos/0\n"));
    EXPECT_TRUE(unsure->detailsText->ends_with("\n/photos/31\n2 more.")) << *unsure->detailsText;
}

TEST(MenuImportReport, TheOutcomeSaysWhatTheImportCouldNotDoNow)
{
    struct Case {
        const char* name;
        UnfinishedJobs::MenuImportOutcome outcome;
        std::optional<std::string> title;
        std::optional<std::string> details;
    };
    // Items taken over by an unfinished import raise an alert only when nothing else was imported:
    // reselected = 2 alone has a title, the same beside a result has none.
    const std::vector<Case> cases = {
        {"imported", {.result = ImportResult{}}, std::nullopt, std::nullopt},
        {"waiting", {.waitsForOtherWork = true}, "The import is waiting", std::nullopt},
        {"not taken",
         {.result = ImportResult{}, .notReselected = {"/card/DCIM"}},
         "Some chosen items belong to an unfinished import that could not take them just now. Choose them again with "
         "File > Import.",
         "Not taken by the unfinished import (1)\n/card/DCIM"},
        {"taken over only", {.reselected = 2}, "Already part of an unfinished import", std::nullopt},
        {"taken over beside an import", {.result = ImportResult{}, .reselected = 2}, std::nullopt, std::nullopt},
        {"unopened beside an import",
         {.result = ImportResult{}, .notCaptured = {"/gone"}},
         "Some chosen items could not be opened, so they were not imported",
         "Chosen items Ovelmere could not open (1)\n/gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ImportAlert> alert = menuOutcomeAlert(c.outcome);
        // Presence is compared first, so past the `continue` both optionals hold a value and may
        // be dereferenced.
        ASSERT_EQ(alert.has_value(), c.title.has_value());
        if (!alert)
            continue;
        EXPECT_EQ(alert->title, *c.title);
        EXPECT_EQ(alert->detailsText, c.details);
    }
}

}  // namespace
}  // namespace ovelmere
