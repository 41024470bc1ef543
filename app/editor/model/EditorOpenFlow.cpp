#include <filesystem>
#include <optional>
#include <utility>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "EditingCore/FileIO/ImageDownsamplingAndRotation.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "app/cloud/CloudFileClass.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/editor/stores/EditorStoreNotices.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/PhotosLibraryPaths.h"

// The open flow of the editor model: from the phase `loading` to `ready` (recipe restored,
// sources decoded, identity recorded, first render scheduled) or to `failed` with the message
// the canvas shows.

namespace ovelmere {

namespace {

namespace fs = std::filesystem;

QString detailsLine(const std::optional<std::string>& failure)
{
    return QStringLiteral("\nDetails: ") + QString::fromStdString(failure.value_or(std::string()));
}

QString recipeReadFailureText(const EditorRecipeStoreFailure& failure, const std::optional<fs::path>& storeFile)
{
    QString text = QStringLiteral("Ovelmere couldn’t read your saved editing adjustments. ") +
                   QString::fromStdString(failure.description()) + QStringLiteral(" ");
    if (failure.kind == EditorRecipeStoreFailure::Kind::decodeFailed)
        text += QStringLiteral("It couldn’t set that file aside either, so nothing was changed. Move or rename the file below, "
                               "then open the photo again.");
    else
        text += QStringLiteral("Nothing was changed. Close this window and open the photo again to try once more.");
    if (storeFile)
        text += QStringLiteral("\nThe file is here:\n") + QString::fromStdString(storeFile->string());
    return text;
}

// Shows the modal alert of a file the editor must leave alone (one "OK").
void showUneditableFileAlert(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox alert(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
    alert.setInformativeText(text);
    alert.setAccessibleName(title);
    QPushButton* ok = alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setAccessibleName(ok->text());
    alert.setDefaultButton(ok);
    alert.setEscapeButton(ok);
    alert.exec();
}

}  // namespace

QCoro::Task<void> FloatingImageEditorModel::load()
{
    if (m_phase != RecipePersistencePhase::loading)
        co_return;
    QPointer<FloatingImageEditorModel> self(this);
    EditorServices& services = m_services;
    const auto stillLoading = [&self] { return self && self->m_phase == RecipePersistencePhase::loading; };
    if (services.notices) {
        auto presenting = presentPendingEditorStoreNotices(*services.notices, m_hostWindow, services.reveal);
        co_await std::move(presenting);
        if (!stillLoading())
            co_return;
    }
    mlRuntimes().loadIfNeeded();
    disconnect(m_mlReadyConnection);
    m_mlReadyConnection = connect(&mlRuntimes(), &EditorMLRuntimes::editorMLRuntimeDidBecomeReady, this,
                                  &FloatingImageEditorModel::mlRuntimeDidBecomeReady);

    const std::string path = m_editedPath.empty() ? m_record.filePath : m_editedPath;
    const int32_t rotation = m_record.rotation;
    bool restored = false;
    // A photo without a stored recipe starts as a positive: the negative conversion is only for
    // photos that film-negative detection marked (a positive run through it comes out inverted).
    m_recipe.conversionStage = services.isFilmNegative && services.isFilmNegative(m_record.id)
                                   ? editing::ConversionStage::logDensity
                                   : editing::ConversionStage::identity;
    if (services.recipes) {
        EditorRecipeReading reading = co_await services.recipes->recipe(path);
        if (!stillLoading())
            co_return;
        // The read may have queued a notice; it is shown before the opening goes on.
        if (services.notices) {
            auto presenting = presentPendingEditorStoreNotices(*services.notices, m_hostWindow, services.reveal);
            co_await std::move(presenting);
            if (!stillLoading())
                co_return;
        }
        if (const auto* failure = std::get_if<EditorRecipeStoreFailure>(&reading)) {
            failLoad(recipeReadFailureText(*failure, services.recipes->storeURL()));
            co_return;
        }
        if (const auto& stored = std::get<std::optional<Recipe>>(reading)) {
            restored = true;
            m_isRestoringRecipe = true;
            setRecipeValue(*stored);
            m_isRestoringRecipe = false;
        }
    }

    // An original whose bytes are only online is downloaded first, when the user agrees: a cloud
    // placeholder, or a photo library's original missing here that the catalogue knows by the
    // library's identifier. A sparse file on this disk is not one: it is said for what it is and not read.
    std::error_code statusError;
    const fs::file_status status = fs::status(path, statusError);
    std::optional<std::optional<std::string>> download;  // the library's identifier, if any
    if (fs::exists(status) && !fs::is_directory(status)) {
        const auto classifying = [path] {
            const CloudFileClass fileClass = classifyFileForAction(path);
            return std::pair(fileClass, fileClass == CloudFileClass::local ? unallocatedLocalFileDetail(path) : std::nullopt);
        };
        auto classified = runOnBlockingMetadataQueue(classifying);
        const auto [cloudClass, sparse] = co_await std::move(classified);
        if (!stillLoading())
            co_return;
        if (sparse) {
            failLoad(QString::fromStdString(*sparse));
            co_return;
        }
        // An empty file has nothing to download, and a file whose state cannot be read is left alone:
        // each is said in an alert, recorded as the failure, and the window closes.
        if (cloudClass == CloudFileClass::damagedOrNeverUploaded || cloudClass == CloudFileClass::unknownAllocation) {
            const bool empty = cloudClass == CloudFileClass::damagedOrNeverUploaded;
            const QString text = empty ? QStringLiteral("The file on disk is 0 bytes. There is nothing to download.")
                                       : QStringLiteral("Ovelmere couldn’t read this file’s status on disk, so it left it alone.");
            showUneditableFileAlert(empty ? QStringLiteral("This photo can’t be edited")
                                          : QStringLiteral("This photo can’t be edited right now"),
                                    text, m_hostWindow);
            if (!stillLoading())
                co_return;
            failLoad(text);
            QTimer::singleShot(0, this, [self] {
                if (self && self->m_onRequestWindowClose)
                    self->m_onRequestWindowClose();
            });
            co_return;
        }
        if (cloudClass == CloudFileClass::placeholder)
            download.emplace();
    } else if (pathIsInsidePhotosLibrary(path)) {
        auto asking = coreapi::getExternalSourceId(m_record.id);
        std::optional<std::string> identifier = co_await std::move(asking);
        if (!stillLoading())
            co_return;
        if (identifier && !identifier->empty())
            download.emplace(std::move(identifier));
    }
    if (download) {
        auto offering = offerCloudDownload(*download, path);
        const bool downloaded = co_await std::move(offering);
        if (!stillLoading())
            co_return;
        if (!downloaded) {
            failLoad(m_materializeCancelled ? QStringLiteral("the original is in the cloud and was not downloaded")
                                            : QStringLiteral("the original could not be downloaded from the cloud"));
            co_return;
        }
    }

    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    const auto readIdentity = [path] { return editing::AtomicExportFileWriter::existingFileIdentity(path); };
    auto firstRead = runOnBlockingMetadataQueue(readIdentity);
    const editing::AtomicExportFileWriter::IdentityReading before = co_await std::move(firstRead);
    if (!stillLoading())
        co_return;
    if (!before.identity) {
        failLoad(QStringLiteral("Ovelmere couldn’t verify the source photograph before opening it. The file may have moved or "
                                "changed; reopen it and try again.") +
                 detailsLine(before.failure));
        co_return;
    }

    // The full decode starts first; a JPEG shows a first look decoded at the proxy's size meanwhile.
    std::future<editing::NegativeImageLoader::FullResolution> fullDecode =
        editing::NegativeImageLoader::loadFullResolution(path, kSettleLongEdge);
    const int degrees = normalizedDegrees(rotation);
    Recipe opening = m_recipe;
    if (degrees != 0 && !restored)
        opening.rotationDegrees = degrees;
    std::optional<QCoro::Task<void>> openingShown;
    if (opening.spots.empty() && opening.denoiseAmount <= 0 && opening.sharpenAmount <= 0 && opening.maskLayers.empty())
        openingShown.emplace(showOpeningImage(path, opening));

    editing::NegativeImageLoader::FullResolution decoded;
    try {
        auto decoding = awaitStdFuture(std::move(fullDecode));
        decoded = co_await std::move(decoding);
    } catch (const std::exception&) {
        decoded = {};
    }
    const editing::SharedImage full = decoded.image;
    if (!stillLoading())
        co_return;
    if (!full || full->empty()) {
        failLoad(FloatingViewerFallbackReason::diagnose(path, services.rememberedVolumeType).summary());
        co_return;
    }
    // The first look's render and the reduction share the worker threads: the one that comes second
    // while the other holds them runs on its own thread. A render under way is let finish first.
    if (openingShown && !openingShown->isReady() && m_openingRenderInFlight) {
        co_await *openingShown;
        if (!stillLoading())
            co_return;
    }
    // The settle source is reduced from the full image (during its decode, where the loader could)
    // and the proxy from the settle source.
    auto reducing =
        awaitStdFuture(editing::NegativeImageLoader::downsampledPair(full, kProxyLongEdge, kSettleLongEdge, std::move(decoded.reduced)));
    const auto reduced = co_await std::move(reducing);
    editing::SharedImage proxy = reduced.first;
    editing::SharedImage settle = reduced.second;
    if (!stillLoading())
        co_return;

    if (m_afterDecodeHook)
        m_afterDecodeHook();
    auto secondRead = runOnBlockingMetadataQueue(readIdentity);
    const editing::AtomicExportFileWriter::IdentityReading after = co_await std::move(secondRead);
    if (!stillLoading())
        co_return;
    const QString name = QString::fromStdString(fs::path(path).filename().string());
    if (!after.identity) {
        failLoad(QStringLiteral("Ovelmere couldn’t read the file details of ") + name +
                 QStringLiteral(" a second time after decoding it, so it didn’t open it for editing. Close this window and open "
                                "the photo again.") +
                 detailsLine(after.failure));
        co_return;
    }
    if (!(*after.identity == *before.identity)) {
        QStringList changes;
        for (const std::string& change : after.identity->changeDescriptions(*before.identity))
            changes << QString::fromStdString(change);
        failLoad(QStringLiteral("The file details of ") + name +
                 QStringLiteral(" changed while Ovelmere was opening it, so it wasn’t opened for editing. Close this window and "
                                "open the photo again.\nWhat changed: ") +
                 changes.join(QStringLiteral("; ")));
        co_return;
    }

    installSources(full, proxy ? proxy : full, settle ? settle : full);
    m_sourceContentIdentity = before.identity;
    m_phase = RecipePersistencePhase::ready;
    emit phaseChanged();
    setIsLoading(false);
    if (degrees == 0 || restored) {
        schedulePreviewRender();
    } else {
        // A catalogue rotation seeds only photos without a stored recipe, and is no undo step.
        Recipe seeded = m_recipe;
        seeded.rotationDegrees = degrees;
        m_isRestoringRecipe = true;
        setRecipeValue(seeded);
        m_isRestoringRecipe = false;
    }
}

}  // namespace ovelmere
