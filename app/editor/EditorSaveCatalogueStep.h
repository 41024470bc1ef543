#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "EditingCore/FileIO/AtomicExportFileWriter.h"

namespace ovelmere {

class ScanService;

struct EditorSaveCatalogueOutcome {
    std::optional<int64_t> imageID{};   // the saved photo's row
    std::optional<std::string> issue{};  // none when it was inserted or refreshed
};

// The catalogue step of a saved photo at `path` (the catalogue's spelling of a row it refreshes),
// inserting a row only when `insertIfMissing`.
using EditorSaveCatalogueStep = std::function<QCoro::Task<EditorSaveCatalogueOutcome>(
    std::string path, editing::AtomicExportFileWriter::FileContentProof proof, bool insertIfMissing)>;

// The catalogue step of a save, on the saved photo's bytes only while they are still the
// journalled ones: the row inserted or refreshed, its thumbnail built again from the new pixels
// (the save's fence keeps other writers off the cache file meanwhile) and its search vector
// marked stale. Main thread.
QCoro::Task<EditorSaveCatalogueOutcome> catalogueEditorSave(QPointer<ScanService> scan, std::string path,
                                                           editing::AtomicExportFileWriter::FileContentProof proof,
                                                           bool insertIfMissing);

}  // namespace ovelmere
