#include "app/gallery/commands/GalleryTileMenu.h"

#include <QFile>
#include <QMenu>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryOpenActions.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/menus/ClosureMenuItem.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/menus/GalleryFindLikeThisOne.h"
#include "app/gallery/menus/GalleryMenuCounts.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/widgets/FlagSymbol.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"

namespace ovelmere {

namespace {

QString fileName(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

ClosureMenuItem* addItem(QMenu* menu, const QString& title, std::function<void()> handler, bool enabled = true)
{
    auto* item = new ClosureMenuItem(title, std::move(handler), menu);
    item->setEnabled(enabled);
    menu->addAction(item);
    return item;
}

// Writes one curation value, then shows the page again in place.
QCoro::Task<void> applyCuration(QPointer<PhotosView> view, std::function<QCoro::Task<bool>()> write)
{
    auto writing = write();
    const bool written = co_await writing;
    if (view && written)
        view->loadPage(view->requestedPage().value_or(view->currentPage()), true);
}

void addCurationMenus(QMenu* menu, PhotosView& view, const coreapi::ImageRecord& record, bool enabled)
{
    QPointer<PhotosView> tab(&view);
    const std::string path = record.filePath;
    QMenu* flags = menu->addMenu(QStringLiteral("Set Flag"));
    flags->menuAction()->setEnabled(enabled);
    const std::pair<const char*, std::optional<std::string>> flagChoices[] = {
        {"Unflagged", std::nullopt}, {"Pick", "pick"}, {"Reject", "reject"}};
    for (const auto& choice : flagChoices) {
        const std::optional<std::string> flag = choice.second;
        const auto command = static_cast<PhotoFlag>(&choice - flagChoices);
        ClosureMenuItem* item = addItem(flags, QString::fromUtf8(choice.first), [tab, path, flag, command, record] {
            if (tab && tab->commands())
                tab->commands()->setFlag(command, record);
            else
                applyCuration(tab, [path, flag] { return coreapi::updateImageFlag(path, flag); });
        });
        item->setIcon(flagSymbolIcon(!flag ? FlagSymbol::outline : *flag == "pick" ? FlagSymbol::filled : FlagSymbol::slashed));
    }
    QMenu* labels = menu->addMenu(QStringLiteral("Set Color Label"));
    labels->menuAction()->setEnabled(enabled);
    const std::pair<const char*, std::optional<std::string>> labelChoices[] = {
        {"None", std::nullopt}, {"Red", "red"},   {"Yellow", "yellow"},
        {"Green", "green"},     {"Blue", "blue"}, {"Purple", "purple"}};
    for (const auto& choice : labelChoices) {
        const std::optional<std::string> label = choice.second;
        const auto command = static_cast<ColorLabel>(&choice - labelChoices);
        addItem(labels, QString::fromUtf8(choice.first), [tab, path, label, command, record] {
            if (tab && tab->commands())
                tab->commands()->setColorLabel(command, record);
            else
                applyCuration(tab, [path, label] { return coreapi::updateImageColorLabel(path, label); });
        });
    }
    QMenu* ratings = menu->addMenu(QStringLiteral("Set Rating"));
    ratings->menuAction()->setEnabled(enabled);
    for (uint32_t stars = 0; stars <= 5; ++stars) {
        const QString title = stars == 0 ? QStringLiteral("No Rating") : QString(static_cast<int>(stars), QChar(0x2605));
        addItem(ratings, title, [tab, path, stars, record] {
            if (tab && tab->commands())
                tab->commands()->setRating(stars, record);
            else
                applyCuration(tab, [path, stars] { return coreapi::updateImageRating(path, stars); });
        });
    }
}

void addOpenItems(QMenu* menu, PhotosView& view, const coreapi::ImageRecord& record)
{
    QPointer<PhotosView> tab(&view);
    if (!isGalleryVideoPath(record.filePath))
        addItem(menu, QStringLiteral("Open in Ovelmere Editor…"), [tab, record] {
            if (tab && tab->hooks().openInEditor)
                tab->hooks().openInEditor(record, tab->showRawJpegPairsAsOne());
        });
    const GalleryActionRoutes& routes = view.actions().routes();
    if (routes.offersCompanion && routes.openInCompanion && routes.offersCompanion(record))
        addItem(menu, QStringLiteral("Open in Vantelle"), [open = routes.openInCompanion, record] { open(record); });
    // The file is checked first; a missing one is reported instead of handed on.
    QPointer<GalleryOpenActions> opening(&view.actions().opening());
    addItem(menu, QStringLiteral("Open"), [opening, record] {
        if (opening)
            opening->openWithDefaultApplication(record);
    });
}

void addRevealItem(QMenu* menu, PhotosView& view, const coreapi::ImageRecord& record)
{
    QPointer<GalleryOpenActions> opening(&view.actions().opening());
    addItem(menu, QStringLiteral("Reveal in the file manager"), [opening, record] {
        if (opening)
            opening->revealInFileManager(record);
    });
}

}  // namespace

QMenu* buildDetailPanelContextMenu(PhotosView& view, const coreapi::ImageRecord& record, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(fileName(record.fileName));
    addOpenItems(menu, view, record);
    menu->addMenu(view.actions().opening().openWithMenu(record, menu, GalleryOpenActions::OtherDivider::always));
    menu->addSeparator();
    addRevealItem(menu, view, record);
    menu->addSeparator();
    if (view.actions().routes().findLikeThisOneContext) {
        addFindPhotosLikeThisOneMenu(*menu, record, view.actions().routes().findLikeThisOneContext());
        menu->addSeparator();
    }
    const bool busy = view.hooks().backupOrRestoreRunning && view.hooks().backupOrRestoreRunning();
    addCurationMenus(menu, view, record, !busy);
    QPointer<PhotosView> tab(&view);
    addItem(menu, QStringLiteral("Keyword…"), [tab, record] {
        if (tab && tab->hooks().presentKeywordSheet)
            tab->hooks().presentKeywordSheet({record.id}, tab->showRawJpegPairsAsOne());
    }, !busy);
    return menu;
}

}  // namespace ovelmere
