#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/applephotos/ApplePhotosMaterializeGate.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class CopyCatalogueImporter;

// The files a command hands outside the catalogue (to another application, to the file manager):
// a photo of an Apple Photos library is never handed out from inside the library; its original is
// copied into the Apple Photos download folder (under date folders when "copyOrganizeByDate" is
// on), a new copy is catalogued, and the copy is handed out. Records are handled one after
// another. Main thread; the file copies run on the blocking copy queue.
class ApplePhotosEditCopyOut {
public:
    struct Services {
        platform::Preferences& preferences;
        CopyCatalogueImporter* importer = nullptr;  // none: copies are not catalogued
        QPointer<ApplePhotosMaterializeGate> gate{};
        // The Apple Photos asset identifier the catalogue keeps for a photo; the default asks the core.
        std::function<QCoro::Task<std::optional<std::string>>(int64_t imageID)> externalSourceID{};
    };
    using Failure = std::function<void(const std::string& message)>;

    static constexpr const char* kNoDownloadFolder =
        "Couldn’t prepare the download folder (~/Downloads/Ovelmere). Pick a download folder from the File menu and "
        "try again.";

    explicit ApplePhotosEditCopyOut(Services services);
    // A call still under way ends at its next step, touching nothing of the services again.
    ~ApplePhotosEditCopyOut();
    ApplePhotosEditCopyOut(const ApplePhotosEditCopyOut&) = delete;
    ApplePhotosEditCopyOut& operator=(const ApplePhotosEditCopyOut&) = delete;

    // One file per record that can be opened, in order. A failed copy is told to `onFailure` and
    // left out; a library photo whose original is still missing is left out silently; the whole
    // list is empty when the user called the originals' download off.
    QCoro::Task<std::vector<std::string>> editableFiles(std::vector<coreapi::ImageRecord> records, Failure onFailure);
    // Copies started and not finished: while above zero a Photos original is being copied.
    int64_t copiesInFlight() const { return m_state->copiesInFlight; }

private:
    struct CopyStep {
        std::string text;  // the file to open, or the failure message
        bool failed = false;
    };
    // What a call under way keeps: the services belong to the application and go with this object,
    // which marks them gone; a call checks after every step.
    struct State {
        Services services;
        int64_t copiesInFlight = 0;
        bool ownerGone = false;
    };
    static QCoro::Task<CopyStep> copyOut(std::shared_ptr<State> state, coreapi::ImageRecord record,
                                         std::filesystem::path folder, bool organizeByDate, std::string assetUUID);

    std::shared_ptr<State> m_state;
};

}  // namespace ovelmere
