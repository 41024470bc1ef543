#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "EditingCore/FileIO/AtomicExportFileWriter.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/scan/reading/ScanFolderNotes.h"

namespace ovelmere {

class ScanService;

struct EditorSaveCatalogueOutcome {
    std::optional<int64_t> imageID{};   // the saved photo's row
    std::optional<std::string> issue{};  // none when it was inserted or refreshed
    bool thumbnailBuilt = true;          // a launch replay: the thumbnail was made from the proved bytes
    std::optional<std::string> vectorCleanupWarning{};  // the catalogue's, a further issue of the save
    std::optional<coreapi::ImageRecord> record{};       // a live save: the row as read back
    bool refreshed = false;                             // a live save: an existing row was refreshed
};

// The catalogue step of a saved photo at `path` (the catalogue's spelling of a row it refreshes),
// inserting a row only when `insertIfMissing`.
using EditorSaveCatalogueStep = std::function<QCoro::Task<EditorSaveCatalogueOutcome>(
    std::string path, editing::AtomicExportFileWriter::FileContentProof proof, bool insertIfMissing)>;

// Where a save's catalogue step, live or finished at launch, tells the window and Folder Sync what
// changed.
struct EditorSaveCatalogueNotices {
    std::function<void()> catalogueDidChange{};
    std::function<void()> thumbnailCacheDidChange{};
    // Folder Sync's record of the folders' times (the second argument: empty folders, none here).
    std::function<QCoro::Task<void>(std::set<std::string>, std::map<std::string, ScannedEmptyFolder>)>
        recordFolderTimes{};
};

// The catalogue step of a live save, on the saved photo's proved bytes: the row inserted or
// refreshed and read back. An answer that does not fit the intent is an issue carrying the
// catalogue's message, a row that cannot be read back another. Once the catalogue took the
// photo both tabs are told of the row and the folder's time is recorded; the save's closeout
// makes the thumbnail. Main thread.
QCoro::Task<EditorSaveCatalogueOutcome> catalogueEditorSave(QPointer<ScanService> scan, EditorSaveCatalogueNotices notices,
                                                           std::string path,
                                                           editing::AtomicExportFileWriter::FileContentProof proof,
                                                           bool insertIfMissing);

// The catalogue step of a save the launch finishes; `clearedPaths` are the old pixels' paths whose
// cached thumbnails the replay removed already.
using EditorSaveReplayCatalogueStep = std::function<QCoro::Task<EditorSaveCatalogueOutcome>(
    std::string path, editing::AtomicExportFileWriter::FileContentProof proof, bool insert,
    std::vector<std::string> clearedPaths)>;

// The launch replay's catalogue step: the row inserted (only when `insert`) or refreshed from the
// proved bytes and read back, the folder's time recorded, then the thumbnail made again in the
// build lane, the search vector marked stale around that write for a refreshed row. An answer that
// does not fit the intent, or a row that cannot be read back, is an issue carrying the catalogue's
// message; a thumbnail that is not built leaves `thumbnailBuilt` false. Main thread.
QCoro::Task<EditorSaveCatalogueOutcome> replayEditorSaveCatalogue(QPointer<ScanService> scan,
                                                                  EditorSaveCatalogueNotices notices, std::string path,
                                                                  editing::AtomicExportFileWriter::FileContentProof proof,
                                                                  bool insert, std::vector<std::string> clearedPaths);

}  // namespace ovelmere
