#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "app/infrastructure/widgets/ScopeSymbol.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/query/FilterSegment.h"
#include "app/query/FittedHeaderText.h"
#include "app/query/QueryHeaderLayout.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QShortcut;
class QSpacerItem;
class QToolButton;

namespace ovelmere {

class QueryHeaderFieldState;
class QueryHeaderMediaControl;

// The one-line header over a tab's grid: the query as a sentence with its caption, link and clear
// button, the media control, the Description Search field with its Breadth and Order menus, and
// the owner's trailing widget. It lays itself out in the full, middle or compact step from its
// width. It owns no query: the owner hands the query in and carries out what the bar asks for.
// Ctrl+Shift+F puts the cursor in the field of the tab in front. Main thread.
class QueryHeaderBar : public QWidget {
    Q_OBJECT
public:
    enum class Tab { photos, browse };

    static inline const QString kBusyHelp = QStringLiteral(
        "A search is already running. Wait for it to finish, or press Stop beside its progress bar at the bottom of "
        "the window.");

    QueryHeaderBar(Tab tab, QueryHeaderFieldState& field, double textScale = 1, QWidget* parent = nullptr);

    // The tab's query; later changes keep the field's draft in step with the query's words.
    void setQuery(std::vector<FilterSegment> segments, std::vector<Connector> connectors);
    void setSearching(bool searching);
    void setCountPhrase(std::optional<QString> phrase, const QString& help = {});
    // A "similar to" search found nothing but its seed: the notice, and "Try Wide" unless the
    // breadth already is wide.
    void setSeedOnly(bool seedOnly);
    // The file names of "similar to" seeds the tab knows, by catalogue id.
    void setSeedNames(std::map<int64_t, std::string> names);
    // The tab's picked collections, in picking order; shown while the query is empty.
    void setCollections(QStringList labels);
    const QStringList& collections() const { return m_collections; }
    // Present while the tab shows a face search: the sentence then keeps only the query prompt
    // (empty query) or the seed-only notice, and the menu offers no collections.
    void setFaceScopeTitle(std::optional<QString> title);
    // The note of photos still missing from the search index; the bar takes it over and shows it
    // after the sentence of a one-condition semantic query only.
    void setIndexNote(QWidget* note);
    QWidget* indexNoteSlot() const { return m_indexNoteSlot; }
    // The owner's view of a face search's scope; the bar takes it over and shows it after the
    // prompt or the notice while a face-scope title is set, in every step but the compact one. It
    // is never drawn narrower than its minimum width: the bar takes a smaller step first.
    void setFaceScope(QWidget* view);
    QWidget* faceScopeSlot() const { return m_faceScopeSlot; }
    void setTrailingWidths(QueryHeaderTrailingWidths widths);
    // The owner's trailing widths at a text scale, asked again whenever the scale changes.
    void setTrailingWidths(std::function<QueryHeaderTrailingWidths(double textScale)> widthsAt);
    void setTrailing(QWidget* trailing);
    // Items the tab puts first in the compact step's menu each time it opens (a face search's).
    void setCompactExtra(std::function<void(QMenu*)> fill) { m_compactExtra = std::move(fill); }
    // The bar of the tab that is not in front is disabled, and its field loses focus.
    void setShownTab(bool shown);
    void setMediaType(coreapi::MediaType mediaType);
    // Sizes the bar, its texts, spacings and option buttons for another interface text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    double textScale() const { return m_scale; }

    // A focus request (Ctrl+Shift+F): honoured one turn later, only in front and while no search runs.
    void requestDescriptionFocus();
    void submitDescriptionSearchDraft();
    void clearDescriptionSearch();

    QueryHeaderStep step() const { return m_step; }
    // The bar never asks for more width than it is given: its row clips at the trailing end.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QueryHeaderTrailingWidths trailingWidths() const { return m_trailingWidths; }
    QString sentenceCaption() const;
    QString sentenceText() const;
    QString scopeSummary() const;
    // The compact scope button's picture, by the same order as the summary: a face search, then a
    // query, then picked collections.
    ScopeSymbol scopeSymbol() const;
    QLineEdit* descriptionField() const { return m_field; }
    QueryHeaderMediaControl* mediaControl() const { return m_media; }
    int focusRequests() const;
    // The compact step's popover with its own Description Search field; open while the field
    // state's `compactPopoverShown` is.
    QWidget* compactPopover() const { return m_popover; }
    QToolButton* scopeButton() const { return m_scopeButton; }
    QLabel* seedOnlyNotice() const { return m_seedOnly; }
    QPushButton* tryWideButton() const { return m_tryWide; }
    QPushButton* collectionsButton() const { return m_collectionsLink; }
    QToolButton* clearCollectionsButton() const { return m_clearCollections; }
    QPushButton* queryLinkButton() const { return m_link; }

