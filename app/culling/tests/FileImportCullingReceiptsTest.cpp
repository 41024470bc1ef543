#include "app/culling/FileImportCullingReceipts.h"

#include <fstream>

#include "app/culling/IntelligentCullingService.h"
#include "app/culling/tests/CullingTestCatalogue.h"

using namespace ovelmere;

namespace {

FileImportAttempt attempt(int64_t run, QUuid request = QUuid::createUuid())
{
    return {.runId = run,
            .jobID = QUuid::createUuid(),
            .attemptID = QUuid::createUuid(),
            .binding = {"INCARNATION-1", "FILE-1"},
            .cullingRequestID = request};
}

class FileImportCullingReceiptsTest : public ovelmere::testing::CullingCatalogueFixture {
protected:
    std::unique_ptr<IntelligentCullingService> makeService(platform::Preferences& preferences)
    {
        IntelligentCullingService::Services services{.preferences = preferences};
        services.bindingBaseline = [] { return std::optional(ScanCatalogueBindingValue{"INCARNATION-1", "FILE-1"}); };
        services.admitSavedScan = []() -> QCoro::Task<std::optional<QUuid>> { co_return QUuid::createUuid(); };
        return std::make_unique<IntelligentCullingService>(std::move(services));
    }
};

}  // namespace

TEST_F(FileImportCullingReceiptsTest, AHandOffIsAdmittedOnceRecordedAndCountedEveryTime)
{
    auto service = makeService(*m_preferences);
    const FileImportAttempt first = attempt(7);
    EXPECT_EQ(service->admitFileImportCulling(first), FileImportCullingAdmission::admitted);
    EXPECT_TRUE(m_preferences->boolValue("cullingPassPending"));
    const auto stored = *m_preferences->value(FileImportCullingReceipts::kReceiptsKey);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[FileImportCullingReceipts::receiptKey(first)]["run"], "7");
    // The same attempt again finds its receipt and is counted again.
    EXPECT_EQ(service->admitFileImportCulling(first), FileImportCullingAdmission::admitted);
    EXPECT_EQ(service->fileImportCullingAdmissions(), 2U);
    EXPECT_EQ(m_preferences->value(FileImportCullingReceipts::kReceiptsKey)->size(), 1U);
    // The pass it owes survives a relaunch: the file holds it.
    const platform::Preferences reread(m_preferences->file());
    EXPECT_TRUE(reread.boolValue("cullingPassPending"));

    FileImportAttempt otherCase = attempt(8);
    otherCase.binding.incarnation = "incarnation-1";
    EXPECT_EQ(service->admitFileImportCulling(otherCase), FileImportCullingAdmission::refused);
}

TEST_F(FileImportCullingReceiptsTest, KeysAreStablePerRequest)
{
    const QUuid request = QUuid::createUuid();
    FileImportAttempt one = attempt(3, request);
    FileImportAttempt same = one;
    same.attemptID = QUuid::createUuid();
    EXPECT_EQ(FileImportCullingReceipts::receiptKey(one), FileImportCullingReceipts::receiptKey(same));
    same.cullingRequestID = QUuid::createUuid();
    EXPECT_NE(FileImportCullingReceipts::receiptKey(one), FileImportCullingReceipts::receiptKey(same));
    EXPECT_EQ(FileImportCullingReceipts::receiptKey(one).substr(0, 20), "SU5DQVJOQVRJT04tMQ==");
}

TEST_F(FileImportCullingReceiptsTest, AWriteThatDoesNotStickIsRolledBack)
{
    // The preferences file cannot be written: its folder is a regular file.
    { std::ofstream(m_folders.root() / "blocker") << "x"; }
    platform::Preferences unwritable(m_folders.root() / "blocker" / "preferences.json");
    auto service = makeService(unwritable);
    EXPECT_EQ(service->admitFileImportCulling(attempt(9)), FileImportCullingAdmission::unrecorded);
    EXPECT_FALSE(unwritable.hasStoredValue("cullingPassPending"));
    EXPECT_FALSE(unwritable.hasStoredValue(FileImportCullingReceipts::kReceiptsKey));
    EXPECT_EQ(service->fileImportCullingAdmissions(), 0U);
}

TEST_F(FileImportCullingReceiptsTest, APruneKeepsTheReceiptsOfOpenRunsAndRewrittenOnes)
{
    const FileImportAttempt open = attempt(1), closed = attempt(2), rewritten = attempt(3);
    for (const auto& each : {open, closed, rewritten})
        FileImportCullingReceipts::record(*m_preferences, each);
    const nlohmann::json given = *m_preferences->value(FileImportCullingReceipts::kReceiptsKey);
    auto stored = given;
    stored[FileImportCullingReceipts::receiptKey(rewritten)]["job"] = "CHANGED";
    m_preferences->set(FileImportCullingReceipts::kReceiptsKey, stored);
    EXPECT_EQ(FileImportCullingReceipts::prune(*m_preferences, given, open.binding, {"1"}), 1);
    const auto left = *m_preferences->value(FileImportCullingReceipts::kReceiptsKey);
    EXPECT_TRUE(left.contains(FileImportCullingReceipts::receiptKey(open)));
    EXPECT_FALSE(left.contains(FileImportCullingReceipts::receiptKey(closed)));
    EXPECT_TRUE(left.contains(FileImportCullingReceipts::receiptKey(rewritten)));
}
