/*
 * Adapts the editor save coordinator's deferred admission to plain ids for other catalogue
 * writers. The public functions differ in who decides that writers are idle and whether the wait
 * can be cancelled; they all end in acquireDeferredWriterAdmission and pass its result through
 * admissionID. An id means the writer may proceed, and an empty optional means it was refused.
 * With no coordinator a fresh id is made up, so callers need no separate case for that.
 */
#include "app/main/photos/DeferredWriterAdmission.h"

#include <utility>

namespace ovelmere {
namespace {

QCoro::Task<std::optional<QUuid>> admissionID(
    QCoro::Task<std::optional<EditorSaveDestinationCoordinator::DeferredWriterAdmission>> waiting)
{
    const auto admission = co_await std::move(waiting);
    co_return admission ? std::optional(admission->id) : std::nullopt;
}

QCoro::Task<std::optional<QUuid>> fileImportPassAdmission(QPointer<EditorSaveDestinationCoordinator> saves,
                                                          std::optional<FileImportReservation> reservation)
{
    if (!saves)
        co_return QUuid::createUuid();
    // The test that is always true replaces the coordinator's own busy check for a pass without a
    // reservation.
    if (!reservation) {
        auto waiting = deferredWriterAdmission(saves, [] { return true; });
        co_return co_await std::move(waiting);
    }
    // The reservation is copied into the test, which may run many times during the wait. If the
    // coordinator goes away meanwhile, the test answers not idle.
    const auto idle = [saves, owner = *reservation] { return saves && saves->fileImportWritersIdle(owner); };
    auto waiting = admissionID(saves->acquireDeferredWriterAdmission(reservation, idle));
    co_return co_await std::move(waiting);
}

}  // namespace

QCoro::Task<std::optional<QUuid>> deferredWriterAdmission(QPointer<EditorSaveDestinationCoordinator> saves)
{
    // An empty function stands for a wait that nobody cancels.
    return cancellableDeferredWriterAdmission(std::move(saves), {});
}

QCoro::Task<std::optional<QUuid>> cancellableDeferredWriterAdmission(QPointer<EditorSaveDestinationCoordinator> saves,
                                                                     std::function<bool()> cancelled)
{
    if (!saves)
        co_return QUuid::createUuid();
    auto waiting = admissionID(saves->acquireDeferredWriterAdmission(
        std::nullopt, EditorSaveDestinationCoordinator::kDeferredAdmissionLimit, std::move(cancelled)));
    co_return co_await std::move(waiting);
}

QCoro::Task<std::optional<QUuid>> deferredWriterAdmission(QPointer<EditorSaveDestinationCoordinator> saves,
                                                          std::function<bool()> writersIdle,
                                                          std::function<bool()> cancelled)
{
    if (!saves)
        co_return QUuid::createUuid();
    auto waiting = admissionID(saves->acquireDeferredWriterAdmission(
        std::nullopt, std::move(writersIdle), EditorSaveDestinationCoordinator::kDeferredAdmissionLimit,
        std::move(cancelled)));
    co_return co_await std::move(waiting);
}

ImportWriterAdmission importWriterAdmission(std::function<QPointer<EditorSaveDestinationCoordinator>()> saves)
{
    // Each hook calls saves() anew, so a coordinator created after the hooks were made is still
    // found. With none, no mutation is reported and a release does nothing.
    return {.mutationInProgress = [saves] {
                const QPointer<EditorSaveDestinationCoordinator> coordinator = saves();
                return coordinator && coordinator->hasCatalogueMutationInProgress();
            },
            .acquire = [saves](std::optional<FileImportReservation> reservation) {
                return fileImportPassAdmission(saves(), std::move(reservation));
            },
            .release = [saves](QUuid id) {
                if (const QPointer<EditorSaveDestinationCoordinator> coordinator = saves())
                    coordinator->releaseDeferredWriterAdmission({id});
            }};
}

}  // namespace ovelmere
