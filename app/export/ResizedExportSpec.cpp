/*
 * Fixes the settings behind the two size presets and sorts files into RAW and rendered kinds by
 * extension alone, without opening them. Both kind tests lower-case the extension first, so
 * "A.CR2" and "a.cr2" get the same answer; a TIFF or PNG belongs to neither kind.
 */
#include "app/export/ResizedExportSpec.h"

#include <algorithm>
#include <set>

namespace ovelmere {

ResizedExportSpec settingsFor(ResizedExportPreset preset)
{
    // The edge also becomes the file-name suffix, so the size and the name of a preset's copies
    // cannot drift apart.
    const int64_t edge = preset == ResizedExportPreset::small ? 1000 : 2000;
    return {.targetLongEdge = edge,
            .format = ResizedExportFormat::jpeg,
            .quality = 1.0,
            .convertToSRGB = true,
            .stripGPS = false,
            .derivativeSuffix = std::to_string(edge),
            .stripAllMetadata = false};
}

const char* outputExtension(ResizedExportFormat format)
{
    switch (format) {
    case ResizedExportFormat::tiff:
        return "tif";
    case ResizedExportFormat::dng:
        return "dng";
    case ResizedExportFormat::jpeg:
        break;
    }
    return "jpg";
}

std::string lowerExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    // The path's extension keeps its dot: "A.JPG" gives ".JPG", then "jpg". A name without an
    // extension stays empty, which neither set holds.
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

bool isRawExtension(const std::filesystem::path& file)
{
    static const std::set<std::string> raw{"nef", "nrw", "cr2", "cr3", "crw", "arw", "sr2", "srf", "raf",
                                           "rw2", "orf", "pef", "srw", "dng", "raw", "3fr", "fff", "iiq",
                                           "rwl", "mrw", "dcr", "kdc", "mef", "mos", "x3f"};
    return raw.contains(lowerExtension(file));
}

bool isRenderedExtension(const std::filesystem::path& file)
{
    static const std::set<std::string> rendered{"jpg", "jpeg", "jpe", "heic", "heif", "hif"};
    return rendered.contains(lowerExtension(file));
}

}  // namespace ovelmere
