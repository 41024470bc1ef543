#pragma once

#include <QObject>
#include <QIcon>
#include <QPointer>

#include "app/gallery/search/GallerySearchSheet.h"

class QPushButton;

namespace ovelmere {

class BrowseView;
class CollectionSelectModel;
class CollectionSelectSheet;
class GallerySearchModel;
class QueryHeaderBar;
class QueryHeaderFieldState;
class SemanticSearchRunner;
class SemanticSimilarMenuStateCache;

// The Browse tab's query put together: its search model, the Description Search field state, the
// query header bar over the table with its Refresh button, and the query and collection sheets the
// bar opens. The view follows the model; each change the bar asks for ends in the view's reset
// and page 1. Main thread.
class BrowseQueryHeader : public QObject {
    Q_OBJECT
public:
    // `similarStates`: the application's one cache of look-alike states; none: the header keeps its own.
    BrowseQueryHeader(BrowseView& view, SemanticSearchRunner& runner, SearchSheetGuards guards = {},
                      SemanticSimilarMenuStateCache* similarStates = nullptr, QObject* parent = nullptr);

    GallerySearchModel& model() const { return *m_model; }
    QueryHeaderBar& bar() const { return *m_bar; }
    QueryHeaderFieldState& field() const { return *m_field; }
    QPushButton* refreshButton() const { return m_refresh; }

    // Opens the query sheet over the tab's window; returns it (it deletes itself when closed).
    GallerySearchSheet* openSheet();
    // Opens the collection sheet over the tab's picks; returns it (it deletes itself when closed).
    CollectionSelectSheet* openCollectionSheet();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStatus();
    void showRefreshForm();

    BrowseView& m_view;
    SearchSheetGuards m_guards;
    GallerySearchModel* m_model = nullptr;
    QueryHeaderFieldState* m_field = nullptr;
    QueryHeaderBar* m_bar = nullptr;
    CollectionSelectModel* m_collections = nullptr;
    QPointer<CollectionSelectSheet> m_collectionSheet;
    QPushButton* m_refresh = nullptr;
    QIcon m_refreshSymbol;  // the theme's picture, before its colours
};

}  // namespace ovelmere
