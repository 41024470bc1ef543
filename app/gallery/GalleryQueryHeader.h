#pragma once

#include <QObject>

#include "app/gallery/GallerySearchSheet.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

class GallerySearchModel;
class PhotosView;
class QueryHeaderBar;
class QueryHeaderFieldState;
class SemanticSearchRunner;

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

private:
    PhotosView& m_view;
    platform::Preferences& m_preferences;
    SearchSheetGuards m_guards;
    GallerySearchModel* m_model = nullptr;
    QueryHeaderFieldState* m_field = nullptr;
    QueryHeaderBar* m_bar = nullptr;
};

}  // namespace ovelmere
