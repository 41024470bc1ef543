/*
 * Looks through a path from its start for the outermost photo library folder.
 */
#include "app/scan/common/PhotosLibraryPaths.h"

#include <QString>

namespace ovelmere {
namespace {

bool matches(const std::string& component)
{
    return QString::fromStdString(component).toLower().endsWith(QStringLiteral(".photoslibrary"));
}

}  // namespace

bool pathIsInsidePhotosLibrary(const std::string& path)
{
    return photosLibraryRootPath(path).has_value();
}

std::optional<std::string> photosLibraryRootPath(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        // Without a further slash the component runs to the end of the path. Empty components are
        // skipped, and "/a/B.PhotosLibrary/c.jpg" gives "/a/B.PhotosLibrary".
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start && matches(path.substr(start, end - start)))
            return path.substr(0, end);
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace ovelmere
