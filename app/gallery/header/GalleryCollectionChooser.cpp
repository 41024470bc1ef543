#include "app/gallery/header/GalleryCollectionChooser.h"

#include "app/collections/CollectionSelect.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/header/GalleryQueryHeader.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/gallery/tab/PhotosView.h"

namespace ovelmere {

GalleryCollectionChooser::GalleryCollectionChooser(PhotosView& photos, GalleryQueryHeader& header, QObject* parent)
    : QObject(parent)
    , m_photos(&photos)
    , m_header(&header)
    , m_model(new CollectionSelectModel(this))
{
    connect(&header, &GalleryQueryHeader::collectionsChooserRequested, this, &GalleryCollectionChooser::present);
}

CollectionSelectSheet* GalleryCollectionChooser::sheet() const
{
    return m_sheet;
}

void GalleryCollectionChooser::present()
{
    if (!m_photos || m_sheet)
        return;
    // The header bar may have emptied the tab's choice since the model last saw it.
    m_model->setLabels(m_photos->tabState().collectionLabels);
    QPointer<PhotosView> tab = m_photos;
    QPointer<CollectionSelectModel> model(m_model);
    QPointer<GalleryQueryHeader> header = m_header;
    m_sheet = new CollectionSelectSheet(*m_model, [tab, model, header] {
        if (!tab || !model)
            return;
        tab->setCollectionLabels(model->labels());
        // Chosen collections replace the find query; any choice ends a face search.
        if (!model->labels().empty() && header)
            header->model().clear();
        tab->actions().faces().clearFaceSearch();
        tab->loadPage(1);
    }, m_photos->window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

}  // namespace ovelmere
