#include "app/main/GalleryCopyStart.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QTest>
#include <gtest/gtest.h>

#include "app/cloud/testing/CloudPlaceholderFiles.h"
#include "app/cloud/CloudMaterializeTriggerRegistry.h"
#include "app/export/CopyService.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;

coreapi::ImageRecord photoAt(const fs::path& path, uint64_t size)
{
    coreapi::ImageRecord record{};
    record.filePath = path.string();
    record.fileName = path.filename().string();
    record.fileSize = size;
    return record;
}

// A gallery copy of a local and an online-only photo asks first: Cancel starts no copy, "Skip
// and copy the rest" copies what is local (the copy then meets the other on its own terms), and
// "Download and copy all" has the provider fetch the file before the copy reads it.
TEST(GalleryCopyStart, OnlineOnlyOriginalsAreAskedAboutBeforeTheCopyStarts)
{
    testing::ensureApplication();
    testing::TempDir folder;
    const fs::path local = folder.path() / "local.jpg";
    std::ofstream(local) << "local bytes";
    const fs::path online = folder.path() / "online.jpg";
    const int fd = ::open(online.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4'000'000), 0);  // a placeholder: its size stands, none of its bytes are here
    ::close(fd);
    ASSERT_TRUE(ovelmere::testing::markCloudPlaceholder(online));
    const std::vector<coreapi::ImageRecord> records{photoAt(local, 11), photoAt(online, 4'000'000)};

    int fetched = 0;
    CloudMaterializeTriggerRegistry registry{[&fetched](const fs::path& path) -> std::optional<std::string> {
        ++fetched;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
        ovelmere::testing::clearCloudPlaceholderMark(path);
        return std::nullopt;
    }};
    struct Case {
        CopyCloudChoice choice;
        bool copies;
        int fetches;
    };
    for (const Case& c : {Case{CopyCloudChoice::cancel, false, 0}, Case{CopyCloudChoice::skipAndCopyRest, true, 0},
                          Case{CopyCloudChoice::download, true, 1}}) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        fetched = 0;
        std::vector<CopyCloudQuestion> asked;
        CopyCloudGate gate(registry, [&asked, &c](const CopyCloudQuestion& question) {
            asked.push_back(question);
            return c.choice;
        });
        CopyService copies({});
        std::optional<CopyResult> finished;
        QObject::connect(&copies, &CopyService::runFinished, [&finished](const CopyResult& result) { finished = result; });
        const fs::path destination = folder.path() / ("copies-" + std::to_string(static_cast<int>(c.choice)));
        QCoro::waitFor(startGalleryCopy(&copies, &gate, {.records = records, .destination = destination}));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].message, "Some photos are only in the cloud");
        EXPECT_EQ(fetched, c.fetches);
        if (!c.copies) {
            EXPECT_FALSE(copies.isRunning());
            EXPECT_FALSE(fs::exists(destination));
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.has_value() && !copies.state().isFinishing; }, 20000));
        EXPECT_TRUE(fs::exists(destination / "local.jpg"));
    }
}

}  // namespace
}  // namespace ovelmere
