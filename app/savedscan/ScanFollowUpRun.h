#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/savedscan/ScanFollowUpServices.h"
#include "app/savedscan/ScanSavedFollowUpRecords.h"
#include "app/savedscan/ScanWorklistStore.h"

namespace ovelmere {

// The after-scan follow-up of a saved "Scan Everything" job: its starts, the run that installs
// the progress and starts the thumbnail build, and the hand-offs from the build to culling and
// from culling to the end of the enrichment step. Main thread; worklist state is read and
// written on the saved-scan queue while an admission of the catalogue binding is held. None of
// these throws: failures reach the listener, the progress or the last-failure text.
namespace ScanFollowUpRun {

using Listener = std::function<void(const TerminalResult&)>;

// The whole-machine scan's start. With `allowsExplicitSearchResume` given, the run also
// downloads missing library thumbnails; without it, it does not. A listener joins the job's
// running follow-up when its ticket is current; a second start while the job's work is in
// flight answers the listener with kAlreadyUnderWayText at once.
void startFollowUp(ScanFollowUpServices* services, ScanWorklistStore store, Listener listener, FollowUpStopTest stop,
                   std::optional<bool> allowsExplicitSearchResume = std::nullopt);

// A settlement found the scan's work finished with no run alive: the scan takes up its
// remaining work by itself, at most once per process and never while enrichment is owed.
// `work` names what finished ("the search index", "the look for film negatives").
void resumeScanByItself(ScanFollowUpServices* services, ScanWorklistStore store, const std::string& work);

// One run; the job must already be in the in-flight set, and is removed on every way out.
QCoro::Task<void> run(ScanFollowUpServices* services, ScanWorklistStore store, Listener listener,
                      bool allowsExplicitSearchResume, FollowUpStopTest stop, bool materializesLibraryThumbnails);

// The thumbnail build's completion: settles the thumbnails, then starts culling.
std::function<void()> thumbnailsDidFinish(ScanFollowUpServices* services, ScanWorklistStore store,
                                          ScanCatalogueBindingValue binding, int64_t generation,
                                          std::optional<CompletionTicket> ticket);
QCoro::Task<void> settleThumbnails(ScanFollowUpServices* services, ScanWorklistStore store,
                                   ScanCatalogueBindingValue binding, int64_t generation,
                                   std::optional<CompletionTicket> ticket);
// Culling's completion: settles the follow-up in the worklist and ends the enrichment step.
std::function<void()> analysisDidFinish(ScanFollowUpServices* services, ScanWorklistStore store,
                                        ScanCatalogueBindingValue binding, int64_t generation,
                                        std::optional<CompletionTicket> ticket);
QCoro::Task<void> settleAnalysis(ScanFollowUpServices* services, ScanWorklistStore store,
                                 ScanCatalogueBindingValue binding, int64_t generation,
                                 std::optional<CompletionTicket> ticket);

}  // namespace ScanFollowUpRun

}  // namespace ovelmere
