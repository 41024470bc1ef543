#include "app/fileimport/commands/MenuImportReport.h"

#include <algorithm>

#include <QLocale>

#include "app/fileimport/pass/ImportSummaryReport.h"
#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/scan/common/PhotosLibraryPaths.h"

namespace ovelmere {
namespace {

constexpr size_t kListed = 32;

std::string grouped(size_t value)
{
    return QLocale().toString(qulonglong(value)).toStdString();
}

// "<heading> (<count>)" and the first 32 paths one per line, then "<rest> more.".
std::string pathSection(const std::string& heading, const std::vector<std::string>& paths)
{
    if (paths.empty())
        return {};
    std::string text = heading + " (" + grouped(paths.size()) + ")";
    for (size_t i = 0; i < paths.size() && i < kListed; ++i)
        text += "\n" + paths[i];
    if (paths.size() > kListed)
        text += "\n" + grouped(paths.size() - kListed) + " more.";
    return text;
}

void appendSection(std::optional<std::string>& details, const std::string& section)
{
    if (section.empty())
        return;
    details = details ? *details + "\n\n" + section : section;
}

}  // namespace

std::string unopenedItemsText(const std::vector<std::string>& paths)
{
    return pathSection("Chosen items Ovelmere could not open", paths);
}

std::optional<ImportAlert> importRefusalAlert(UnfinishedJobs::MenuRefusal refusal,
                                              const std::vector<std::string>& unopened)
{
    if (refusal == UnfinishedJobs::MenuRefusal::quitting)
        return std::nullopt;
    ImportAlert alert{.style = ImportAlert::Style::informational,
                      .title = UnfinishedJobs::refusalTitle(refusal),
                      .informativeText = UnfinishedJobs::refusalMessage(refusal)};
    appendSection(alert.detailsText, unopenedItemsText(unopened));
    return alert;
}

namespace {

using OnTheirOwn = MenuImportOnTheirOwn::Kind;

bool sameBytes(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "\n\n") + part;
    return text;
}

// The items on their own that the import did not take as a kind of file, that lie in a Photos
// library, or that it did not fully import, in their order.
struct OnTheirOwnGroups {
    std::vector<std::string> notAKind;
    std::vector<std::string> photosLibrary;
    std::vector<std::string> notFully;
};

OnTheirOwnGroups groupsOf(const std::vector<std::string>& items, const ImportResult& result)
{
    using Disposition = FileImportRootResult::Disposition;
    OnTheirOwnGroups groups;
    for (size_t index = 0; index < items.size(); ++index) {
        const std::string& item = items[index];
        if (index >= result.rootResults.size() || !sameBytes(result.rootResults[index].path, item)) {
            groups.notFully.push_back(item);
            continue;
        }
        const FileImportRootResult& root = result.rootResults[index];
        switch (root.disposition) {
        case Disposition::completed:
            if (root.skipped > 0)
                groups.notFully.push_back(item);
            break;
        case Disposition::empty:
            break;
        case Disposition::deliberatelySkipped:
            if (root.discovered > 0 || root.setAsideDirectories > 0)
                groups.notFully.push_back(item);
            else if (pathIsInsidePhotosLibrary(item))
                groups.photosLibrary.push_back(item);
            else
                groups.notAKind.push_back(item);
            break;
        case Disposition::unavailable:
        case Disposition::unfinished:
            groups.notFully.push_back(item);
            break;
        }
    }
    return groups;
}

bool importedNothing(const MenuImportOnTheirOwn& own)
{
    if (own.kind != OnTheirOwn::imported)
        return true;
    if (own.result.imported > 0)
        return false;
    return std::none_of(own.result.rootResults.begin(), own.result.rootResults.end(), [](const auto& root) {
        return root.disposition == FileImportRootResult::Disposition::completed;
    });
}

}  // namespace

