/*
 * Builds the submenu that starts a look-alike search from one photo. Both public functions add the
 * command to the given menu and then let followState fill it, either with the search actions when
 * the photo's state is ready or with one disabled line that says why not. The submenu is refilled
 * whenever it opens and, while open, whenever the context reports a change. The context is copied
 * into the callbacks, so its flags stay as they were when the menu was built, while stateOf is
 * asked anew at each fill.
 */
#include "app/gallery/menus/GalleryFindLikeThisOne.h"

#include <QAction>
#include <QMenu>

namespace ovelmere {

namespace {

const QString kTitle = QStringLiteral("Find Photos Like This One");
const QString kHelp = QStringLiteral("Find photos that look like this one.");
const QString kCollectionShown = QStringLiteral("Not available while a collection is shown");
const QString kAlreadySearching = QStringLiteral(
    "A search is already running. Wait for it to finish, or press Stop beside its progress bar at the bottom of the "
    "window.");

// A QMenu shows its items' tooltips only when asked to: the command's help lives on the menu that
// holds it, the reasons of its items on the submenu.
QMenu* addCommandSubmenu(QMenu& menu, const FindLikeThisOneContext& context)
{
    // The parent menu owns the submenu; addMenu() alone would not take ownership.
    auto* submenu = new QMenu(kTitle, &menu);
    submenu->setToolTipsVisible(true);
    menu.setToolTipsVisible(true);
    QAction* item = menu.addMenu(submenu);
    item->setToolTip(context.isSearching ? kAlreadySearching : kHelp);
    item->setEnabled(!context.isSearching);
    return submenu;
}

QAction* disabledItem(QMenu& menu, const QString& title)
{
    QAction* item = menu.addAction(title);
    item->setEnabled(false);
    return item;
}

// With no lookup, or no answer for this id yet, the photo counts as checking, so the search
// actions appear only on a definite ready.
SemanticSimilarMenuState knownState(const FindLikeThisOneContext& context, int64_t id)
{
    if (!context.stateOf)
        return SemanticSimilarMenuState::checking;
    return context.stateOf(id).value_or(SemanticSimilarMenuState::checking);
}

void addSearchItems(QMenu& menu, const coreapi::ImageRecord& record, const FindLikeThisOneContext& context)
{
    const QString cannotNarrow = QStringLiteral(
        "A collection replaces the query, so it can’t be narrowed. Use in All Photos, or clear the collection first.");
    QAction* current = menu.addAction(QStringLiteral("in Current View"));
    current->setEnabled(!context.collectionShown);
    current->setToolTip(context.collectionShown
                            ? cannotNarrow
                            : QStringLiteral("Find photos that look like this one within what the gallery is showing "
                                             "now."));
    // Record and callback are captured by value because the caller's arguments may be gone when
    // the item is chosen. An empty callback makes the item do nothing.
    QObject::connect(current, &QAction::triggered, [record, act = context.inCurrentView] {
        if (act)
            act(record);
    });
    // The two placements exclude each other, so the note appears at most once: here with its
    // reason as a tooltip, or at the end behind a separator.
    if (context.collectionShown && context.collectionNoteAfterCurrentView)
        disabledItem(menu, kCollectionShown)->setToolTip(cannotNarrow);
    QAction* all = menu.addAction(QStringLiteral("in All Photos"));
    all->setToolTip(QStringLiteral("Find photos that look like this one anywhere in your library."));
    QObject::connect(all, &QAction::triggered, [record, act = context.inAllPhotos] {
        if (act)
            act(record);
    });
    if (context.collectionShown && !context.collectionNoteAfterCurrentView) {
        menu.addSeparator();
        disabledItem(menu, kCollectionShown);
    }
}

// The items for the photo's state as the cache knows it now; filled again each time the submenu
// opens, so an answer that arrived after the context menu was built is shown.
void fillStateItems(QMenu& submenu, const coreapi::ImageRecord& record, const FindLikeThisOneContext& context)
{
    // clear() deletes the actions the submenu owns, along with their connections. Without it, each
    // opening would add another set of items.
    submenu.clear();
    const SemanticSimilarMenuState state = knownState(context, record.id);
    if (state == SemanticSimilarMenuState::ready)
        addSearchItems(submenu, record, context);
    else
        disabledItem(submenu, semanticSimilarMenuText(state));
}

void followState(QMenu& submenu, const coreapi::ImageRecord& record, const FindLikeThisOneContext& context)
{
    fillStateItems(submenu, record, context);
    // The fill above gives the submenu content from the start; this one renews it at each opening.
    // With the submenu as context object, the connection ends when it is destroyed, so the
    // captured pointer is never used after that.
    QObject::connect(&submenu, &QMenu::aboutToShow, &submenu,
                     [menu = &submenu, record, context] { fillStateItems(*menu, record, context); });
    // An open submenu still on "Checking…" follows the answer when it comes.
    if (context.followStates)
        context.followStates(&submenu, [menu = &submenu, record, context] {
            // A closed submenu can skip the refresh, since opening it fills it again anyway.
            if (menu->isVisible())
                fillStateItems(*menu, record, context);
        });
}

}  // namespace

// Ready has no text because fillStateItems shows the search actions instead. The switch has no
// default, so compilers can warn when a new state lacks its text.
QString semanticSimilarMenuText(SemanticSimilarMenuState state)
{
    switch (state) {
    case SemanticSimilarMenuState::ready: return {};
    case SemanticSimilarMenuState::checking: return QStringLiteral("Checking…");
    case SemanticSimilarMenuState::notIndexed: return QStringLiteral("Not indexed yet");
    case SemanticSimilarMenuState::indexNotBuilt: return QStringLiteral("Search index not built");
    case SemanticSimilarMenuState::indexUnreadable: return QStringLiteral("Search index can’t be read");
    case SemanticSimilarMenuState::unavailable: return QStringLiteral("Search isn’t available on this computer right now.");
    case SemanticSimilarMenuState::missing: return QStringLiteral("Not in the catalog");
    }
    return {};
}

void addFindPhotosLikeThisOneItem(QMenu& menu, const std::vector<coreapi::ImageRecord>& records, int photoCount,
                                  const FindLikeThisOneContext& context)
{
    QMenu* submenu = addCommandSubmenu(menu, context);
    // The count and the records can differ: with photoCount 3 and one record, the command still
    // asks for a single photo. The size test also keeps front() from being called on an empty
    // vector.
    if (photoCount != 1 || records.size() != 1) {
        disabledItem(*submenu, QStringLiteral("Select one photo"));
        return;
    }
    const coreapi::ImageRecord& record = records.front();
    // Asked before the first fill, so an answer that is there at once already shows in it; a later
    // one arrives through followStates or the next opening.
    if (context.requestState)
        context.requestState(record.id);
    followState(*submenu, record, context);
}

void addFindPhotosLikeThisOneMenu(QMenu& menu, const coreapi::ImageRecord& record, const FindLikeThisOneContext& context)
{
    QMenu* submenu = addCommandSubmenu(menu, context);
    followState(*submenu, record, context);
}

}  // namespace ovelmere
