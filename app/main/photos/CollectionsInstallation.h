#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

class QWidget;

namespace ovelmere {

class BrowseView;
class CatalogueCurationLease;
class CollectionStore;
class GalleryQueryHeader;
class KeywordStore;
class PhotosView;

// Collections and keywords in the application: the one collection store and keyword store over
// the application's curation lease, their sheets shown while a store presents, and the gallery's
// routes to them (Collection…, Keyword…, Remove Keywords…, the header's collection chooser).
class CollectionsInstallation : public QObject {
    Q_OBJECT
public:
    CollectionsInstallation(CatalogueCurationLease& lease, std::function<QWidget*()> window, QObject* parent = nullptr);

    CollectionStore& collections() const { return *m_collections; }
    KeywordStore& keywords() const { return *m_keywords; }

    // Fills the gallery's routes and hooks and follows its header's collection chooser.
    void installInGallery(PhotosView& photos, GalleryQueryHeader& header);
    // The keyword removal sheet for the gallery's chosen photos and its query's keywords.
    void presentKeywordRemoveSheet(PhotosView& photos, std::vector<int64_t> ids);

private:
    void followPresentation();

    std::function<QWidget*()> m_window;
    CollectionStore* m_collections = nullptr;
    KeywordStore* m_keywords = nullptr;
};

// Claim and release hooks over the application's lease for writers that pair the two calls: each
// granted claim is held until a release. The lease is read through `lease` when a claim is asked
// for, so the hooks may be made before it exists (nothing is refused then).
struct PairedClaimHooks {
    std::function<bool()> claim;
    std::function<void()> release;
    std::function<bool()> busy;
};

PairedClaimHooks pairedClaimHooks(CatalogueCurationLease* const* lease);

}  // namespace ovelmere
