#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/lightroom/LightroomCatalogReader.h"
#include "app/lightroom/LightroomImportSummaries.h"
#include "app/lightroom/LightroomPreviewLift.h"

namespace ovelmere {

class LightroomCatalogueWriter;
class LightroomImportCoordinator;

// The JPEG half of a RAW+JPEG pair that the catalog records only as a sidecar of its RAW master.
struct LightroomSidecarCandidate {
    std::string masterPath{};
    int64_t masterId = 0;
    std::string basePath{};                      // the master's path without its extension
    std::vector<std::string> extensionVariants{};  // as recorded, then lower-case, then upper-case
};

// The candidates of `rows` whose master this import catalogued and whose JPEG it has not;
// `alreadyCatalogued` counts the others found under any variant. A master without an extension
// in its file name gives no candidate.
std::vector<LightroomSidecarCandidate> lightroomSidecarCandidates(
    const std::vector<LightroomSidecarRow>& rows, const std::unordered_map<std::string, int64_t>& pathIds,
    int64_t& alreadyCatalogued);

// How many candidates each step of the file checks takes, starting from `done` processed: a step
// ends where the processed count reaches a multiple of 500, the last one at the end.
std::vector<size_t> lightroomSidecarCheckSteps(int64_t done, size_t candidates);

// Catalogues the sidecar JPEGs found on disk as photos of their own that carry their master's
// metadata, lets the core mirror values between the partners and gives each JPEG its master's
// cached thumbnail. Main-thread coroutine; file checks run on `pool`. Never throws.
class LightroomSidecarImporter {
public:
    LightroomSidecarImporter(LightroomImportCoordinator& coordinator, LightroomCatalogueWriter& writer,
                             ThumbnailFileFor thumbnailFileFor, LightroomConsole console);

    QCoro::Task<SidecarImportSummary> run(std::vector<LightroomSidecarRow> rows,
                                          std::unordered_map<std::string, int64_t> pathIds);

private:
    QPointer<LightroomImportCoordinator> m_coordinator;
    LightroomCatalogueWriter& m_writer;
    ThumbnailFileFor m_thumbnailFileFor;
    LightroomConsole m_console;
};

}  // namespace ovelmere
