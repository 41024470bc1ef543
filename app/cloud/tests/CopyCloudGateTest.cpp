/*
 * Checks the gate that stands before a copy: it finds the cloud-only photos among those to be
 * copied, asks once whether to download, skip or cancel, and answers true when the copy may go
 * ahead. The fixture supplies four local files followed by two placeholders, and a provider
 * callback that counts its calls and fills the file. The tests take each choice in turn, then a
 * stop in the middle of a run, and read the gate's counters for what was done.
 */
#include "app/cloud/CopyCloudGate.h"

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

class CopyCloudGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The informative text holds a size such as "1.5 GB", whose form depends on the default
        // locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The order matters to the tests: items 0 to 3 are local, and items 4 and 5 are the
        // placeholders.
        for (int i = 0; i < 4; ++i) {
            const auto path = m_dir.path() / ("local" + std::to_string(i) + ".jpg");
            std::ofstream(path) << "bytes";
            m_items.push_back({path.string(), 5});
        }
        for (int i = 0; i < 2; ++i) {
            const auto path = m_dir.path() / ("cloud" + std::to_string(i) + ".jpg");
            ASSERT_TRUE(ovelmere::testing::makeCloudPlaceholder(path, 750'000'000));
            // Two of 750,000,000 bytes make the 1.5 GB that the question is expected to name.
            m_items.push_back({path.string(), 750'000'000});
        }
    }
    int m_argc = 0;
    QCoreApplication m_app{m_argc, nullptr};
    testing::TempDir m_dir;
    std::vector<CopyCloudItem> m_items;
    int m_reads = 0;
    // A provider that delivers each file in full when asked.
    CloudMaterializeTriggerRegistry m_registry{[this](const std::filesystem::path& path) -> std::optional<std::string> {
        ++m_reads;
        // Only 8192 bytes are written in place of the stated 750,000,000, which is enough for the
        // file to have blocks on disk.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
        ovelmere::testing::clearCloudPlaceholderMark(path);
        return std::nullopt;
    }};
};

TEST_F(CopyCloudGateTest, AsksOnceWithItsFixedTextsAndSkipCopiesTheRest)
{
    std::vector<CopyCloudQuestion> asked;
    CopyCloudGate gate(m_registry, [&asked](const CopyCloudQuestion& question) {
        asked.push_back(question);
        return CopyCloudChoice::skipAndCopyRest;
    });
    // Skipping still answers true: the copy goes ahead without the two placeholders.
    EXPECT_TRUE(QCoro::waitFor(gate.offerDownloadBeforeCopy(m_items)));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Some photos are only in the cloud");
    EXPECT_EQ(asked[0].informative, "2 of the 6 photos you\u2019re copying are stored only in the cloud (about 1.5 GB). "
                                    "Download them to copy them too, or skip them and copy the rest.");
    EXPECT_EQ(m_reads, 0);
    EXPECT_EQ(gate.totalCount(), 0);  // no run took place
}

TEST_F(CopyCloudGateTest, CancelRefusesTheCopyAndNoPlaceholdersAsksNothing)
{
    int questions = 0;
    CopyCloudGate gate(m_registry, [&questions](const CopyCloudQuestion&) {
        ++questions;
        return CopyCloudChoice::cancel;
    });
    EXPECT_FALSE(QCoro::waitFor(gate.offerDownloadBeforeCopy(m_items)));
    EXPECT_TRUE(QCoro::waitFor(gate.offerDownloadBeforeCopy({m_items[0], m_items[1]})));
    EXPECT_TRUE(QCoro::waitFor(gate.offerDownloadBeforeCopy({})));
    // Only the first call had placeholders. The other two, with local files and with none, were
    // let through without a question.
    EXPECT_EQ(questions, 1);
}

