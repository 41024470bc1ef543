#include "app/export/DuplicateFallback.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
namespace fs = std::filesystem;

namespace {

coreapi::ImageRecord photo(int64_t id, const fs::path& path, std::optional<int64_t> group,
                           std::optional<std::string> captured = "2024:05:01 10:00:00")
{
    coreapi::ImageRecord record;
    record.id = id;
    record.filePath = path.string();
    record.fileName = path.filename().string();
    record.fileSize = 100;
    record.captureDatetime = std::move(captured);
    record.duplicateGroupId = group;
    return record;
}

std::vector<int64_t> idsOf(const std::vector<coreapi::ImageRecord>& records)
{
    std::vector<int64_t> ids;
    for (const coreapi::ImageRecord& record : records)
        ids.push_back(record.id);
    return ids;
}

}  // namespace

// An unreadable chosen photo stays; a readable duplicate with its size, name and capture time is
// added after the chosen photos, once. A duplicate without a capture time, one whose bytes are not
// on the disk, and one from a scope that read short are never added.
TEST(DuplicateFallback, AddsAReadableTwinOfAnUnreadableChosenPhotoOnce)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    const fs::path gone = folder.path() / "a.jpg";
    const fs::path twin = folder.path() / "copy" / "a.jpg";
    const fs::path undated = folder.path() / "undated" / "a.jpg";
    const fs::path online = folder.path() / "online" / "a.jpg";
    const fs::path shortRead = folder.path() / "short" / "a.jpg";
    const fs::path other = folder.path() / "b.jpg";
    for (const fs::path& file : {twin, undated, online, shortRead, other}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    fs::resize_file(online, 0);
    fs::resize_file(online, 5 * 1024 * 1024);  // a size and no block on the disk: a placeholder

    const std::vector<coreapi::ImageRecord> chosen = {photo(1, gone, 7), photo(5, other, std::nullopt)};
    const std::vector<coreapi::ImageRecord> scope = {photo(1, gone, 7), photo(2, twin, 7),
                                                     photo(3, undated, 7, std::nullopt), photo(4, online, 7),
                                                     photo(5, other, std::nullopt)};
    std::vector<std::string> asked;
    ScopeReader reader = [&](std::string path, std::string date, bool duplicateFilter) -> QCoro::Task<ScopeRead> {
        asked.push_back(path + "|" + date + (duplicateFilter ? "|filtered" : ""));
        if (date == "2024:06") {  // read short: the catalogue counts one more than it gave
            co_return ScopeRead{.records = {photo(6, shortRead, 7)}, .expected = 2, .read = 1};
        }
        co_return ScopeRead{.records = scope, .expected = int64_t(scope.size()), .read = int64_t(scope.size())};
    };

    const std::vector<coreapi::ImageRecord> result = QCoro::waitFor(
        addReadableDuplicates(reader, chosen, {folder.path().string()}, {"2024:05", "2024:06"}));
    EXPECT_EQ(idsOf(result), (std::vector<int64_t>{1, 5, 2}));
    EXPECT_EQ(asked, (std::vector<std::string>{folder.path().string() + "|", "|2024:05", "|2024:06"}))
        << "path prefixes first, then dates, each read again with the duplicate filter off";

    asked.clear();
    EXPECT_EQ(idsOf(QCoro::waitFor(addReadableDuplicates(reader, chosen, {}, {}))), (std::vector<int64_t>{1, 5}));
    EXPECT_TRUE(asked.empty()) << "without a prefix nothing is read again";
}
