#include "app/gallery/commands/GalleryContextMenu.h"

#include <QFile>
#include <QMenu>
#include <QPointer>

#include "app/export/GroupedCountFormatter.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryCopyCommands.h"
#include "app/gallery/commands/GalleryMaterialize.h"
#include "app/gallery/commands/GalleryOpenActions.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/faces/GalleryFaceRecognitionMenu.h"
#include "app/gallery/faces/GalleryFaceSearch.h"
#include "app/gallery/menus/ClosureMenuItem.h"
#include "app/gallery/menus/GalleryFindLikeThisOne.h"
#include "app/gallery/menus/GalleryMenuCounts.h"
#include "app/gallery/tab/PhotosView.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

const QString kFaceSearchBusy =
    QStringLiteral("A face search is already running. Stop it first, with the Stop button beside its progress bar.");

ClosureMenuItem* addItem(QMenu* menu, const QString& title, std::function<void()> handler, bool enabled = true)
{
    auto* item = new ClosureMenuItem(title, std::move(handler), menu);
    item->setEnabled(enabled);
    menu->addAction(item);
    return item;
}

QString quotedLabels(const std::vector<std::string>& labels)
{
    QStringList quoted;
    for (const std::string& label : labels)
        quoted << QStringLiteral("\"") + QString::fromStdString(label) + QStringLiteral("\"");
    return quoted.join(QStringLiteral(" and "));
}

// The flag, label and rating rows act on the whole selection or on the clicked photo alone.
void addCurationSubmenus(QMenu* menu, PhotosView& view, const coreapi::ImageRecord& photo, bool forSelection,
                         std::optional<int64_t> count, bool enabled)
{
    QPointer<PhotosView> tab(&view);
    auto title = [count](const QString& base) { return count ? countedTitle(base, *count) : base; };
    QMenu* flags = menu->addMenu(title(QStringLiteral("Set Flag")));
    flags->menuAction()->setEnabled(enabled);
    const std::pair<const char*, PhotoFlag> flagRows[] = {
        {"Unflagged", PhotoFlag::unflagged}, {"Pick", PhotoFlag::pick}, {"Reject", PhotoFlag::reject}};
    for (const auto& [name, flag] : flagRows)
        addItem(flags, QString::fromUtf8(name), [tab, photo, forSelection, flag = flag] {
            if (!tab || !tab->commands())
                return;
            if (forSelection)
                tab->commands()->setFlagForSelection(flag);
            else
                tab->commands()->setFlag(flag, photo);
        });
    QMenu* labels = menu->addMenu(title(QStringLiteral("Set Color Label")));
    labels->menuAction()->setEnabled(enabled);
    const std::pair<const char*, ColorLabel> labelRows[] = {
        {"None", ColorLabel::none},    {"Red", ColorLabel::red},   {"Yellow", ColorLabel::yellow},
        {"Green", ColorLabel::green}, {"Blue", ColorLabel::blue}, {"Purple", ColorLabel::purple}};
    for (const auto& [name, label] : labelRows)
        addItem(labels, QString::fromUtf8(name), [tab, photo, forSelection, label = label] {
            if (!tab || !tab->commands())
                return;
            if (forSelection)
                tab->commands()->setColorLabelForSelection(label);
            else
                tab->commands()->setColorLabel(label, photo);
        });
    QMenu* ratings = menu->addMenu(title(QStringLiteral("Set Rating")));
    ratings->menuAction()->setEnabled(enabled);
    for (uint32_t stars = 0; stars <= 5; ++stars) {
        const QString row = stars == 0 ? QStringLiteral("No Rating") : QString(static_cast<int>(stars), QChar(0x2605));
        addItem(ratings, row, [tab, photo, forSelection, stars] {
            if (!tab || !tab->commands())
                return;
            if (forSelection)
                tab->commands()->setRatingForSelection(stars);
            else
                tab->commands()->setRating(stars, photo);
        });
    }
}

void addOpenItems(QMenu* menu, GalleryActions& actions, const coreapi::ImageRecord& record,
                  const coreapi::ImageRecord& target)
{
    QPointer<GalleryOpenActions> open(&actions.opening());
    if (!isGalleryVideoPath(record.filePath))
        addItem(menu, QStringLiteral("Open in Ovelmere Editor…"), [open, record] {
            if (open)
                open->openInEditor(record);
        });
    const GalleryActionRoutes& routes = actions.routes();
    if (routes.offersCompanion && routes.openInCompanion && routes.offersCompanion(record))
        addItem(menu, QStringLiteral("Open in Vantelle"), [open = routes.openInCompanion, record] { open(record); });
    addItem(menu, QStringLiteral("Open"), [open, target] {
        if (open)
            open->openWithDefaultApplication(target);
    });
    if (QAction* editor = actions.opening().defaultEditorMenuItem(record, menu))
        menu->addAction(editor);
    menu->addMenu(actions.opening().openWithMenu(target, menu));
    if (QAction* pair = actions.opening().pairOpenMenuItem(record, menu))
        menu->addAction(pair);
    menu->addSeparator();
}

