/*
 * Checks how a notice about an interrupted import starts that import again, when the notice goes
 * away, and which stored values it accepts. A recorder supplies the panels and importers as
 * callbacks, so a test reads what was decided from its counters and path lists. The notice is
 * built on a Preferences object over a file in a temporary folder, which lets a test put raw JSON
 * in place first or ask afterwards whether a value is still stored.
 */
#include "app/operationlog/records/ImportInterruptionNotice.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

// The callbacks from actions() capture this, so a recorder must stay alive and in place for as
// long as the actions may be called.
struct ImportAgainRecorder {
    std::set<std::string> granted{};
    std::optional<fs::path> chosen{};
    int applePanels = 0;
    int lightroomPanels = 0;
    std::vector<fs::path> appleImports{};
    std::vector<fs::path> lightroomImports{};

    ImportInterruptionNotice::ImportAgainActions actions()
    {
        // Both choosers return the same answer, so the counters are what tells which panel was
        // opened. An empty answer plays the part of a cancelled panel.
        return {.activatedRoots = [this] { return granted; },
                .chooseApplePhotosLibrary = [this] { ++applePanels; return chosen; },
                .chooseLightroomCatalog = [this] { ++lightroomPanels; return chosen; },
                .startApplePhotosImport = [this](fs::path path) { appleImports.push_back(path); },
                .startLightroomImport = [this](fs::path path) { lightroomImports.push_back(path); }};
    }
};

TEST(ImportInterruptionNotice, ImportAgainTakesTheOneGrantedLibraryOrAsks)
{
    ovelmere::testing::TempDir folder;
    const fs::path first = folder.path() / "Family.photoslibrary";
    const fs::path second = folder.path() / "Work.photoslibrary";
    fs::create_directories(first);
    fs::create_directories(second);
    const fs::path gone = folder.path() / "Old.photoslibrary";
    // This folder exists and is granted, but it is not a photo library. The first case pairs it
    // with a real one to show that it does not count as a second candidate, which would force a
    // question.
    const fs::path plain = folder.path();
    platform::Preferences preferences(folder.path() / "preferences.json");
    ImportInterruptionNotice notice(preferences);
    // Set once for all cases, because importAgain leaves the notice pending.
    notice.setPending(ImportInterruptionPending{.runId = 3, .kindToken = "apple_import", .startedAt = "x"});

    struct Case { const char* name; std::set<std::string> granted; bool asks; };
    const Case cases[] = {
        {"one granted library", {first.string(), plain.string()}, false},
        {"two granted libraries", {first.string(), second.string()}, true},
        {"the granted library is gone", {gone.string()}, true},
        {"none granted", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel would answer with the second library, so an import of the first can come only
        // from the granted roots.
        ImportAgainRecorder recorder{.granted = c.granted, .chosen = second};
        notice.importAgain(recorder.actions());
        EXPECT_EQ(recorder.applePanels, c.asks ? 1 : 0);
        // Comparing the whole list also proves that the import started exactly once.
        EXPECT_EQ(recorder.appleImports, std::vector<fs::path>{c.asks ? second : first});
        EXPECT_TRUE(recorder.lightroomImports.empty());
    }

    ImportAgainRecorder cancelled{.granted = {}, .chosen = std::nullopt};
    notice.importAgain(cancelled.actions());
    EXPECT_EQ(cancelled.applePanels, 1);
    EXPECT_TRUE(cancelled.appleImports.empty()) << "a cancelled panel starts nothing";
    EXPECT_TRUE(notice.pending()) << "the importer clears the notice, not Import Again";
}

TEST(ImportInterruptionNotice, ImportAgainOfALightroomImportAlwaysAsksAndWithoutANoticeDoesNothing)
{
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder.path() / "preferences.json");
    ImportInterruptionNotice notice(preferences);
    ImportAgainRecorder idle{.granted = {}, .chosen = fs::path("/x/Catalog.lrcat")};
    // Nothing is pending yet, so neither panel opens although an answer is ready.
    notice.importAgain(idle.actions());
    EXPECT_EQ(idle.applePanels + idle.lightroomPanels, 0);

    notice.setPending(ImportInterruptionPending{.runId = 3, .kindToken = "lr_import", .startedAt = "x"});
    // The test does not create this catalog on disk, yet the import starts with it: the chosen
    // path is passed on as it is.
    ImportAgainRecorder recorder{.granted = {}, .chosen = fs::path("/x/Catalog.lrcat")};
    notice.importAgain(recorder.actions());
    EXPECT_EQ(recorder.lightroomPanels, 1);
    EXPECT_EQ(recorder.lightroomImports, std::vector<fs::path>{"/x/Catalog.lrcat"});

    // A new import of the other kind leaves the notice; one of the same kind clears it for good.
    notice.clearForStartedImport("apple_import");
    EXPECT_TRUE(notice.pending());
    notice.clearForStartedImport("lr_import");
    EXPECT_FALSE(notice.pending());
    // The stored value has to go as well, or the next notice built on these preferences would load
    // it again.
    EXPECT_FALSE(preferences.hasStoredValue(ImportInterruptionNotice::kPreferenceKey));
}

TEST(ImportInterruptionNotice, OnlyACompleteStoredNoticeLoadsAndAnUnreadableOneStaysUntilTheNextSave)
{
    ovelmere::testing::TempDir folder;
    const fs::path file = folder.path() / "preferences.json";
    struct Case { const char* json; bool loads; };
    // One complete value, then a missing startedAt, a runId given as text, a startedAt given as a
    // number, and JSON that is no object. A single bad field refuses the whole notice.
    const Case cases[] = {
        {R"({"runId": 7, "kindToken": "lr_import", "startedAt": "2026-12-18 10:00:00"})", true},
        {R"({"runId": 7, "kindToken": "lr_import"})", false},
        {R"({"runId": "7", "kindToken": "lr_import", "startedAt": "2026-12-18 10:00:00"})", false},
        {R"({"runId": 7, "kindToken": "lr_import", "startedAt": 1.5})", false},
        {R"("not an object")", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // Preferences opens the file.
        std::ofstream(file, std::ios::trunc) << R"({"pendingImportInterruptionNotice": )" << c.json << "}";
        platform::Preferences preferences(file);
        ImportInterruptionNotice notice(preferences);
        EXPECT_EQ(notice.pending().has_value(), c.loads);
        // Holds for the refused values too: failing to load one does not erase it.
        EXPECT_TRUE(preferences.hasStoredValue(ImportInterruptionNotice::kPreferenceKey));
        if (c.loads) {
            EXPECT_EQ(notice.pending(), (ImportInterruptionPending{.runId = 7, .kindToken = "lr_import",
                                                                  .startedAt = "2026-12-18 10:00:00"}));
        }
    }

    // The last case left a value that does not load, so this notice starts with nothing pending
    // and setting nullopt is no change.
    platform::Preferences preferences(file);
    ImportInterruptionNotice notice(preferences);
    int changes = 0;
    QObject::connect(&notice, &ImportInterruptionNotice::pendingChanged, [&changes] { ++changes; });
    notice.setPending(std::nullopt);
    EXPECT_EQ(changes, 0) << "an equal value tells no one";
    notice.setPending(ImportInterruptionPending{.runId = 1, .kindToken = "lr_import", .startedAt = "a"});
    // Equality goes by the fields, so this second, separately built value sends no signal and the
    // count stays at one.
    notice.setPending(ImportInterruptionPending{.runId = 1, .kindToken = "lr_import", .startedAt = "a"});
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace ovelmere
