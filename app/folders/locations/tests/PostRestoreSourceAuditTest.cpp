/*
 * Checks the audit that follows a catalogue restore: when it reports broken source folders, when
 * it ends quietly, and how its texts read. The fixture replaces the three callbacks with
 * recorders, so a test drives the audit through check() and reads back what was recorded, asked
 * and shown. The pending flag in the preferences arms the audit, and the tests read the same flag
 * to see whether it has finished.
 */
#include "app/folders/locations/PostRestoreSourceAudit.h"

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

// `audit` is declared last because it is built from `preferences` and its callbacks write to the
// members above; it is also destroyed first.
struct AuditFixture {
    ovelmere::testing::TempDir dir;
    platform::Preferences preferences{dir / "preferences.json"};
    std::vector<std::vector<SourceAuditEntry>> recorded;
    std::vector<std::vector<SourceAuditEntry>> asked;
    int logsShown = 0;
    bool answerViewLogging = false;
    PostRestoreSourceAudit audit{preferences,
                                 {.record = [this](std::vector<SourceAuditEntry> entries) { recorded.push_back(entries); },
                                  .showOperationLog = [this] { ++logsShown; },
                                  .ask = [this](const std::vector<SourceAuditEntry>& entries) {
                                      // The return value stands in for the user's answer: true
                                      // asks for the operation log.
                                      asked.push_back(entries);
                                      return answerViewLogging;
                                  }}};
};

}  // namespace

TEST(PostRestoreSourceAudit, TwoCleanSweepsEndItSilentlyAndBrokenRootsAreReportedOnce)
{
    AuditFixture f;
    f.audit.check({{"/gone", SourceLocationStatus::moved}});  // not armed: nothing
    EXPECT_TRUE(f.asked.empty());

    f.preferences.setBool(PostRestoreSourceAudit::kPendingKey, true);
    f.audit.check({});
    // One clean sweep is not enough to end the audit, so the flag is still set.
    EXPECT_TRUE(f.preferences.boolValue(PostRestoreSourceAudit::kPendingKey));
    f.answerViewLogging = true;
    // "/Photos 10" goes in before "/Photos 2" but is expected after it: entries are ordered by the
    // number in the name, not character by character.
    f.audit.check({{"/Photos 10", SourceLocationStatus::needsAccess}, {"/Photos 2", SourceLocationStatus::driveDisconnected}});
    EXPECT_FALSE(f.preferences.boolValue(PostRestoreSourceAudit::kPendingKey));
    ASSERT_EQ(f.recorded.size(), 1u);
    EXPECT_EQ(f.recorded[0], (std::vector<SourceAuditEntry>{{"/Photos 2", SourceLocationStatus::driveDisconnected},
                                                             {"/Photos 10", SourceLocationStatus::needsAccess}}));
    EXPECT_EQ(f.logsShown, 1);
    f.audit.check({{"/gone", SourceLocationStatus::moved}});  // never again for this restore
    EXPECT_EQ(f.asked.size(), 1u);

    // Arming again starts a new round; two clean sweeps clear the flag, and the recorded count
    // stays at the 1 from the earlier round.
    f.preferences.setBool(PostRestoreSourceAudit::kPendingKey, true);
    f.audit.check({});
    f.audit.check({});
    EXPECT_FALSE(f.preferences.boolValue(PostRestoreSourceAudit::kPendingKey));
    EXPECT_EQ(f.recorded.size(), 1u);
}

TEST(PostRestoreSourceAudit, TextsCountFoldersAndNameEachReason)
{
    EXPECT_EQ(PostRestoreSourceAudit::alertMessage(1), QStringLiteral("A source folder needs attention"));
    EXPECT_EQ(PostRestoreSourceAudit::alertMessage(2), QStringLiteral("Source folders need attention"));
    EXPECT_EQ(PostRestoreSourceAudit::alertInformativeText(2),
              QStringLiteral("The catalog was restored. 2 source folders need checking.\nIn Photos Sources, right-click "
                             "for “Choose New Location…” or “Grant Access…”."));
    EXPECT_TRUE(PostRestoreSourceAudit::alertInformativeText(1).contains(QStringLiteral("One source folder needs checking.")));
    EXPECT_EQ(PostRestoreSourceAudit::runSummary(1), QStringLiteral("1 source folder unavailable after restore."));
    EXPECT_EQ(PostRestoreSourceAudit::runSummary(2), QStringLiteral("2 source folders unavailable after restore."));
    // Entries are separated by a blank line, each path followed by the reason for its status.
    EXPECT_EQ(PostRestoreSourceAudit::alertListText({{"/a", SourceLocationStatus::driveDisconnected},
                                                     {"/b", SourceLocationStatus::needsAccess}}),
              QStringLiteral("/a\nIts drive is not connected.\n\n/b\nOvelmere could not check this source with its "
                             "current folder access."));
    EXPECT_EQ(PostRestoreSourceAudit::eventReasonAndMessage(SourceLocationStatus::driveDisconnected).first,
              "restore_source_disconnected");
}