void addFaceRecognition(QMenu* menu, GalleryActions& actions, const std::vector<coreapi::ImageRecord>& records,
                        int64_t count)
{
    QAction* faces = actions.faceMenu().faceRecognitionSubmenuItem(records, count, menu);
    if (actions.faces().progress().isSearching()) {
        faces->setEnabled(false);
        faces->setToolTip(kFaceSearchBusy);
    }
    menu->addAction(faces);
}

void addFindSimilar(QMenu* menu, GalleryActions& actions, const std::vector<coreapi::ImageRecord>& records,
                    int64_t count)
{
    if (actions.routes().findLikeThisOneContext)
        addFindPhotosLikeThisOneItem(*menu, records, static_cast<int>(count), actions.routes().findLikeThisOneContext());
}

void addCopyItems(QMenu* menu, GalleryActions& actions, int64_t n, std::optional<int64_t> all, bool jpegOnly)
{
    QPointer<GalleryCopyCommands> copies(&actions.copies());
    auto copy = [copies, jpegOnly](bool withDuplicates, bool copyAndImport, bool toDefault, bool wholeStacks) {
        return [=] {
            if (copies)
                copies->startCopyCommand(withDuplicates, copyAndImport, toDefault, wholeStacks, jpegOnly);
        };
    };
    addItem(menu, GroupedCountFormatter::commandTitle(QStringLiteral("Copy"), n, jpegOnly), copy(false, false, false, false));
    if (all)
        addItem(menu, GroupedCountFormatter::commandTitle(QStringLiteral("Copy All"), *all, jpegOnly), copy(false, false, false, true))
            ->setToolTip(QStringLiteral("Copies every photo in each selected stack, not only the photo on top."));

    const int64_t resized = actions.resizedCount();
    QMenu* resizedMenu = menu->addMenu(QStringLiteral("Copy Resized"));
    const std::pair<QString, std::function<void()>> rows[] = {
        {QStringLiteral("Small"), [copies] { if (copies) copies->startResizedPresetCommand(GalleryResizedPreset::small); }},
        {QStringLiteral("Medium"), [copies] { if (copies) copies->startResizedPresetCommand(GalleryResizedPreset::medium); }},
        {QStringLiteral("Custom…"), [copies] { if (copies) copies->startResizedCustomCommand(); }}};
    for (const auto& [title, handler] : rows)
        addItem(resizedMenu, resized < 1 ? title : countedTitle(title, resized), handler, resized >= 1);

    addItem(menu, GroupedCountFormatter::commandTitle(QStringLiteral("Copy and Import"), n, jpegOnly), copy(false, true, false, false));
    addItem(menu, GroupedCountFormatter::commandTitle(QStringLiteral("Copy to Zip…"), n, jpegOnly), [copies, jpegOnly] {
        if (copies)
            copies->startZipCommand(false, jpegOnly);
    });
    if (all)
        addItem(menu, GroupedCountFormatter::commandTitle(QStringLiteral("Copy All to Zip…"), *all, jpegOnly), [copies, jpegOnly] {
            if (copies)
                copies->startZipCommand(true, jpegOnly);
        })->setToolTip(QStringLiteral("Zips every photo in each selected stack, not only the photo on top."));
    // The remembered folder's display path, not a resolve: that may rewrite the preferences file.
    // A folder out of reach right now still enables the command, which then copies nothing.
    const GalleryActionRoutes& routes = actions.routes();
    const bool hasDefault = routes.defaultDestinationDisplayPath && !routes.defaultDestinationDisplayPath().isEmpty();
    addItem(menu, GroupedCountFormatter::commandTitle(QStringLiteral("Copy to Default Destination"), n, jpegOnly),
            copy(false, false, true, false), hasDefault);
    menu->addSeparator();
    addItem(menu, GroupedCountFormatter::commandTitle(QStringLiteral("Copy with duplicates"), n, jpegOnly), copy(true, false, false, false));
    addItem(menu, GroupedCountFormatter::commandTitle(QStringLiteral("Copy and Import with duplicates"), n, jpegOnly),
            copy(true, true, false, false));
    ClosureMenuItem* jpeg = addItem(menu, QStringLiteral("JPEG only"), [copies, jpegOnly] {
        if (copies)
            copies->toggleJpegOnly(jpegOnly);
    });
    jpeg->setCheckable(true);
    jpeg->setChecked(jpegOnly);
    jpeg->setToolTip(QStringLiteral("When checked, the copy commands copy only the JPEG or HEIF file of each photo. "
                                    "Photos without one are skipped and counted in the copy summary."));
}

