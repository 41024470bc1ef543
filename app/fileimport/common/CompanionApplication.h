#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "platform/desktop/DesktopApplications.h"

namespace ovelmere {

// The program of the installed companion application: the first "com.quenmoor.Vantelle.desktop"
// among the applications folders (most important first) whose entry is not hidden and whose
// program (TryExec, else the first word of Exec; a bare name is looked up on $PATH) is an
// executable file. None when it is not installed. Reads files; any thread.
std::optional<std::filesystem::path> companionAppProgram(
    const std::vector<std::filesystem::path>& folders = platform::applicationFolders());

// What the question needs of the film-negative index and of the companion's file kinds.
struct CompanionQuery {
    std::function<bool(const std::string& lowerExtension)> takesExtension{};
    std::function<bool(int64_t id)> isNegative{};  // an observed read of the index's current set
    std::function<std::optional<std::filesystem::path>()> program{};
};

// Whether "Open in Vantelle" applies to the photo: a kind the companion takes (the stored
// extension, else the path's), a photo of the film-negative index, and the companion installed.
// Main thread.
bool canOpenInCompanionApp(const coreapi::ImageRecord& record, const CompanionQuery& query);

}  // namespace ovelmere