    // The phrase a query of exactly one looks-like or similar-to condition reads as, and whether
    // it is a looks-like one; none for any other query.
    static std::optional<std::pair<bool, QString>> oneConditionSemanticPhrase(
        const std::vector<FilterSegment>& segments, const std::map<int64_t, std::string>& seedNamesByID);
    // The compact step's menu as it would open now.
    void fillScopeMenu(QMenu* menu);
    QLineEdit* compactPopoverField() const { return m_popoverField; }
    QLabel* compactPopoverTitle() const { return m_popoverTitle; }
    // The clear button over the popover field's trailing end; shown while there is a draft.
    QAction* compactPopoverClear() const { return m_popoverClear; }

signals:
    void openQueryRequested();
    // The owner empties the tab's query, then runs it again.
    void clearQueryRequested();
    void descriptionChangeRequested(const DescriptionSearchChange& change);
    void mediaTypeChosen(coreapi::MediaType mediaType);
    void openCollectionsRequested();
    // The bar has emptied its collections; the owner empties the tab's choice and runs it again.
    void clearCollectionsRequested();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The step for the bar's width now; a face-scope view's sentence must fit whole.
    QueryHeaderStep fittingStep() const;
    int mediaWidth(QueryHeaderStep step) const;
    int rowWidthBesideSentence(QueryHeaderStep step) const;
    void applyStep();
    void placeRow();
    void fitField();
    void makeCompactPopover();
    void sizeCompactPopover();
    void sizeScopeButton();
    void tryWide();
    bool offersTryWide() const;
    void refreshSeedOnly();
    void showCompactPopover(bool shown);
    void refreshPopoverBusy();
    void refreshSentence();
    // The links' colour, and their underline while the pointer is over them.
    void styleLinks();
    void refreshOptions();
    std::optional<QString> looksLikeWords() const;
    std::optional<std::pair<SemanticBreadth, bool>> semanticOptions() const;
    QMenu* breadthMenu(QWidget* parent);
    QMenu* orderMenu(QWidget* parent);

    Tab m_tab;
    QueryHeaderFieldState& m_fieldState;
    double m_scale;
    std::vector<FilterSegment> m_segments{};
    std::vector<Connector> m_connectors{};
    bool m_hasQuery = false;
    bool m_seedOnlyStatus = false;
    std::map<int64_t, std::string> m_seedNames{};
    bool m_hoveringLink = false;
    bool m_hoveringCollections = false;
    QStringList m_collections{};
    std::optional<QString> m_faceScopeTitle{};
    bool m_searching = false;
    bool m_shown = true;
    QueryHeaderTrailingWidths m_trailingWidths{};
    std::function<QueryHeaderTrailingWidths(double)> m_trailingWidthsAt{};
    QueryHeaderStep m_step = QueryHeaderStep::full;

    QWidget* m_row = nullptr;
    QToolButton* m_scopeButton = nullptr;
    QWidget* m_sentence = nullptr;
    QLabel* m_caption = nullptr;
    FittedHeaderLink* m_link = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_clearQuery = nullptr;
    QLabel* m_seedOnly = nullptr;
    QPushButton* m_tryWide = nullptr;
    QWidget* m_indexNoteSlot = nullptr;
    FittedHeaderLink* m_collectionsLink = nullptr;
    QToolButton* m_clearCollections = nullptr;
    QWidget* m_faceScopeSlot = nullptr;
    QSpacerItem* m_mediaPad = nullptr;
    QueryHeaderMediaControl* m_media = nullptr;
    QSpacerItem* m_trailingGap = nullptr;
    QLabel* m_fieldCaption = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_breadth = nullptr;
    QToolButton* m_order = nullptr;
    QToolButton* m_options = nullptr;
    QWidget* m_trailing = nullptr;
    std::function<void(QMenu*)> m_compactExtra{};
    QShortcut* m_shortcut = nullptr;
    QWidget* m_popover = nullptr;
    QLineEdit* m_popoverField = nullptr;
    QLabel* m_popoverTitle = nullptr;
    QAction* m_popoverClear = nullptr;
};

}  // namespace ovelmere
