#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/DesktopApplications.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// The applications that open files with an extension; the gallery's discovery by default.
using ApplicationsForExtension = std::function<std::vector<platform::DesktopApplication>(const std::string& extension)>;

// The editors offered for JPEG photos: the applications that open "jpg", each entry once.
std::vector<platform::DesktopApplication> jpegEditorCandidates(const ApplicationsForExtension& lookup);
// The editors that open every one of `rawExtensions`, in the order the first extension lists
// them; none when the list is empty or no application opens them all.
std::vector<platform::DesktopApplication> rawEditorCandidates(const std::vector<std::string>& rawExtensions,
                                                    const ApplicationsForExtension& lookup);

// A stored editor that is neither empty nor a path is taken as a desktop entry id: it becomes
// the path of the one installed entry with that id, or empty when none or several are found.
void normalizeStoredEditor(platform::Preferences& preferences, const std::string& key);

}  // namespace ovelmere
