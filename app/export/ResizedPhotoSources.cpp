/*
 * Gathers the still photos of the chosen folders and days, and hands them on only if the shared
 * tally accepts the whole read as complete. scopeRecords reads one scope after another, either in
 * pages through the gallery filters or with the full still loader, and adds each result to the
 * tally. It then returns either the records or the tally as a shortfall, not both. Fully read
 * records have their RAW+JPEG pairs collapsed at the end, over all scopes together; records read
 * through the gallery filters are passed on as they came.
 */
#include "app/export/ResizedPhotoSources.h"

#include <map>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "app/export/ResizedExportSpec.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::ResizedPhotoSources {

namespace fs = std::filesystem;

namespace {

QCoro::Task<ScopeLoadResult> visibleScope(std::string folder, std::string day, bool collapseSimilar)
{
    constexpr int64_t kPage = 5000;
    ScopeLoadResult result;
    for (int64_t offset = 0;; offset += kPage) {
        auto reading = coreapi::getImagesPageForFiltersGallery(kPage, offset, folder, day, true, true, collapseSimilar,
                                                               kSimilarGroupingIdentifier, coreapi::MediaType::stillsOnly);
        std::vector<coreapi::ImageRecord> page = co_await reading;
        // A page shorter than 5000 rows ends the read: 12000 rows arrive as 5000, 5000 and 2000.
        // Exactly 5000 rows cost one more, empty page.
        const bool full = static_cast<int64_t>(page.size()) > kPage - 1;
        result.records.insert(result.records.end(), page.begin(), page.end());
        if (!full)
            break;
        // Let other work of the main thread run between pages.
        QTimer yield;
        yield.setSingleShot(true);
        yield.start(0);
        co_await yield;
    }
    // Pages are separate queries and rows may shift between them, so a photo met twice counts once
    // here, though `records` keeps both.
    std::set<int64_t> ids;
    for (const coreapi::ImageRecord& record : result.records)
        ids.insert(record.id);
    result.distinctCount = static_cast<int64_t>(ids.size());
    auto counting = coreapi::getImageCountForFiltersGallery(folder, day, true, true, collapseSimilar,
                                                            kSimilarGroupingIdentifier, coreapi::MediaType::stillsOnly);
    int64_t count = co_await counting;
    // No count although rows were read is a contradiction, so the count is asked for once more. If
    // it still fails, the flag tells that zero apart from a truly empty scope.
    if (count < 1 && !result.records.empty()) {
        auto recounting = coreapi::getImageCountForFiltersGallery(folder, day, true, true, collapseSimilar,
                                                                  kSimilarGroupingIdentifier,
                                                                  coreapi::MediaType::stillsOnly);
        count = co_await recounting;
        result.countUnavailable = count < 1;
    }
    result.expectedCount = std::max<int64_t>(0, count);
    co_return result;
}

}  // namespace

QCoro::Task<ScopeAnswer> scopeRecords(const platform::Preferences& preferences, std::vector<std::string> folders,
                                      std::vector<std::string> days, ScopeCatalogue catalogue)
{
    // Both preferences are read before the first wait, so a change made while the scopes load
    // cannot mix two ways of reading in one answer.
    const bool visibleOnly = preferences.boolValue("resizedExportVisibleOnly");
    const bool collapseSimilar = preferences.boolValue("collapseSimilarPhotos");
    // One half of each pair is empty: folder "/a" and day "D" become {"/a", ""} and {"", "D"}.
    std::vector<std::pair<std::string, std::string>> scopes;
    for (std::string& folder : folders)
        scopes.emplace_back(std::move(folder), "");
    for (std::string& day : days)
        scopes.emplace_back("", std::move(day));
    ScopeAnswer answer;
    if (scopes.empty())
        co_return answer;
    ScopeTally tally;
    for (const auto& [folder, day] : scopes) {
        ScopeLoadResult scope;
        if (visibleOnly) {
            auto loading = visibleScope(folder, day, collapseSimilar);
            scope = co_await loading;
        } else {
            auto loading = loadStillRecordsForScope(folder, day, true, catalogue);
            scope = co_await loading;
        }
        tally.add(scope);
    }
    // A shortfall drops the records of all scopes, the complete ones too. The tally goes to the
    // caller, who needs it for the report.
    std::optional<std::vector<coreapi::ImageRecord>> complete = tally.completeRecords();
    if (!complete) {
        answer.shortfall = std::move(tally);
        co_return answer;
    }
    // With no preferred paths, the first rendered file of each pair is the one kept.
    answer.records = visibleOnly ? std::move(*complete) : collapsingRawJpegPairs(*complete, {});
    co_return answer;
}

std::vector<coreapi::ImageRecord> collapsingRawJpegPairs(const std::vector<coreapi::ImageRecord>& records,
                                                         const std::set<std::string>& preferring)
{
    // Groups hold indexes instead of records, so the result follows the input order and not the
    // map's sorted keys. "/a/IMG_1.NEF" and "/a/img_1.jpg" share a key; the same stem in "/b" does
    // not. The separator keeps folder and stem from running together.
    std::map<std::string, std::vector<size_t>> groups;
    for (size_t index = 0; index < records.size(); ++index) {
        const fs::path file(records[index].filePath);
        std::string stem = file.stem().string();
        std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::tolower(c); });
        groups[file.parent_path().string() + '\x1f' + stem].push_back(index);
    }
    std::vector<bool> keep(records.size(), true);
    for (const auto& [key, members] : groups) {
        if (members.size() < 2)
            continue;
        const bool hasRaw = std::any_of(members.begin(), members.end(),
                                        [&](size_t index) { return isRawExtension(records[index].filePath); });
        const bool hasRendered = std::any_of(members.begin(), members.end(),
                                             [&](size_t index) { return isRenderedExtension(records[index].filePath); });
        // Two files of one kind, such as "x.jpg" and "x.heic", are no RAW+JPEG pair, and both
        // stay.
        if (!hasRaw || !hasRendered)
            continue;
        auto chosen = std::find_if(members.begin(), members.end(),
                                   [&](size_t index) { return preferring.contains(records[index].filePath); });
        // This search cannot come up empty, because the group is known to hold a rendered file;
        // `chosen` can therefore be dereferenced below.
        if (chosen == members.end())
            chosen = std::find_if(members.begin(), members.end(),
                                  [&](size_t index) { return isRenderedExtension(records[index].filePath); });
        for (size_t index : members)
            keep[index] = index == *chosen;
    }
    std::vector<coreapi::ImageRecord> kept;
    for (size_t index = 0; index < records.size(); ++index)
        if (keep[index])
            kept.push_back(records[index]);
    return kept;
}

void presentNoStillPhotosAlert(QWidget* parent)
{
    QMessageBox alert(parent);
    alert.setIcon(QMessageBox::Information);
    alert.setText(QStringLiteral("No Still Photos to Export"));
    alert.setInformativeText(QStringLiteral("Copy Resized exports still photos only — video files are not resized."));
    alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert.setAccessibleName(alert.text());
    // exec() runs its own event loop and returns once the alert is closed.
    alert.exec();
}

}  // namespace ovelmere::ResizedPhotoSources
