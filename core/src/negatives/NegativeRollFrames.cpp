/*
 * Finds the confirmed film negatives that share a folder with any of the seed photos, in two
 * passes over the images table. The first pass turns the seed ids into a list of distinct folders;
 * the second reads each of those folders in full and keeps the rows that isFrame accepts. A
 * failure at any step returns through failedPage, which drops the frames gathered so far, so the
 * caller gets either a complete page or an error text. The frames are put into id order only at
 * the end, across all folders.
 */
#include "negatives/NegativeRollFrames.h"

#include <algorithm>
#include <cmath>

#include "sql/RowCollect.h"
#include "support/NumberText.h"

namespace ovelmere::core {
namespace {

constexpr const char* kOperation = "negative_roll_frames_for_images";

// Sets no frames, and puts the operation name before the text so that the message still names its
// query when it is read on its own.
NegativeRollFramePage failedPage(const std::string& text)
{
    return {.queryOk = false, .queryError = std::string(kOperation) + ": " + text};
}

// One photo of a folder as read; file path and signals only where the confidence reaches the minimum.
struct FolderRow {
    int64_t id = 0;
    std::optional<std::string> fileStem{};
    std::optional<std::string> imageKind{};
    std::optional<std::string> captureDatetime{};
    std::optional<double> confidence{};
    std::optional<std::string> negativeKind{};
    std::optional<std::string> status{};
    std::optional<std::string> version{};
    std::optional<bool> isVideo{};
    std::optional<std::string> filePath{};
    std::optional<std::string> signals{};
};

Expected<FolderRow> readFolderRow(const Row& row)
{
    // The column numbers follow the SELECT list in negativeRollFrames, so a column added or moved
    // there must move here too. The reader is asked for its error once, after all eleven reads,
    // and one bad column fails the row.
    RowReader read(row);
    FolderRow folderRow{.id = read.get<int64_t>(0),
                        .fileStem = read.get<std::optional<std::string>>(1),
                        .imageKind = read.get<std::optional<std::string>>(2),
                        .captureDatetime = read.get<std::optional<std::string>>(3),
                        .confidence = read.get<std::optional<double>>(4),
                        .negativeKind = read.get<std::optional<std::string>>(5),
                        .status = read.get<std::optional<std::string>>(6),
                        .version = read.get<std::optional<std::string>>(7),
                        .isVideo = read.get<std::optional<bool>>(8),
                        .filePath = read.get<std::optional<std::string>>(9),
                        .signals = read.get<std::optional<std::string>>(10)};
    if (!read.ok())
        return fail(read.error());
    return folderRow;
}

// An empty optional never equals a plain value, so a null status or version rejects the row, while
// a null is_video counts as "not a video". With a minimum of 0.8, a confidence of 0.8 passes and
// 0.79 does not; positive infinity would pass the threshold, hence the isfinite test. The path
// must be present because the caller dereferences it.
bool isFrame(const FolderRow& row, const std::string& detectorVersion, double minimumConfidence)
{
    return row.isVideo != true && row.confidence && std::isfinite(*row.confidence) &&
           *row.confidence >= minimumConfidence && row.status == "complete" && row.version == detectorVersion &&
           row.filePath;
}

}  // namespace

NegativeRollFramePage negativeRollFrames(Connection& connection, std::vector<int64_t> seedIds,
                                         const std::string& detectorVersion, double minimumConfidence)
{
    // With a NaN minimum every comparison in isFrame would be false, and the empty page would look
    // like a real answer, so the value is refused before any read.
    if (!std::isfinite(minimumConfidence))
        return failedPage("minimum_confidence " + shortestNumberText(minimumConfidence) + " is not a finite number");
    // Sorting brings equal ids together for std::unique, so the cap below counts distinct seeds:
    // 6000 ids with 2000 different values pass.
    std::sort(seedIds.begin(), seedIds.end());
    seedIds.erase(std::unique(seedIds.begin(), seedIds.end()), seedIds.end());
    if (seedIds.size() > kNegativeRollSeedCap)
        return failedPage(std::to_string(seedIds.size()) + " seed ids is over the " +
                          std::to_string(kNegativeRollSeedCap) + "-id cap");

    std::vector<std::string> folders;
    std::optional<Statement> seedStatement;
    for (int64_t seed : seedIds) {
        // Prepared at the first seed and reused for the rest; with no seeds nothing is prepared
        // and the page comes back empty but ok.
        if (!seedStatement) {
            Expected<Statement> prepared = connection.prepare("SELECT directory_path FROM images WHERE id = ?1 LIMIT 1");
            if (!prepared.ok())
                return failedPage("seed read failed for image_id=" + std::to_string(seed) + ": " + prepared.error());
            seedStatement.emplace(std::move(prepared).value());
        }
        Status bound = seedStatement->bindAll({seed});
        // A bind error is turned into a failed Rows, so the one test below reports both kinds of
        // failure.
        Expected<Rows> rows = bound.ok() ? seedStatement->query() : Expected<Rows>(fail(bound.error()));
        if (!rows.ok())
            return failedPage("seed read failed for image_id=" + std::to_string(seed) + ": " + rows.error());
        // A seed id without a row is passed over and does not fail the page.
        if (!rows->next())
            continue;
        Expected<std::optional<std::string>> folder = rows->row().get<std::optional<std::string>>(0);
        if (!folder.ok())
            return failedPage("seed read failed for image_id=" + std::to_string(seed) + ": " + folder.error());
        // A null folder adds nothing, and a folder already listed is not added again; otherwise
        // its frames would appear twice in the page.
        if (*folder && std::find(folders.begin(), folders.end(), **folder) == folders.end())
            folders.push_back(std::move(**folder));
    }

    NegativeRollFramePage page{.queryOk = true};
    for (const std::string& folder : folders) {
        // The threshold in the CASE only decides whether path and signals are filled in. Every row
        // of the folder still comes back, and isFrame makes the choice.
        Expected<Statement> statement = connection.prepare(
            "SELECT id, file_stem, image_kind, capture_datetime, negative_confidence, negative_kind, "
            "negative_detection_status, negative_detection_version, is_video, CASE WHEN negative_confidence >= ?2 THEN "
            "file_path END, CASE WHEN negative_confidence >= ?2 THEN negative_signals END FROM images WHERE "
            "directory_path = ?1");
        if (!statement.ok())
            return failedPage("prepare failed for directory " + folder + ": " + statement.error());
        Status bound = statement->bindAll({folder, minimumConfidence});
        Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
        if (!rows.ok())
            return failedPage("directory read failed for " + folder + ": " + rows.error());
        CollectedRows<FolderRow> read = collectReadableRows<FolderRow>(*rows, kOperation, readFolderRow);
        if (read.dropped > 0)
            return failedPage("the directory read lost " + std::to_string(read.dropped) + " row(s) for " + folder);
        for (FolderRow& row : read.values) {
            if (!isFrame(row, detectorVersion, minimumConfidence))
                continue;
            // isFrame has already established that file path and confidence are present, so both
            // can be dereferenced here. The folder is copied, not moved, because later rows of the
            // same folder need it.
            page.frames.push_back({.id = row.id,
                                   .directoryPath = folder,
                                   .filePath = std::move(*row.filePath),
                                   .fileStem = std::move(row.fileStem),
                                   .imageKind = std::move(row.imageKind),
                                   .captureDatetime = std::move(row.captureDatetime),
                                   .negativeConfidence = *row.confidence,
                                   .negativeKind = std::move(row.negativeKind),
                                   .negativeSignals = std::move(row.signals)});
        }
    }
    // The folder query has no ORDER BY and the folders follow the order of the seeds, so the id
    // order that callers get is made here.
    std::stable_sort(page.frames.begin(), page.frames.end(),
                     [](const NegativeRollFrame& a, const NegativeRollFrame& b) { return a.id < b.id; });
    return page;
}

}  // namespace ovelmere::core
