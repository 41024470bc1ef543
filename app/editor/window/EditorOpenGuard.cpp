/*
 * Carries an open request through three stages: choose the record, claim its file, then show an
 * editor or bring forward the one that holds the claim. The first two stages suspend, so the guard
 * may be gone or a quit may have begun when the code resumes, and both are checked after each
 * wait. A granted claim ends up either in a new controller or released. Closing an editor takes
 * its controller out of the list that later requests and the quit gate search.
 */
#include "app/editor/window/EditorOpenGuard.h"

#include <QMessageBox>
#include <QPointer>

#include "app/editor/common/EditorWindowGeometry.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/window/FloatingImageEditorWindowController.h"
#include "app/editor/window/FloatingImageViewerWindow.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

bool kindIs(const std::optional<std::string>& extension, std::initializer_list<coreapi::ImageKind> kinds)
{
    if (!extension)
        return false;
    const coreapi::ImageKind kind = coreapi::classifyImageKind(*extension);
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

void bringForward(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

EditorOpenGuard::EditorOpenGuard(EditorServices& services, QObject* parent)
    : QObject(parent), m_services(services)
{
}

EditorOpenGuard::~EditorOpenGuard()
{
    for (FloatingImageEditorWindowController* controller : m_openControllers)
        controller->deleteLater();
}

void EditorOpenGuard::openFloatingImageEditor(coreapi::ImageRecord record, bool pairsShownAsOne)
{
    // A QCoro task starts running when called and goes on after its returned object is dropped, so
    // ignoring the result does not cancel the opening.
    open(std::move(record), pairsShownAsOne);
}

QCoro::Task<coreapi::ImageRecord> EditorOpenGuard::resolveEditorRecord(coreapi::ImageRecord record, bool pairsShownAsOne)
{
    // Only a JPEG or HEIF shown as one of a pair is swapped, and only if a lookup function is set.
    // Otherwise, or if the partner found is not RAW, the given record is edited.
    if (!pairsShownAsOne || !kindIs(record.fileExtension, {coreapi::ImageKind::jpeg, coreapi::ImageKind::heif}) ||
        !m_services.findPartner)
        co_return record;
    auto finding = m_services.findPartner(record.filePath);
    std::optional<coreapi::ImageRecord> partner = co_await std::move(finding);
    if (!partner || !kindIs(partner->fileExtension, {coreapi::ImageKind::raw}))
        co_return record;
    // The rotation belongs to the record the user was looking at, so the RAW partner takes it
    // over.
    partner->rotation = record.rotation;
    co_return *partner;
}

QCoro::Task<void> EditorOpenGuard::open(coreapi::ImageRecord record, bool pairsShownAsOne)
{
    // The guard can be destroyed while this coroutine is suspended, so members are touched after a
    // wait only once self has been checked.
    QPointer<EditorOpenGuard> self(this);
    const QUuid id = QUuid::createUuid();
    m_openTasks[id] = false;
    const auto cancelled = [&self, id] { return !self || self->m_openTasks[id]; };
    auto resolving = resolveEditorRecord(record, pairsShownAsOne);
    const coreapi::ImageRecord resolved = co_await std::move(resolving);
    if (cancelled()) {
        if (self)
            self->m_openTasks.erase(id);
        co_return;
    }
    if (!m_services.claims) {
        m_openTasks.erase(id);
        co_return;
    }
    // Held apart from the guard, so that a claim can still be returned when the guard is gone but
    // the coordinator is not.
    QPointer<EditorSaveDestinationCoordinator> claims(m_services.claims);
    auto claiming = claims->claimSource(resolved.filePath);
    const EditorSaveDestinationCoordinator::SourceClaimResult result = co_await std::move(claiming);
    if (!self) {
        // Nothing will hold a claim granted meanwhile: it goes back at once.
        if (const auto* claim = std::get_if<SourceClaim>(&result); claim && claims)
            claims->releaseSourceClaim(*claim);
        co_return;
    }
    // The flag is read before the entry is erased; afterwards operator[] would create a new entry
    // with false and hide the cancellation.
    const bool wasCancelled = m_openTasks[id];
    m_openTasks.erase(id);
    if (const auto* claim = std::get_if<SourceClaim>(&result)) {
        // A claim granted after a quit has begun must be released, or the file would stay claimed
        // with no editor holding it.
        if (wasCancelled) {
            m_services.claims->releaseSourceClaim(*claim);
            co_return;
        }
        presentFloatingImageEditor(resolved, *claim);
        co_return;
    }
    if (wasCancelled)
        co_return;
    const SourceClaimFailure failure = std::get<SourceClaimFailure>(result);
    // The failure names the claim that holds the file, and the open editor with that id comes
    // forward. If none of this guard's editors has it, the request ends without a message. Other
    // failures lead to the alert.
    if (failure.kind == SourceClaimFailure::Kind::alreadyClaimed) {
        for (FloatingImageEditorWindowController* controller : m_openControllers)
            if (controller->sourceClaim().id == failure.holder) {
                bringForward(controller->window());
                break;
            }
        co_return;
    }
    presentSourceSaveInProgressAlert(QString::fromStdString(resolved.fileName));
}

void EditorOpenGuard::presentFloatingImageEditor(const coreapi::ImageRecord& record, SourceClaim claim)
{
    // A second check, by path, covers an editor already open on this file. That editor keeps its
    // own claim, so the new one is released.
    for (FloatingImageEditorWindowController* controller : m_openControllers) {
        if (controller->filePath() == record.filePath) {
            if (m_services.claims)
                m_services.claims->releaseSourceClaim(claim);
            bringForward(controller->window());
            return;
        }
    }
    auto* controller = new FloatingImageEditorWindowController(record, std::move(claim), m_services, this);
    m_openControllers.push_back(controller);
    connect(controller, &FloatingImageEditorWindowController::closed, this, &EditorOpenGuard::unregisterController);
    // The window is placed before it is shown, and the returned point becomes the start for the
    // next window.
    m_cascadePoint = cascadeWindow(*controller->window(), m_cascadePoint);
    bringForward(controller->window());
    controller->startLoading();
}

void EditorOpenGuard::unregisterController(FloatingImageEditorWindowController* controller)
{
    std::erase(m_openControllers, controller);
    // The controller is the sender of the signal being handled, so its deletion waits for the
    // event loop.
    controller->deleteLater();
}

void EditorOpenGuard::presentSourceSaveInProgressAlert(const QString& fileName)
{
    // The alert has no parent and open does not block, so it deletes itself on closing.
    auto* alert = new QMessageBox(QMessageBox::Information, QStringLiteral("Please wait for the save to finish"),
                                  QStringLiteral("Please wait for the save to finish"), QMessageBox::Ok);
    alert->setInformativeText(QStringLiteral("Another editor is replacing “") + fileName +
                              QStringLiteral("”. Open it after that save finishes so this editor starts from one complete "
                                             "version of the photograph."));
    alert->setAccessibleName(QStringLiteral("Please wait for the save to finish"));
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

bool EditorOpenGuard::quitGate()
{
    // All editors are checked before anything is cancelled or closed. With three open and the
    // second one writing, the result is false and all three stay.
    for (FloatingImageEditorWindowController* controller : m_openControllers) {
        if (controller->model().isSaveWriteCommitted()) {
            bringForward(controller->window());
            controller->presentSaveInProgressAlert();
            return false;
        }
    }
    // Entries are marked, not erased: the suspended tasks read their flag when they resume and
    // remove the entry themselves.
    for (auto& [id, cancelledFlag] : m_openTasks)
        cancelledFlag = true;
    // Each closing viewer leaves the list: close a copy of it.
    const std::vector<FloatingImageViewerWindowController*> viewers = FloatingImageViewerWindowController::openViewers();
    for (FloatingImageViewerWindowController* viewer : viewers)
        if (viewer->window())
            viewer->window()->close();
    // Closing an editor can run unregisterController, which erases from m_openControllers, so the
    // loop walks a copy.
    const std::vector<FloatingImageEditorWindowController*> open = m_openControllers;
    for (FloatingImageEditorWindowController* controller : open)
        if (controller->window())
            controller->window()->close();
    return true;
}

}  // namespace ovelmere
