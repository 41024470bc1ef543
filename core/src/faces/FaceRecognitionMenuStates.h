#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue_worker/CatalogueWorker.h"
#include "faces/FaceReads.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// A face as the vector store keys it: the analysed photo and the face's index there.
using AnalyzedFaceKey = std::pair<int64_t, int64_t>;

// What the vector store told about one embedding contract: the faces that have a stored
// embedding, or that it could not be asked.
struct EmbeddedFaces {
    std::set<AnalyzedFaceKey> keys{};
    bool storeUnavailable = false;
};

// The catalogue half: one state per requested photo that the catalogue holds, in the order
// first requested, with its focus analysis status, its faces of `algorithmVersion` and how
// many of them `embedded` holds. A failed image read answers nothing, a failed face read
// leaves the counts at 0; each writes its line on standard error.
std::vector<FaceRecognitionMenuState> faceRecognitionMenuStates(Connection& connection,
                                                                const std::vector<int64_t>& ids,
                                                                const std::string& algorithmVersion,
                                                                const EmbeddedFaces& embedded);

// The same as a catalogue worker job taking the lock itself; with no catalogue open it
// writes "Catalogue not initialized" and answers nothing.
WorkerFuture<std::vector<FaceRecognitionMenuState>> faceRecognitionMenuStatesJob(CatalogueWorkers& workers,
                                                                                 std::vector<int64_t> ids,
                                                                                 std::string algorithmVersion,
                                                                                 EmbeddedFaces embedded);

}  // namespace ovelmere::core
