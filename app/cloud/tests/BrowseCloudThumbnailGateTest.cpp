/*
 * Checks the wording of the question asked about a browse page's cloud-only photos, and the gate
 * that asks it and downloads them on a yes. The fixture lays out one local file and two
 * placeholders, and its provider callback counts its calls in m_reads, so a test can tell a
 * declined run from one that fetched. The gate's coroutines are run to their end with
 * QCoro::waitFor on the fixture's application object.
 */
#include "app/cloud/BrowseCloudThumbnailGate.h"

#include <fcntl.h>
#include <fstream>
#include <limits>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

TEST(BrowseCloudQuestionText, SingularPluralAndUnknownSizes)
{
    // The default locale holds for the whole process; it is set here so that size texts such as "8
    // MB" do not vary with the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        int64_t count;
        int64_t bytes;
        std::string message;
        std::string informative;
    };
    const std::string plural = "Some photos on this page are only in the cloud";
    // The largest int64_t and -1 both mean an unknown size, and either one drops the "(about ...)"
    // part. The count stays ungrouped: 1000, not 1,000.
    const std::vector<Case> cases{
        {1, 8'000'000, "This photo is only in the cloud",
         "It\u2019s stored only in the cloud (about 8 MB). Download it to show its thumbnail?"},
        {3, 24'000'000, plural,
         "3 photos on this page are stored only in the cloud (about 24 MB). Download them to show their thumbnails?"},
        {1000, std::numeric_limits<int64_t>::max(), plural,
         "1000 photos on this page are stored only in the cloud. Download them to show their thumbnails?"},
        {2, -1, plural, "2 photos on this page are stored only in the cloud. Download them to show their thumbnails?"},
    };
    for (const Case& c : cases) {
        const BrowseCloudQuestion question = browseCloudQuestion(c.count, c.bytes);
        EXPECT_EQ(question.message, c.message) << c.count;
        EXPECT_EQ(question.informative, c.informative) << c.count;
    }
}

class BrowseCloudThumbnailGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto local = m_dir.path() / "local.jpg";
        std::ofstream(local) << "bytes";
        m_items.push_back({local.string(), 5});
        for (int i = 0; i < 2; ++i) {
            const auto path = m_dir.path() / ("cloud" + std::to_string(i) + ".jpg");
            ASSERT_TRUE(ovelmere::testing::makeCloudPlaceholder(path, 5'000'000));
            // The second placeholder is also 5,000,000 bytes long, but its item says -1, so the
            // page's total size is unknown.
            m_items.push_back({path.string(), i == 0 ? 5'000'000 : -1});
        }
    }
    int m_argc = 0;
    // QCoreApplication keeps a reference to its argc, so m_argc is declared before it and outlives
    // it.
    QCoreApplication m_app{m_argc, nullptr};
    testing::TempDir m_dir;
    std::vector<CloudGateItem> m_items;
    int m_reads = 0;
    // A provider that delivers each file in full when asked.
    CloudMaterializeTriggerRegistry m_registry{[this](const std::filesystem::path& path) -> std::optional<std::string> {
        ++m_reads;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
        // Writing the bytes is not enough: a file that still carries the provider's mark counts as
        // a placeholder whatever its allocation.
        ovelmere::testing::clearCloudPlaceholderMark(path);
        return std::nullopt;
    }};
};

TEST_F(BrowseCloudThumbnailGateTest, AsksOnlyAboutPlaceholdersAndDeclineDownloadsNothing)
{
    std::vector<BrowseCloudQuestion> asked;
    BrowseCloudThumbnailGate gate(m_registry, [&asked](const BrowseCloudQuestion& question) {
        asked.push_back(question);
        return false;
    });
    EXPECT_FALSE(QCoro::waitFor(gate.offerDownload({})));
    EXPECT_FALSE(QCoro::waitFor(gate.offerDownload({m_items[0]})));
    EXPECT_TRUE(asked.empty()) << "a page without placeholders asks nothing";

    EXPECT_FALSE(QCoro::waitFor(gate.offerDownload(m_items)));
    ASSERT_EQ(asked.size(), 1u);
    // 5,000,000 plus an unknown size gives the largest int64_t, not 4,999,999, so the text matches
    // the one for an unknown total.
    EXPECT_EQ(asked[0].informative, browseCloudQuestion(2, std::numeric_limits<int64_t>::max()).informative)
        << "one unknown size leaves the size out";
    EXPECT_EQ(m_reads, 0);
    EXPECT_EQ(gate.totalCount(), 0);
    EXPECT_FALSE(gate.isDownloading());
}

TEST_F(BrowseCloudThumbnailGateTest, AgreeingDownloadsThePlaceholdersOneAfterAnother)
{
    BrowseCloudThumbnailGate gate(m_registry, [](const BrowseCloudQuestion&) { return true; });
    std::vector<bool> downloading;
    QObject::connect(&gate, &CloudPlaceholderDownloads::changed,
                     [&] { downloading.push_back(gate.isDownloading()); });
    EXPECT_TRUE(QCoro::waitFor(gate.offerDownload(m_items)));
    EXPECT_EQ(m_reads, 2);
    EXPECT_EQ(gate.processedCount(), 2);
    EXPECT_EQ(gate.totalCount(), 2);
    EXPECT_EQ(gate.bytesTotal(), std::numeric_limits<int64_t>::max());
    EXPECT_FALSE(gate.isDownloading());
    // The flag is already false again when the wait returns, so the running state can be seen only
    // through the changed signals recorded on the way.
    EXPECT_NE(std::find(downloading.begin(), downloading.end(), true), downloading.end());
}

}  // namespace
}  // namespace ovelmere
