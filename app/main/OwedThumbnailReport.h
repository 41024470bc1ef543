#pragma once

#include <string>

namespace ovelmere {

namespace platform {
class Preferences;
}
class PhotosThumbnailBuilder;

// The thumbnails log line that says a whole-library check could not read the library.
std::string owedThumbnailPassMessage(bool building, const std::string& route, const std::string& detail);

// Thumbnails are still owed because the whole-library check could not read the library: the
// reason goes to the thumbnails log as an error, the next opening owes the pass again and, while
// a build runs, a whole-library pass is queued behind it. `route` names who asked ("launch",
// "additive restore"). Main thread.
void reportOwedThumbnailPass(PhotosThumbnailBuilder& builder, platform::Preferences& preferences,
                             const std::string& route, const std::string& detail, bool wholeLibrary = true);

}  // namespace ovelmere
