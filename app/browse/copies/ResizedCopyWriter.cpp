/*
 * Leaves out videos, lets the export planner name the copies of the remaining stills, and renders
 * the planned groups one after another into the folder. Failed slots are counted, and the loop
 * goes on until the groups run out or progress answers false.
 */
#include "app/browse/copies/ResizedCopyWriter.h"

#include <algorithm>
#include <set>

#include "app/export/ResizedExportService.h"
#include "app/export/ResizedSlotRenderer.h"

namespace ovelmere {

namespace fs = std::filesystem;

bool isResizeExcludedVideo(const std::string& path)
{
    static const std::set<std::string> videos{"mov", "mp4", "m4v", "mxf"};
    return videos.contains(lowerExtension(path));
}

ResizedCopyResult writeResizedCopies(const std::vector<coreapi::ImageRecord>& records, const ResizedExportSpec& spec,
                                     const fs::path& folder, const std::function<bool(int, int)>& progress)
{
    std::vector<coreapi::ImageRecord> stills;
    ResizedSourceFacts sources;
    for (const coreapi::ImageRecord& record : records)
        if (!isResizeExcludedVideo(record.filePath)) {
            stills.push_back(record);
            // Keyed by file path, as the renderer is handed groups rather than records; a path
            // listed twice keeps one entry.
            sources[record.filePath] = {.rotation = record.rotation, .fileSize = record.fileSize};
        }
    const std::vector<CopyGroup> groups = ResizedExportService::plan(stills, spec, folder, false);
    ResizedCopyResult result;
    ResizedWriteTally tally;
    // Counts planned groups, so skipped videos are not part of the total.
    const int total = static_cast<int>(groups.size());
    int done = 0;
    for (const CopyGroup& group : groups) {
        const SlotOutcome outcome = ResizedSlotRenderer::renderSlot(group, folder, spec, sources, tally);
        if (outcome.kind == SlotOutcome::Kind::exported) {
            ++result.written;
            // Just the group's first planned path is listed, joined to the folder.
            result.files.push_back(folder / group.destinationRelativePaths.front());
        } else {
            ++result.failed;
        }
        if (progress && !progress(++done, total))
            break;
    }
    return result;
}

}  // namespace ovelmere