void addSelectionForm(QMenu* menu, PhotosView& view, GalleryActions& actions, const coreapi::ImageRecord& record,
                      bool replaced, bool busy, platform::Preferences& preferences)
{
    const int64_t n = static_cast<int64_t>(view.selection().size() + view.selectionState().offPageSelectionIDs.size());
    QPointer<PhotosView> tab(&view);
    if (n >= 2) {
        addItem(menu, QStringLiteral("Create Stack"), [tab] {
            if (tab && tab->commands())
                tab->commands()->stackSelectedPhotos();
        }, !busy);
        menu->addSeparator();
    }
    addItem(menu, countedTitle(QStringLiteral("Collection…"), n), [tab] {
        if (tab && tab->commands())
            tab->commands()->presentCollectionSheetForSelection();
    }, !busy);
    const std::vector<std::string>& collections = view.tabState().collectionLabels;
    if (!collections.empty())
        addItem(menu, QStringLiteral("Remove from ") + quotedLabels(collections) + QStringLiteral(" (%1)").arg(n), [tab] {
            if (tab && tab->commands())
                tab->commands()->removeSelectionFromShownCollections();
        }, !busy);
    const std::vector<coreapi::ImageRecord> targets =
        view.selectionState().offPageSelectionIDs.empty() ? commandTargetRecords(view.selectionRecords(), record)
                                                          : std::vector<coreapi::ImageRecord>{};
    addFaceRecognition(menu, actions, targets, n);
    addFindSimilar(menu, actions, targets, n);
    // A right click that replaced the selection asks about the clicked photo; the probe's count
    // belongs to the selection before it.
    const bool offerMaterialize = replaced ? actions.materializing().needsMaterialize(record.filePath)
                                           : actions.materializing().materializableCount() > 0;
    if (offerMaterialize) {
        menu->addSeparator();
        QPointer<GalleryMaterialize> materialize(&actions.materializing());
        addItem(menu, QStringLiteral("Materialize…"), [materialize] {
            if (materialize)
                materialize->materializeSelection();
        });
    }
    menu->addSeparator();

    addCopyItems(menu, actions, n, actions.copyAllCount(), preferences.boolValue("copyJpegHalvesOnly"));
    menu->addSeparator();
    addItem(menu, QStringLiteral("Reveal in the file manager"), [tab] {
        if (tab && tab->commands())
            tab->commands()->revealSelectionInFileManager();
    });
    menu->addSeparator();

    GalleryCopyCommands& copies = actions.copies();
    QPointer<GalleryCopyCommands> commands(&copies);
    addItem(menu, countedTitle(QStringLiteral("Intelligent Culling for Selection…"), n), [commands] {
        if (commands)
            commands->startSelectionCulling();
    }, !copies.cullingIsAnalyzing() && !copies.thumbnailsAreBuilding() && !busy);
    const bool userBuild = copies.negativesWaitForUserFaceIndexBuild();
    ClosureMenuItem* negatives =
        addItem(menu, countedTitle(QStringLiteral("Detect Film Negatives in Selection…"), n), [commands] {
            if (commands)
                commands->detectFilmNegativesInSelectionFromMenu();
        }, !copies.negativeDetectionIsRunning() && !copies.cullingIsAnalyzing() && !userBuild &&
               !copies.thumbnailsAreBuilding() && !busy);
    negatives->setToolTip(userBuild ? QStringLiteral("Waits for the face recognition index build you started; "
                                                     "film-negative detection can start once it finishes.")
                                    : QStringLiteral("Checks the selected photos for film negatives, using the cached "
                                                     "thumbnails. If the search index is building automatically, it "
                                                     "pauses while this runs and picks up again afterwards."));
    menu->addSeparator();

    addCurationSubmenus(menu, view, record, true, n, !busy);
    addItem(menu, countedTitle(QStringLiteral("Keyword…"), n), [tab] {
        if (tab && tab->commands())
            tab->commands()->presentKeywordSheetForSelection();
    }, !busy);
    const std::vector<std::string> keywords = actions.queryKeywords();
    if (keywords.size() == 1) {
        addItem(menu,
                QStringLiteral("Remove Keyword \"") + QString::fromStdString(keywords.front()) +
                    QStringLiteral("\" (%1)").arg(n),
                [tab, keywords] {
                    if (tab && tab->commands())
                        tab->commands()->removeKeywordsFromSelection(keywords);
                },
                !busy);
    } else if (keywords.size() > 1) {
        addItem(menu, countedTitle(QStringLiteral("Remove Keywords…"), n), [tab] {
            if (tab && tab->commands())
                tab->commands()->presentKeywordRemoveSheetForSelection();
        }, !busy);
    }
    menu->addSeparator();
    addItem(menu, QStringLiteral("Clear Selection"), [tab] {
        if (tab)
            tab->clearSelection();
    });
}

}  // namespace