// A file with a size and no block on this disk, without a provider's mark, is a sparse file: it is
// copied as it stands, never counted or downloaded as an online-only photo.
TEST_F(CopyCloudGateTest, ASparseFileOnThisDiskIsCopiedWithoutAQuestion)
{
    const auto sparse = m_dir.path() / "sparse.jpg";
    std::ofstream(sparse).close();
    // Extends the empty file to 2,000,000,000 bytes without writing data, so it has a length but
    // no blocks.
    ASSERT_EQ(::truncate(sparse.c_str(), 2'000'000'000), 0);
    // Off a local disk such a file is not recognised as sparse, and the expectations below would
    // not apply.
    if (!unallocatedLocalFileSize(sparse))
        GTEST_SKIP() << "the temporary folder is not on a local disk";
    std::vector<CopyCloudQuestion> asked;
    CopyCloudGate gate(m_registry, [&asked](const CopyCloudQuestion& question) {
        asked.push_back(question);
        return CopyCloudChoice::skipAndCopyRest;
    });
    EXPECT_TRUE(QCoro::waitFor(gate.offerDownloadBeforeCopy({m_items[0], {sparse.string(), 2'000'000'000}})));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(QCoro::waitFor(gate.offerDownloadBeforeCopy({m_items[4], {sparse.string(), 2'000'000'000}})));
    ASSERT_EQ(asked.size(), 1u);
    // The sparse file counts among the 2 photos being copied but not among those stored in the
    // cloud.
    EXPECT_TRUE(asked[0].informative.starts_with("1 of the 2 photos")) << asked[0].informative;
    EXPECT_EQ(m_reads, 0);
}

TEST_F(CopyCloudGateTest, DownloadsEachPlaceholderBeforeTheCopy)
{
    CopyCloudGate gate(m_registry, [](const CopyCloudQuestion&) { return CopyCloudChoice::download; });
    EXPECT_TRUE(QCoro::waitFor(gate.offerDownloadBeforeCopy(m_items)));
    EXPECT_EQ(m_reads, 2);
    EXPECT_EQ(gate.processedCount(), 2);
    // Counted from the sizes in the items, 2 x 750,000,000, and not from the 8192 bytes the
    // provider wrote to each file.
    EXPECT_EQ(gate.bytesDone(), 1'500'000'000);
    EXPECT_FALSE(gate.isMaterializingForCopy());
}

TEST_F(CopyCloudGateTest, AStopEndsTheRunAndRefusesTheCopy)
{
    CopyCloudGate gate(m_registry, [](const CopyCloudQuestion&) { return CopyCloudChoice::download; });
    std::vector<CopyCloudItem> placeholders{m_items[4], m_items[5]};
    // One unknown size makes the whole total unknown, so bytesTotal is expected to be the largest
    // int64_t.
    placeholders[1].fileSize = -1;
    bool cancelledDuringSecond = false;
    QObject::connect(&gate, &CopyCloudGate::changed, [&gate, &cancelledDuringSecond] {
        // A processed count of 1 while the run is still on means the first file is done and the
        // second is not. The flag keeps this to one request, however many changed signals follow.
        if (gate.isMaterializingForCopy() && gate.processedCount() == 1 && !cancelledDuringSecond) {
            cancelledDuringSecond = true;
            gate.requestCancel();
        }
    });
    // Called directly with the placeholders; the false answer means that the copy must not start
    // after a stop.
    EXPECT_FALSE(QCoro::waitFor(gate.downloadPlaceholders(placeholders)));
    EXPECT_EQ(gate.bytesTotal(), std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(gate.isMaterializingForCopy());
    // The file during which the stop came is not counted as processed.
    EXPECT_EQ(gate.processedCount(), 1);
}

TEST(CopyCloudQuestionText, LeavesOutAnUnknownSize)
{
    EXPECT_EQ(copyCloudQuestion(1, 1, std::numeric_limits<int64_t>::max()).informative,
              "1 of the 1 photos you\u2019re copying are stored only in the cloud. Download them to copy them too, or "
              "skip them and copy the rest.");
    // A plain sum would overflow, so it stops at the largest int64_t. That value also stands for
    // unknown, which is why adding -1 to 3 gives it and not 2.
    EXPECT_EQ(saturatingByteSum(std::numeric_limits<int64_t>::max() - 1, 5), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(saturatingByteSum(3, -1), std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace ovelmere
