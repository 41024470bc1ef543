#include "app/wholemachine/coordinator/WholeMachineWriterGates.h"

#include <gtest/gtest.h>

using namespace ovelmere;

TEST(WholeMachineWriterGates, BackupOrRestoreOrAnUnknownWriterKeepsWritersOut)
{
    struct Case {
        const char* what;
        bool backingUp;
        bool restoring;
        std::optional<bool> check;  // none: no check installed
        bool blocks;
        int checksCalled;
    };
    const Case cases[] = {
        {"nothing runs and no check is installed: nobody can say the writers are idle", false, false, std::nullopt,
         true, 0},
        {"the check says no writer is busy", false, false, false, false, 1},
        {"the check says a writer is busy", false, false, true, true, 1},
        {"a backup runs: the check is not asked", true, false, false, true, 0},
        {"a restore runs: the check is not asked", false, true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        BackupRestoreWriterFacts facts{.isBackingUp = [&c] { return c.backingUp; },
                                       .isRestoring = [&c] { return c.restoring; }};
        if (c.check)
            facts.writersBusyCheck = [&c, &calls] { ++calls; return *c.check; };
        EXPECT_EQ(backupRestoreBlocksWriters(facts), c.blocks);
        EXPECT_EQ(calls, c.checksCalled);
    }
}

TEST(WholeMachineWriterGates, TheWaitingNoticeGoesOnlyIntoAnEmptyLineAndLeavesOnlyItself)
{
    std::optional<std::string> line;
    int writes = 0;
    const FileImportStatusLine status{.shownMessage = [&line] { return line; },
                                      .setTransientNotice = [&line, &writes](std::optional<std::string> notice, bool) {
                                          ++writes;
                                          line = std::move(notice);
                                      }};
    struct Case {
        const char* what;
        bool unfinishedImports;
        bool held;
        bool photoSaveHolds;
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    const std::string waiting = kFileImportWaitsForSavedScan;
    const Case cases[] = {
        {"held, unfinished imports, empty line: the notice", true, true, false, std::nullopt, waiting},
        {"the notice is already shown: unchanged", true, true, false, waiting, waiting},
        {"another message stays", true, true, false, "Importing 3 of 9", "Importing 3 of 9"},
        {"no unfinished imports", false, true, false, std::nullopt, std::nullopt},
        {"not held", true, false, false, std::nullopt, std::nullopt},
        {"a photo save holds the launch", true, true, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line = c.before;
        writes = 0;
        noteFileImportWaitingForSavedScan(c.unfinishedImports, c.held, c.photoSaveHolds, status);
        EXPECT_EQ(line, c.after);
        EXPECT_LE(writes, 1);
        if (c.before) {
            EXPECT_EQ(writes, 0) << "a line already shown is never rewritten";
        }
    }

    line = "Importing 3 of 9";
    clearFileImportWaitingNotice(status);
    EXPECT_EQ(line, "Importing 3 of 9") << "only the waiting notice is taken away";
    line = waiting;
    clearFileImportWaitingNotice(status);
    EXPECT_FALSE(line);
}
