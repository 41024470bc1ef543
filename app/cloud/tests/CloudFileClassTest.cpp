#include "app/cloud/CloudFileClass.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

void writeFile(const std::filesystem::path& path, off_t size, size_t writtenBytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string bytes(writtenBytes, 'x');
    if (writtenBytes > 0) {
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
}

TEST(CloudFileClassify, ClassifiesFromMetadata)
{
    testing::TempDir dir;
    const auto root = dir.path();
    writeFile(root / "empty.jpg", 0, 0);
    writeFile(root / "whole.jpg", 8192, 8192);
    writeFile(root / "sparse.jpg", 5 * 1024 * 1024, 0);
    writeFile(root / "partly.jpg", 5 * 1024 * 1024, 65536);
    writeFile(root / "marked.jpg", 8192, 8192);
    const bool attributeWritten =
        ::setxattr((root / "marked.jpg").c_str(), kProviderPlaceholderAttribute, "1", 1, 0) == 0;

    struct Case { std::filesystem::path path; CloudFileClass expected; };
    std::vector<Case> cases = {
        {root / "missing.jpg", CloudFileClass::absent},
        {root / "empty.jpg", CloudFileClass::damagedOrNeverUploaded},
        {root / "whole.jpg", CloudFileClass::local},
        {root / "sparse.jpg", CloudFileClass::placeholder},
        {root / "partly.jpg", CloudFileClass::local},
        // A path running through a file as if it were a folder is unreadable evidence, not absence.
        {root / "whole.jpg" / "inner.jpg", CloudFileClass::unknownAllocation},
    };
    if (attributeWritten)
        cases.push_back({root / "marked.jpg", CloudFileClass::placeholder});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const CloudClassification result = classifyCloudFile(c.path, std::nullopt, std::nullopt);
        EXPECT_EQ(result.fileClass, c.expected);
        EXPECT_FALSE(result.decidedByDatalessFlag);
    }
    if (!attributeWritten)
        GTEST_SKIP() << "this file system refuses user attributes; the attribute row was not run";
}

TEST(CloudFileClassify, UsesKnownSizesOnlyWhenBothAreGiven)
{
    testing::TempDir dir;
    const auto file = dir.path() / "whole.jpg";
    writeFile(file, 8192, 8192);
    EXPECT_EQ(classifyCloudFile(file, 5, 0).fileClass, CloudFileClass::placeholder);
    EXPECT_EQ(classifyCloudFile(file, 0, 0).fileClass, CloudFileClass::damagedOrNeverUploaded);
    EXPECT_EQ(classifyCloudFile(file, 5, std::nullopt).fileClass, CloudFileClass::local);
    EXPECT_EQ(classifyCloudFile(file, std::nullopt, 0).fileClass, CloudFileClass::local);
}

TEST(CloudFileClassRaw, MakesClassesAndKindsFromExactTextOnly)
{
    EXPECT_EQ(cloudFileClassFromRaw("damagedOrNeverUploaded"), CloudFileClass::damagedOrNeverUploaded);
    EXPECT_EQ(cloudFileClassFromRaw("Placeholder"), std::nullopt);
    EXPECT_EQ(pendingKindFromRaw("ready"), ThumbnailBuildPendingKind::ready);
    EXPECT_EQ(pendingKindFromRaw("Ready"), std::nullopt);
    EXPECT_EQ(pendingKind(CloudFileClass::unknownAllocation), ThumbnailBuildPendingKind::unchecked);
    EXPECT_EQ(pendingKind(CloudFileClass::absent), ThumbnailBuildPendingKind::missing);
    EXPECT_EQ(rawValue(ThumbnailBuildPendingKind::cloud), "cloud");
}

TEST(CloudFileClassBatches, CountsSkipsAndSplitsPendingKinds)
{
    using K = ThumbnailBuildPendingKind;
    const PendingKindIndices indices = pendingKindIndices({K::ready, K::cloud, K::missing, K::cloud, K::unchecked});
    EXPECT_EQ(indices.cloud, (std::vector<size_t>{1, 3}));
    EXPECT_TRUE(indices.damaged.empty());
    EXPECT_EQ(indices.unchecked, (std::vector<size_t>{4}));

    using C = CloudFileClass;
    const CloudSkipCounts counts =
        cloudSkipCounts({C::placeholder, C::local, C::damagedOrNeverUploaded, C::absent, C::placeholder});
    EXPECT_EQ(counts.onlineOnly, 2);
    EXPECT_EQ(counts.damaged, 1);
    EXPECT_EQ(counts.unchecked, 2);
}

TEST(CloudFileClassBatches, ClassifyAllKeepsOrder)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    testing::TempDir dir;
    writeFile(dir.path() / "empty.jpg", 0, 0);
    const std::vector<std::string> paths = {(dir.path() / "missing").string(), (dir.path() / "empty.jpg").string()};
    const auto classes = QCoro::waitFor(classifyAllCloudFiles(paths));
    EXPECT_EQ(classes, (std::vector<CloudFileClass>{CloudFileClass::absent, CloudFileClass::damagedOrNeverUploaded}));
    EXPECT_TRUE(QCoro::waitFor(classifyAllCloudFiles({})).empty());
}

}  // namespace
}  // namespace ovelmere
