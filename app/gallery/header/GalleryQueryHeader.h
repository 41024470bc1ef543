#pragma once

#include <QObject>

#include "app/gallery/search/GallerySearchSheet.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

class GallerySearchModel;
class PhotosView;
class QueryHeaderBar;
class QueryHeaderFieldState;
class SemanticSearchRunner;
class SemanticSimilarMenuStateCache;

// The Photos tab's find query put together: its search model, the Description Search field state,
// the query header bar over the grid and the query sheet it opens. The tab pages through the
// model's query; the bar shows it and changes it only through the model. Main thread.
class GalleryQueryHeader : public QObject {
    Q_OBJECT
public:
    GalleryQueryHeader(PhotosView& view, SemanticSearchRunner& runner, platform::Preferences& preferences,
                       SearchSheetGuards guards = {}, QObject* parent = nullptr);

    GallerySearchModel& model() const { return *m_model; }
    QueryHeaderBar& bar() const { return *m_bar; }
    QueryHeaderFieldState& field() const { return *m_field; }

    // Opens the query sheet over the tab's window; returns it (it deletes itself when closed).
    GallerySearchSheet* openSheet();
    // "Find Photos Like This One" from a photo: within what the tab shows (adds the look-alike
    // condition to the query), or anywhere in the library (the condition alone, and the face
    // search, collections and sidebar selection dropped if nobody changed them meanwhile).
    void findLikeThisOne(const coreapi::ImageRecord& record, bool allPhotos);
    SemanticSimilarMenuStateCache& similarMenuStates() const { return *m_similarStates; }

signals:
    // The bar's "Collections" link or menu item: whoever owns the collection chooser opens it.
    void collectionsChooserRequested();

private:
    void fillFindLikeThisOne(SemanticSearchRunner& runner);
    void placeSemanticStrips(SemanticSearchRunner& runner);

    PhotosView& m_view;
    platform::Preferences& m_preferences;
    SearchSheetGuards m_guards;
    GallerySearchModel* m_model = nullptr;
    QueryHeaderFieldState* m_field = nullptr;
    QueryHeaderBar* m_bar = nullptr;
    SemanticSimilarMenuStateCache* m_similarStates = nullptr;
};

}  // namespace ovelmere
