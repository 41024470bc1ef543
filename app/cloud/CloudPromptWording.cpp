#include "app/cloud/CloudPromptWording.h"

#include <limits>

#include <QLocale>

#include "app/infrastructure/FileByteCount.h"

namespace ovelmere {

namespace {

std::string grouped(int64_t count)
{
    return QLocale().toString(static_cast<qlonglong>(count)).toStdString();
}

}  // namespace

CloudPromptText cloudPreviewDownloadPrompt(int64_t count, int64_t byteCount, bool isLibrary)
{
    const bool single = count == 1;
    const std::string size = byteCount < 0 || byteCount == std::numeric_limits<int64_t>::max()
                                 ? std::string("size unavailable")
                                 : "about " + fileByteCountText(byteCount);
    const std::string pronoun = single ? "it" : "them";
    const std::string number = grouped(count);
    return {.title = "Download " + number + " " + (single ? "preview" : "previews") + "?",
            .message = number + " " + (single ? "preview image" : "preview images") + " for this " +
                       (isLibrary ? "library" : "catalog") + " " + (single ? "is" : "are") + " stored online only (" +
                       size + "). Ovelmere skipped " + pronoun + " so it wouldn\u2019t download " + pronoun +
                       " without asking. Downloading " + pronoun +
                       " now means thumbnails appear immediately; skipping means they\u2019ll be built from the "
                       "originals later.",
            .buttons = {"Skip them", "Download previews"},
            .offersDownload = true};
}

std::string cloudPreviewOutcomeLine(int64_t count, bool downloaded, bool isLibrary)
{
    const bool single = count == 1;
    return grouped(count) + " " + (isLibrary ? "library" : "catalog")
        + " " + (single ? "preview" : "previews") + " " + (single ? "is" : "are") + " stored online only "
        + (downloaded ? "and were downloaded on request."
                      : "and were skipped; their thumbnails will be built from the originals instead.");
}

}  // namespace ovelmere
