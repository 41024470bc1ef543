#include "app/fileimport/MenuImportReport.h"

#include <QLocale>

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

std::optional<ImportAlert> menuOutcomeAlert(const UnfinishedJobs::MenuImportOutcome& outcome)
{
    ImportAlert alert{.style = ImportAlert::Style::informational};
    if (outcome.waitsForOtherWork) {
        alert.title = "The import is waiting";
        alert.informativeText =
            "Your choices are saved. The import starts by itself once other work on the library finishes.";
    }
    if (!outcome.notReselected.empty()) {
        const std::string sentence = "Some chosen items belong to an unfinished import that could not take them just "
                                     "now. Choose them again with File > Import.";
        if (alert.title.empty())
            alert.title = sentence;
        else
            alert.informativeText += "\n\n" + sentence;
        appendSection(alert.detailsText, pathSection("Not taken by the unfinished import", outcome.notReselected));
    }
    if (!outcome.notCaptured.empty()) {
        if (alert.title.empty() && !outcome.result)
            alert.title = "Some chosen items could not be opened";
        else if (alert.title.empty())
            alert.title = "Some chosen items could not be opened, so they were not imported";
        appendSection(alert.detailsText, unopenedItemsText(outcome.notCaptured));
    }
    if (alert.title.empty() && outcome.reselected > 0 && !outcome.result) {
        alert.title = "Already part of an unfinished import";
        alert.informativeText = "The chosen items carry on in the import they belong to.";
    }
    if (alert.title.empty())
        return std::nullopt;
    return alert;
}

}  // namespace ovelmere
