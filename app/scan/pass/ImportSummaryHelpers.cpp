/*
 * Builds the text of an import's summary and chooses the advice for failed lookups. The folder
 * counts come out fullest first, in the form the line builder takes, so its cut after 25 folders
 * drops the smallest ones. The advice is found by ruling cases out in turn, each test relying on
 * those before it, so their order matters.
 */
#include "app/scan/pass/ImportSummaryHelpers.h"

#include <algorithm>
#include <map>

#include <QLocale>

#include "app/scan/pass/PendingReceiptSettlement.h"

namespace ovelmere {
namespace {

constexpr size_t kFolderLines = 25;

std::string groupedCount(int64_t count)
{
    const QString text = QLocale().toString(qlonglong(count));
    return text.isEmpty() ? std::to_string(count) : text.toStdString();
}

// An item whose drive was found gone counts as in order, since it just waits for the drive; an
// item unavailable for another reason does not.
bool rootInOrder(const FileImportRootResult& root)
{
    using D = FileImportRootResult::Disposition;
    switch (root.disposition) {
    case D::completed:
    case D::empty:
    case D::deliberatelySkipped:
        return !root.verificationRefused && !root.folderSyncRecordOwed && root.isAccountedFor();
    case D::unavailable:
        return root.driveFoundGone && !root.verificationRefused;
    case D::unfinished:
        return false;
    }
    return false;
}

}  // namespace

std::vector<std::pair<std::string, int64_t>> countsByParentFolder(const std::vector<std::string>& paths)
{
    std::map<std::string, int64_t> counts;
    for (const std::string& path : paths)
        ++counts[parentFolderText(path)];
    std::vector<std::pair<std::string, int64_t>> ordered(counts.begin(), counts.end());
    // The map yields folders in ascending order and a stable sort keeps that among equals: /a 2,
    // /b 5, /c 2 becomes /b, /a, /c.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return ordered;
}

std::string folderCountLines(const std::vector<std::pair<std::string, int64_t>>& counts)
{
    std::string text;
    for (size_t i = 0; i < counts.size() && i < kFolderLines; ++i) {
        if (i > 0)
            text += "\n";
        text += "  " + counts[i].first + "  (" + groupedCount(counts[i].second) + ")";
    }
    if (counts.size() > kFolderLines) {
        // 27 folders give 25 lines and a rest of 2; 26 give a rest of 1 and the singular.
        const int64_t rest = int64_t(counts.size() - kFolderLines);
        text += "\n  …and " + groupedCount(rest) + " more folder" + (rest == 1 ? "" : "s");
    }
    return text;
}

void appendReportSection(const std::string& title, int64_t count, std::vector<std::string> lines,
                         const std::string& moreNoun, std::vector<std::string>& report)
{
    if (count < 1)
        return;
    // A count of 10 with 8 lines adds "2 more" and the noun as a ninth entry. A count below the
    // number of lines adds nothing and drops none.
    if (count > int64_t(lines.size()))
        lines.push_back(std::to_string(count - int64_t(lines.size())) + " more " + moreNoun);
    std::string section = title + " (" + std::to_string(count) + ")\n";
    for (size_t i = 0; i < lines.size(); ++i)
        section += (i > 0 ? "\n\n" : "") + lines[i];
    report.push_back(std::move(section));
}

int lookupAdviceKind(const ImportResult& result)
{
    if (result.pausedEarly)
        return 2;
    if (std::any_of(result.metadataFailures.begin(), result.metadataFailures.end(),
                    [](const ImportMetadataFailure& failure) { return failure.failure.stopsImport; }))
        return 2;
    // Entries left out for good are not waited for: no later try reads them better.
    const ImportLookupIssues& issues = result.lookupIssues;
    // 5 issues with 2 left out for good leave 3 to retry.
    const int64_t retryable = issues.count - int64_t(issues.leftOut.size());
    if (issues.chosenItemCount + issues.slowDriveCount == 0 && retryable > 0)
        return 1;
    // Every retryable failure must belong to a chosen item, with no slow drive among them. When
    // nothing is retryable and no chosen item failed, both sides are 0 and the tests below decide.
    if (!(retryable == issues.chosenItemCount && issues.slowDriveCount == 0))
        return 2;
    if (!result.storageIssues.empty() || !result.verificationFailures.empty())
        return 2;
    // Without an unavailable item there is no drive whose return could set the import going again.
    if (std::none_of(result.rootResults.begin(), result.rootResults.end(), [](const FileImportRootResult& root) {
            return root.disposition == FileImportRootResult::Disposition::unavailable;
        }))
        return 2;
    if (!std::all_of(result.rootResults.begin(), result.rootResults.end(), rootInOrder))
        return 2;
    return 0;
}

}  // namespace ovelmere
