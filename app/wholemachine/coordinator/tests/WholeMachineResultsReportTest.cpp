/*
 * Runs a scan to its end, rewrites its stored completion snapshot without a layout, and checks the
 * report text a second coordinator builds from it. The two coordinators share only what the
 * fixture and the store keep, so the second one has to get the sections from the saved scan. Short
 * marker words replace the section texts, which makes their order visible in the compared lines.
 */
#include "app/wholemachine/coordinator/WholeMachineCoordinatorSheetModel.h"

#include <gtest/gtest.h>

#include "app/wholemachine/coordinator/tests/WholeMachineDrivesCoordinatorFixture.h"
#include "app/wholemachine/report/WholeMachineRunCompletion.h"

using namespace ovelmere;
using namespace ovelmere::coordinatortesting;

namespace {

// Keeps empty lines, since the report's blank lines are part of the comparison: "a\n\nb" gives
// "a", "" and "b", and an empty text gives one empty line.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

// A saved scan whose report snapshot was written without a layout number shows its stored
// sections in their older order when it comes back.
TEST_F(CoordinatorFixture, ASnapshotWithoutLayoutComesBackInTheOlderOrder)
{
    openCatalogue();
    // An empty card: a file left to try again would keep the run from succeeding.
    const fs::path card = m_folder / "Card";
    fs::create_directories(card / "DCIM");
    m_volumes = {{.rootPath = card.string(), .displayName = "Card", .kind = WholeMachineVolumeKind::external}};
    std::string jobID;
    std::optional<WholeMachineCompletionSnapshot> first;
    {
        // The block ends this coordinator before the store is opened and its snapshot replaced;
        // only jobID and first are carried out of it.
        Coordinator coordinator(services(), m_pool);
        QCoro::waitFor(coordinator.beginSession());
        ASSERT_TRUE(QCoro::waitFor(coordinator.go()));
        // The run may already be over when go() has been awaited, so the wait is only for one
        // still going.
        if (coordinator.phase() != Coordinator::Phase::finished && coordinator.phase() != Coordinator::Phase::failed)
            waitForRunEnd(coordinator);
        ASSERT_EQ(coordinator.phase(), Coordinator::Phase::finished);
        jobID = *coordinator.savedScanID();
        first = coordinator.completionSnapshot();
        ASSERT_TRUE(first);
        // Without a layout here, the reset below would change nothing and the test would prove
        // nothing.
        ASSERT_TRUE(first->layout) << "this program writes its layout";
    }
    auto opened = Store::open(m_core, jobID, *m_binding);
    ASSERT_TRUE(opened.value);
    WholeMachineCompletionSnapshot older = *first;
    older.layout.reset();
    older.summary.reset();
    older.receipts = "RECEIPTS";
    older.libraries = "LIBRARIES";
    older.files = "FILES";
    older.discovery = "WALK";
    // A returned value means the write failed, so success converts to false.
    ASSERT_FALSE(WholeMachineRunCompletion::writeCompletionSnapshot(older, *opened.value));

    Coordinator user(services(), m_pool);
    WholeMachineCoordinatorSheetModel model(user, [] { return int64_t(0); });
    QCoro::waitFor(user.resumeSavedScan(false));
    if (user.phase() != Coordinator::Phase::finished && user.phase() != Coordinator::Phase::failed)
        waitForRunEnd(user);
    ASSERT_EQ(user.phase(), Coordinator::Phase::finished) << user.phaseMessage().toStdString();
    ASSERT_TRUE(user.runCompletedSuccessfully());

    const std::vector<std::string> lines = linesOf(model.state().wholeReportText);
    // The second line varies with the time of writing, so it is copied from the report itself; the
    // size check avoids reading past a one-line report.
    std::vector<std::string> expected{"Ovelmere: Scan Everything Results", lines.size() > 1 ? lines[1] : "", "", "",
                                      "The scan finished."};
    expected.insert(expected.end(), user.completionMessages().begin(), user.completionMessages().end());
    // The older order puts the discovery text, "WALK", last, after receipts, libraries and files.
    expected.insert(expected.end(), {"", "RECEIPTS", "LIBRARIES", "FILES", "WALK"});
    EXPECT_EQ(lines, expected);
    // The comparison above matches the second line with itself, so that it isn't empty is checked
    // here.
    EXPECT_FALSE(lines.size() > 1 && lines[1].empty()) << "the writing date";
}
