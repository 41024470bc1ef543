#pragma once

#include <string>

namespace ovelmere {

// What a missing original inside a photo-library package says: the package and the folders on
// the way are there (the library keeps the original with its cloud service), or nothing is
// learned.
enum class LibraryOriginal { folderPresent, nothingLearned };

// Walks from the library package down the original's folders without following links; the
// first part that is missing decides: a folder above it that lists an entry means the library
// is there. Blocks.
LibraryOriginal photosLibraryOriginalState(const std::string& path);

}  // namespace ovelmere
