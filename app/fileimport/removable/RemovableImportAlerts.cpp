/*
 * Words the outcomes of an import from removable storage, as ImportAlert values or, for the
 * unfinished copy, as a plain sentence. Nothing here shows a dialog or looks at the disk, so the
 * caller has to pick the text that matches what really happened.
 */
#include "app/fileimport/removable/RemovableImportAlerts.h"

#include "app/fileimport/pass/ImportIssueEvents.h"

namespace ovelmere {

ImportAlert noImagesFoundAlert(const std::string& volumePath)
{
    return {.title = "No images found",
            .informativeText = "No recognized image files were found on the selected volume:\n\n" + volumePath};
}

ImportAlert sourceLookupAlert(const ImportLookupIssues& issues, bool afterCopy)
{
    // One issue gives "One source lookup failed.", three give "3 source lookups failed."
    const std::string count = issues.count == 1 ? "One source lookup failed."
                                                : std::to_string(issues.count) + " source lookups failed.";
    const std::string advice = afterCopy
                                   ? "To retry, choose Import from Removable Storage without the Including Duplicates "
                                     "option."
                                   : "Once the listed paths open on this computer, choose Import from Removable "
                                     "Storage again.";
    std::string details;
    // Blank lines go between entries only: "a" and "b" become "a\n\nb", and no entries leave the
    // details empty.
    for (const std::string& line : lookupReportLines(issues))
        details += (details.empty() ? "" : "\n\n") + line;
    return {.style = ImportAlert::Style::warning, .title = "Could not check all removable source items",
            .informativeText = count + " " + advice, .detailsText = details, .button = "Close"};
}

ImportAlert cataloguingDeferredAlert()
{
    // Tells the user that every photo was copied, so it fits only a copy that completed.
    return {.title = "Photos copied, cataloging deferred",
            .informativeText = "Every photo was copied from the card and is safe on disk, but another catalog job was "
                               "running, so they have not been added to your library yet. Nothing was lost. Once that "
                               "job finishes, choose File ▸ Import… on your import destination (or run Sync) and they "
                               "will be cataloged then."};
}

ImportAlert importAdmissionRefusedAlert()
{
    // Says that nothing was copied, so it holds only before the copy starts.
    return {.title = "Import from removable storage did not start",
            .informativeText = "Another catalog job kept the library busy, so nothing was copied from the card. Once "
                               "that job finishes, choose Import from Removable Storage again."};
}

std::string copyUnfinishedAdvice()
{
    // The hour is part of the text, so changing that wait means changing this sentence too.
    return "The copy had not finished after an hour, so only the photos copied by then were cataloged. Photos that "
           "finish copying later are cataloged when you choose File > Import on your import destination, or by Sync.";
}

}  // namespace ovelmere
