#include "app/cloud/CloudPromptWording.h"

#include <QLocale>

namespace ovelmere {

std::string cloudPreviewOutcomeLine(int64_t count, bool downloaded, bool isLibrary)
{
    const bool single = count == 1;
    return QLocale().toString(static_cast<qlonglong>(count)).toStdString() + " " + (isLibrary ? "library" : "catalog")
        + " " + (single ? "preview" : "previews") + " " + (single ? "is" : "are") + " stored online only "
        + (downloaded ? "and were downloaded on request."
                      : "and were skipped; their thumbnails will be built from the originals instead.");
}

}  // namespace ovelmere