void addSinglePhotoForm(QMenu* menu, PhotosView& view, GalleryActions& actions, const coreapi::ImageRecord& record)
{
    const bool busy = actions.backupOrRestoreRunning();
    QPointer<PhotosView> tab(&view);
    QPointer<GalleryActions> acts(&actions);
    addItem(menu, QStringLiteral("Collection…"), [acts, tab, record] {
        if (acts && tab && acts->routes().presentCollectionSheet)
            acts->routes().presentCollectionSheet({record.id}, tab->showRawJpegPairsAsOne());
    }, !busy);
    const std::vector<std::string>& collections = view.tabState().collectionLabels;
    if (!collections.empty())
        addItem(menu, QStringLiteral("Remove from ") + quotedLabels(collections), [tab, record, collections] {
            if (tab && tab->commands())
                tab->commands()->removeFromCollections({record.id}, collections);
        }, !busy);
    addFaceRecognition(menu, actions, {record}, 1);
    addFindSimilar(menu, actions, {record}, 1);
    menu->addSeparator();
    if (actions.materializing().needsMaterialize(record.filePath)) {
        QPointer<GalleryMaterialize> materialize(&actions.materializing());
        addItem(menu, QStringLiteral("Materialize…"), [materialize, record] {
            if (materialize)
                materialize->materializePhoto(record);
        });
        menu->addSeparator();
    }
    QPointer<GalleryOpenActions> open(&actions.opening());
    addItem(menu, QStringLiteral("Reveal in the file manager"), [open, record] {
        if (open)
            open->revealInFileManager(record);
    });
    menu->addSeparator();
    addCurationSubmenus(menu, view, record, false, std::nullopt, !busy);
    addItem(menu, QStringLiteral("Keyword…"), [tab, record] {
        if (tab && tab->hooks().presentKeywordSheet)
            tab->hooks().presentKeywordSheet({record.id}, tab->showRawJpegPairsAsOne());
    }, !busy);
    const std::vector<std::string> keywords = actions.queryKeywords();
    if (keywords.size() == 1) {
        addItem(menu,
                QStringLiteral("Remove Keyword \"") + QString::fromStdString(keywords.front()) + QStringLiteral("\""),
                [tab, keywords, record] {
                    if (tab && tab->commands())
                        tab->commands()->removeKeywordsFromPhoto(keywords, record);
                },
                !busy);
    } else if (keywords.size() > 1) {
        addItem(menu, QStringLiteral("Remove Keywords…"), [tab, record] {
            if (tab && tab->commands())
                tab->commands()->presentKeywordRemoveSheetForPhoto(record);
        }, !busy);
    }
}

QMenu* buildGalleryContextMenu(PhotosView& view, GalleryActions& actions, int index, QWidget* parent)
{
    const std::vector<coreapi::ImageRecord> records = view.galleryDisplayRecords();
    if (index < 0 || static_cast<size_t>(index) >= records.size())
        return nullptr;
    const coreapi::ImageRecord record = records[static_cast<size_t>(index)];
    bool replaced = false;
    if (view.commands())
        replaced = view.commands()->selectForContextMenu(record, index);
    else if (!view.selection().contains(record.filePath)) {
        view.replaceSelection({record.filePath}, {{record.filePath, record}}, {}, index, index);
        replaced = true;
    }

    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    menu->setAccessibleName(QFile::decodeName(QByteArray::fromStdString(record.fileName)));
    actions.opening().prefetchCounterpart(record);
    const coreapi::ImageRecord target = actions.opening().editorTarget(record);
    addOpenItems(menu, actions, record, target);
    if (QAction* stack = actions.stackMenuItem(record, menu)) {
        menu->addAction(stack);
        menu->addSeparator();
    }
    if (view.selection().empty() && view.selectionState().offPageSelectionIDs.empty())
        addSinglePhotoForm(menu, view, actions, record);
    else
        addSelectionForm(menu, view, actions, record, replaced, actions.backupOrRestoreRunning(), actions.preferences());
    return menu;
}

}  // namespace ovelmere