std::optional<ImportAlert> menuImportReport(const MenuImportReportInput& input)
{
    const UnfinishedJobs::MenuImportOutcome& outcome = input.outcome;
    const int64_t total = static_cast<int64_t>(input.chosenCount);
    const MenuImportOnTheirOwn& own = input.onTheirOwnOutcome;
    const std::optional<ImportResult> ownResult =
        own.kind == OnTheirOwn::imported ? std::optional<ImportResult>(own.result) : std::nullopt;
    const std::optional<ImportSkipAlertContent> jobSummary =
        outcome.result ? importReportContent(*outcome.result) : std::nullopt;
    const std::optional<ImportSkipAlertContent> ownSummary = ownResult ? importReportContent(*ownResult) : std::nullopt;
    const std::optional<std::string>& reason = input.waitingReason;

    std::vector<std::string> paragraphs;
    std::vector<std::string> sections;
    bool saidNotImported = false;

    if (outcome.waitsForOtherWork) {
        const bool nothingElse = input.onTheirOwn.empty() && input.late.empty() && input.accessNotKept.empty() &&
                                 outcome.notReselected.empty();
        if (nothingElse)
            paragraphs.push_back(reason ? "Your choices are saved. The import is waiting because " + *reason +
                                              ", and it will start by itself when that is done."
                                        : "Your choices are saved, but the import could not start just now. It will "
                                          "start by itself.");
        else
            paragraphs.push_back(reason ? "The import is waiting because " + *reason +
                                              ". It will start by itself when that is done."
                                        : "The import could not start just now. It will start by itself.");
    }

    const size_t pastWaiting = paragraphs.size();
    if (!input.onTheirOwn.empty()) {
        const ChosenItemWords w(static_cast<int64_t>(input.onTheirOwn.size()), total);
        switch (own.kind) {
        case OnTheirOwn::imported: {
            const OnTheirOwnGroups groups = ownResult ? groupsOf(input.onTheirOwn, *ownResult) : OnTheirOwnGroups{};
            if (!groups.notAKind.empty()) {
                paragraphs.push_back(groups.notAKind.size() == 1
                                         ? "1 chosen file is not a kind of file Ovelmere imports, so it was not "
                                           "imported."
                                         : formattedCount(static_cast<int64_t>(groups.notAKind.size())) +
                                               " chosen files are not a kind of file Ovelmere imports, so they were "
                                               "not imported.");
                appendChosenItemsSection("Not a kind of file Ovelmere imports", groups.notAKind, sections);
            }
            if (!groups.photosLibrary.empty()) {
                paragraphs.push_back(
                    (groups.photosLibrary.size() == 1
                         ? std::string("1 chosen item is an Apple Photos library or lies inside one, so it was not "
                                       "imported.")
                         : formattedCount(static_cast<int64_t>(groups.photosLibrary.size())) +
                               " chosen items are Apple Photos libraries or lie inside one, so they were not "
                               "imported.") +
                    " To bring in a Photos library, choose File > Import Apple Photos Library.");
                appendChosenItemsSection("Apple Photos library items", groups.photosLibrary, sections);
            }
            if (!groups.notFully.empty() && !ownSummary) {
                const ChosenItemWords g(static_cast<int64_t>(groups.notFully.size()), total);
                paragraphs.push_back(g.subject + " " + g.was + " not fully imported. Choose " + g.them +
                                     " again with File > Import.");
                appendChosenItemsSection("Not fully imported", groups.notFully, sections);
            }
            break;
        }
        case OnTheirOwn::nothingToImport:
            break;
        case OnTheirOwn::notStarted:
            paragraphs.push_back(w.subject + " " + w.was + " not imported, because a backup, restore or reset started. "
                                 "Choose " + w.them + " again with File > Import when it finishes.");
            break;
        case OnTheirOwn::refused:
            paragraphs.push_back(reason ? couldNotImportJustNowSentence(w, *reason)
                                        : w.subject + " could not be imported just now. Choose " + w.them +
                                              " again with File > Import in a moment.");
            break;
        case OnTheirOwn::heldForWait:
            paragraphs.push_back("Ovelmere could not open " + w.object + " to add " + w.them + " to the import, so " +
                                 w.they + " " + w.was + " not imported. Choose " + w.them +
                                 (reason ? " again with File > Import when that is done." : " again with File > Import."));
            break;
        }
        if (own.kind == OnTheirOwn::notStarted || own.kind == OnTheirOwn::refused ||
            own.kind == OnTheirOwn::heldForWait)
            appendChosenItemsSection("Not imported", input.onTheirOwn, sections);
    }
    if (!input.late.empty()) {
        const ChosenItemWords w(static_cast<int64_t>(input.late.size()), total);
        paragraphs.push_back(w.subject + " did not answer in time, so " + w.they + " " + w.was +
                             " not imported. Choose " + w.them + " again with File > Import when " + w.their +
                             " drive answers.");
        appendChosenItemsSection("Did not answer in time", input.late, sections);
    }
    if (!input.accessNotKept.empty()) {
        const ChosenItemWords w(static_cast<int64_t>(input.accessNotKept.size()), total);
        paragraphs.push_back("Ovelmere could not keep access to " + w.object + ", so " + w.they + " " + w.was +
                             " not imported. Choose " + w.them + " again with File > Import.");
        appendChosenItemsSection("Access could not be kept", input.accessNotKept, sections);
    }
    if (!outcome.notReselected.empty()) {
        paragraphs.push_back("Some chosen items belong to an unfinished import that could not take them just now. "
                             "Choose them again with File > Import.");
        appendChosenItemsSection("Not taken by the unfinished import", outcome.notReselected, sections);
    }
    saidNotImported = paragraphs.size() > pastWaiting;

    bool alreadyPart = false;
    if (paragraphs.empty() && !jobSummary && !ownSummary && outcome.reselected > 0 && !outcome.refusal &&
        !outcome.result && !outcome.waitsForOtherWork && own.kind == OnTheirOwn::nothingToImport) {
        alreadyPart = true;
        paragraphs.push_back(total == 1 ? "This place is part of an unfinished import, so that import carries on with "
                                          "it. Nothing new was started."
                                        : "Each place you chose is part of an unfinished import, which carries on "
                                          "with it. Nothing new was started.");
    }

    // With nothing else to say, one summary is shown as its own alert; two go on into one alert below.
    if (paragraphs.empty() && !jobSummary && !ownSummary)
        return std::nullopt;
    if (paragraphs.empty() && jobSummary.has_value() != ownSummary.has_value())
        return importReportAlert(jobSummary ? *jobSummary : *ownSummary);

    std::vector<std::string> summaryTitles;
    const auto addSummary = [&](const std::string& heading, const std::optional<ImportSkipAlertContent>& summary) {
        if (!summary || summary->informativeText.empty())
            return;
        summaryTitles.push_back(summary->title);
        paragraphs.push_back(heading + ": " + summary->title + "\n" + summary->countLine);
        for (const std::string& further : summary->adviceLines)
            paragraphs.push_back(further);
        if (!summary->detailsText.empty())
            sections.push_back(heading + "\n\n" + summary->detailsText);
    };
    addSummary("Your saved choices", jobSummary);
    if (ownResult) {
        const bool all = input.onTheirOwn.size() == input.chosenCount;
        const bool one = input.onTheirOwn.size() == 1;
        addSummary(all ? (one ? "The chosen item" : "The chosen items")
                       : (one ? "The other chosen item" : "The other chosen items"),
                   ownSummary);
    }

    ImportAlert alert{.style = ImportAlert::Style::informational};
    if (outcome.waitsForOtherWork)
        alert.title = "The import is waiting";
    else if (alreadyPart)
        alert.title = "Already part of an unfinished import";
    else if (saidNotImported)
        alert.title = !outcome.result && outcome.reselected < 1 && importedNothing(own)
                          ? "Nothing was imported"
                          : "Some chosen items were not imported";
    else if (!summaryTitles.empty() &&
             std::all_of(summaryTitles.begin(), summaryTitles.end(),
                         [&](const std::string& title) { return title == summaryTitles.front(); }))
        alert.title = summaryTitles.front();
    else
        alert.title = "About this import";
    alert.informativeText = joined(paragraphs);
    if (!sections.empty())
        alert.detailsText = joined(sections);
    alert.button = "OK";
    return alert;
}

}  // namespace ovelmere
