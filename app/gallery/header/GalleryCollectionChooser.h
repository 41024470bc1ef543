#pragma once

#include <QObject>
#include <QPointer>

namespace ovelmere {

class CollectionSelectModel;
class CollectionSelectSheet;
class GalleryQueryHeader;
class PhotosView;

// The gallery tab's collection filter: the header's "Collections" opens the collection filter
// sheet over the tab's picks; Select or Clear Collection writes them to the tab, which shows
// page 1 of exactly those collections' photos. Main thread.
class GalleryCollectionChooser : public QObject {
    Q_OBJECT
public:
    GalleryCollectionChooser(PhotosView& photos, GalleryQueryHeader& header, QObject* parent = nullptr);

    CollectionSelectModel& model() const { return *m_model; }
    // Opens the sheet (window-modal over the tab's window); the one shown, if any.
    void present();
    CollectionSelectSheet* sheet() const;

private:
    QPointer<PhotosView> m_photos;
    QPointer<GalleryQueryHeader> m_header;
    CollectionSelectModel* m_model = nullptr;
    QPointer<CollectionSelectSheet> m_sheet;
};

}  // namespace ovelmere
