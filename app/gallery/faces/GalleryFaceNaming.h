#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/faces/FaceSearchValues.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class PhotosView;

// A subject searched, with its matches.
using FaceSearchGroupResult = std::pair<FaceRecognitionSeedGroup, std::vector<coreapi::FaceSearchMatchRecord>>;
// The persons names were saved for, and whether a save found the curation lease taken.
struct FaceSearchNamesSaved {
    std::vector<coreapi::PersonClusterAcceptResult> saved{};
    bool refused = false;
};

// Saving the names typed for a face search: the core assigns the matched faces to the person of
// that name, each save under a curation claim, which a backup or restore refuses. Afterwards it
// offers, person by person, to move matched faces that other people's names hold. Main thread.
class GalleryFaceNaming : public QObject {
    Q_OBJECT
public:
    // `refreshShown` narrows the face search shown again after faces moved.
    GalleryFaceNaming(PhotosView& view, std::function<QCoro::Task<void>()> refreshShown, QObject* parent = nullptr);

    void setCurationLease(CatalogueCurationLease* lease) { m_lease = lease; }

    // A picker search's groups: a group's own name, or with one group the name typed for the search.
    QCoro::Task<FaceSearchNamesSaved> saveFaceSearchNames(std::vector<FaceSearchGroupResult> groups,
                                                         std::optional<std::string> typedName, double threshold);
    QCoro::Task<FaceSearchNamesSaved> saveFaceSearchName(std::vector<coreapi::FaceSearchMatchRecord> matches,
                                                        std::optional<std::string> name, double threshold,
                                                        std::vector<int64_t> explicitSeedFaceObservationIDs);
    // Only names whose key is in `offerNameKeys`; faces in `excludedFaceIDs` are never offered.
    QCoro::Task<void> offerToMoveFacesNamedAsOthers(std::vector<coreapi::PersonClusterAcceptResult> saved,
                                                    std::set<int64_t> excludedFaceIDs,
                                                    std::set<std::string> offerNameKeys, double threshold);

private:
    PhotosView& m_view;
    std::function<QCoro::Task<void>()> m_refreshShown;
    QPointer<CatalogueCurationLease> m_lease{};
};

}  // namespace ovelmere
