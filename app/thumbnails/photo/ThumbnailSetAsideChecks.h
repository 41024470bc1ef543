#pragma once

#include <string>

#include "app/operationlog/ledgers/ThumbnailFileFailure.h"

namespace ovelmere {

// What a missing original inside a photo-library package says: the package and the folders on
// the way are there (the library keeps the original with its cloud service), or nothing is
// learned.
enum class LibraryOriginal { folderPresent, nothingLearned };

// Walks from the library package down the original's folders without following links; the
// first part that is missing decides: a folder above it that lists an entry means the library
// is there. Blocks.
LibraryOriginal photosLibraryOriginalState(const std::string& path);

// What the original of a photo whose thumbnail failed is like now: reachable, readable, empty.
// A refusal or failure keeps its errno; a missing file has none. Opens and reads the file only
// when it is a local regular file on a connected drive. Blocks.
ThumbnailFileExamination probeUnmadePhoto(const std::string& path);

}  // namespace ovelmere
