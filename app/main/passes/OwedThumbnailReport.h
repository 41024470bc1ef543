#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ovelmere {

namespace platform {
class Preferences;
}
class PhotosThumbnailBuilder;
class ThumbnailCatalogue;

// The thumbnails log line that says a whole-library check could not read the library.
std::string owedThumbnailPassMessage(bool building, const std::string& route, const std::string& detail);

// Thumbnails are still owed because the whole-library check could not read the library: the
// reason goes to the thumbnails log as an error, the next opening owes the pass again and, while
// a build runs, a whole-library pass is queued behind it. `route` names who asked ("launch",
// "additive restore"). Main thread.
void reportOwedThumbnailPass(PhotosThumbnailBuilder& builder, platform::Preferences& preferences,
                             const std::string& route, const std::string& detail, bool wholeLibrary = true);

// A whole-library thumbnail pass that reads the library first: a read that fails is reported
// with `route` ("launch", "scan completion") and the pass stays owed. When given,
// `promptForMissingAccess` is handed every photo's path, in record order, before the pass
// starts (the launch gives it after a restore whose folders are still to be checked, a folder
// sync's completion always). Main thread; yields once before it reads.
QCoro::Task<void> runOwedThumbnailPass(QPointer<PhotosThumbnailBuilder> builder, ThumbnailCatalogue* catalogue,
                                       platform::Preferences* preferences, std::string route,
                                       std::function<void(std::vector<std::string>)> promptForMissingAccess);

}  // namespace ovelmere
