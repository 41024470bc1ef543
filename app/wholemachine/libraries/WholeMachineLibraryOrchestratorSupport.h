/*
 * Maps a library to the file that stands for it in file checks, ignoring the case of its kind.
 */
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"

// Small helpers shared by the source files of WholeMachineLibraryOrchestrator.
namespace ovelmere::libraryorchestrator {

using Kind = WholeMachineLibraryKind;
using OutcomeKind = WholeMachineLibraryOutcome::Kind;

// Must stay relative: joining an absolute path with "/" would discard the library's own path.
inline constexpr const char* kPhotosDatabase = "database/Photos.sqlite";

inline std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "/P/A.photoslibrary" gives "/P/A.photoslibrary/database/Photos.sqlite"; other kinds are returned
// unchanged.
inline std::string factsPath(const std::string& path, const std::string& kind)
{
    if (lowered(kind) == ".photoslibrary")
        return (std::filesystem::path(path) / kPhotosDatabase).string();
    return path;
}

}  // namespace ovelmere::libraryorchestrator
