#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "platform/desktop/DesktopApplications.h"

class QWidget;

// Hands one catalogued photo to the companion application Vantelle, installed as the desktop
// entry "com.quenmoor.Vantelle.desktop": the RAW file of a RAW+JPEG pair when the JPEG was chosen,
// a local copy of the file (an online-only file downloaded after asking), every failure in an
// alert. Main thread; no state of its own.
namespace ovelmere::VantelleLauncher {

inline constexpr const char* kDesktopId = platform::kVantelleDesktopId;
inline constexpr const char* kNotInstalled = "Vantelle is not installed, or it needs a newer version of the system.";

enum class FileKind { jpeg, heif, raw, dng, otherImage, none };

// The kind of a file extension (leading and trailing dots ignored, any case).
FileKind fileKind(const std::string& extension);

// The companion's desktop entry in the applications folders, the first one found; none when it
// is not installed. A desktop entry states no minimum system version, so an installed one is usable.
std::optional<platform::DesktopApplication> usableApplicationURL();

// What the application object lends the launcher.
struct Services {
    std::function<QWidget*()> window{};
    // A file that was downloaded: its thumbnail made again and the views told.
    std::function<void(const coreapi::ImageRecord&)> materialized{};
    // The files another program may open for `records`, a photo of an Apple Photos library copied
    // out of it first; each copy that fails is told to `onFailure` and left out. None: each
    // photo's own file.
    std::function<QCoro::Task<std::vector<std::string>>(std::vector<coreapi::ImageRecord> records,
                                                        std::function<void(const std::string& message)> onFailure)>
        localFiles{};
    // The answer of a question alert (its title, text and buttons): the button pressed, empty for none.
    std::function<QString(const QString& title, const QString& text, const QStringList& buttons)> ask{};
};

// The record handed over: a JPEG or HEIF photo's RAW counterpart when there is one.
QCoro::Task<coreapi::ImageRecord> target(coreapi::ImageRecord record);

// Whether the file at `path` may be opened now: a local or absent file may; a damaged or unknown
// one is refused with its alert; an online-only one is downloaded when the user agrees.
QCoro::Task<bool> prepareLocalFile(std::string path, coreapi::ImageRecord record, Services services);

// Opens the photo in the companion application, telling the user what stopped it. A photo of an
// Apple Photos library is handed over as its copy outside the library.
QCoro::Task<void> open(coreapi::ImageRecord record, Services services);

// "Vantelle could not open <name>." with `message`.
void showOpenFailure(const Services& services, const QString& fileName, const QString& message);

}  // namespace ovelmere::VantelleLauncher
