/*
 * Decodes each photo at the wanted size, writes it as a JPEG to a staging file, and then moves
 * that file to the first free name in the folder. A photo that cannot be decoded, written or
 * placed is counted as failed and the run goes on, while videos are passed over and counted as
 * neither written nor failed.
 */
#include "app/browse/ResizedCopyWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>

#include "platform/files/AtomicFileWriter.h"
#include "platform/files/FileMoves.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"

namespace ovelmere {

namespace fs = std::filesystem;

ResizedExportSpec resizedExportSpec(ResizedExportPreset preset)
{
    const int edge = preset == ResizedExportPreset::small ? 1000 : 2000;
    return {.targetLongEdge = edge, .quality = 1.0, .stripGPS = false, .derivativeSuffix = std::to_string(edge)};
}

bool isResizeExcludedVideo(const std::string& path)
{
    static const std::set<std::string> videos{"mov", "mp4", "m4v", "mxf"};
    std::string extension = fs::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    // The parameter is unsigned because `tolower` is undefined for negative values, which bytes
    // outside ASCII can be in a plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return videos.contains(extension);
}

ResizedCopyResult writeResizedCopies(const std::vector<coreapi::ImageRecord>& records, const ResizedExportSpec& spec,
                                     const fs::path& folder, const std::function<bool(int, int)>& progress)
{
    ResizedCopyResult result;
    const int total = static_cast<int>(records.size());
    int done = 0;
    for (const coreapi::ImageRecord& record : records) {
        // Progress is asked before the next photo starts, with the count of those already handled,
        // so a false answer stops before new work and the first photo is tried without asking.
        if (done > 0 && progress && !progress(done, total))
            break;
        ++done;
        if (isResizeExcludedVideo(record.filePath))
            continue;
        const fs::path source(record.filePath);
        platform::DecodeOptions decode;
        decode.maxPixelSize = spec.targetLongEdge.value_or(0);
        const platform::DecodeResult decoded = platform::decodeImage(source, decode);
        if (!decoded.ok()) {
            ++result.failed;
            continue;
        }
        platform::ImageWriteOptions options;
        options.format = platform::ImageFileFormat::jpeg;
        // 0.85 becomes 85, and 0 is lifted to 1.
        options.quality = std::clamp(static_cast<int>(std::lround(spec.quality * 100)), 1, 100);
        options.metadata.source = source;
        options.metadata.copyGps = !spec.stripGPS;
        const std::string stem = source.stem().string() +
                                 (spec.derivativeSuffix.empty() ? std::string() : "-" + spec.derivativeSuffix);
        const fs::path staging = platform::stagingPathFor(folder / (stem + ".jpg"));
        if (!platform::writeImage(*decoded.image, staging, options).ok()) {
            std::error_code ignored;
            fs::remove(staging, ignored);
            ++result.failed;
            continue;
        }
        // The bytes are flushed before the move, so that after a crash the final name does not
        // stand for a half-written file.
        platform::fsyncFile(staging);
        bool placed = false;
        // A taken name moves on to the next number: "IMG_1-1000.jpg", then "IMG_1-1000 2.jpg", up
        // to 9999. An error other than EEXIST ends the search, as it is not about the name being
        // taken.
        for (int number = 1; number < 10000 && !placed; ++number) {
            const fs::path target = folder / (number == 1 ? stem + ".jpg" : stem + " " + std::to_string(number) + ".jpg");
            const platform::SysStatus moved = platform::moveNoReplace(staging, target);
            if (moved.ok()) {
                result.files.push_back(target);
                placed = true;
            } else if (moved.error != EEXIST) {
                break;
            }
        }
        if (!placed) {
            std::error_code ignored;
            fs::remove(staging, ignored);
            ++result.failed;
            continue;
        }
        ++result.written;
    }
    // One folder flush after the loop covers all the new names.
    if (result.written > 0)
        platform::fsyncFolder(folder);
    // The loop reports before each later photo, so the final count is told here, where the answer
    // no longer matters.
    if (progress)
        progress(done, total);
    return result;
}

}  // namespace ovelmere
