/*
 * Lets a writer wait its turn with the editor save coordinator and hands back an id to release
 * afterwards. importWriterAdmission() packs the same path into callbacks for imports, each of
 * which looks the coordinator up afresh.
 */
#include "app/main/DeferredWriterAdmission.h"

namespace ovelmere {

QCoro::Task<std::optional<QUuid>> deferredWriterAdmission(QPointer<EditorSaveDestinationCoordinator> saves,
                                                          std::function<bool()> writersBusy)
{
    // Without a coordinator a new id stands for the admission, so callers can tell "granted" from
    // the empty answer of a refusal.
    if (!saves)
        co_return QUuid::createUuid();
    auto waiting = saves->acquireDeferredWriterAdmission(std::move(writersBusy));
    const auto admission = co_await std::move(waiting);
    co_return admission ? std::optional(admission->id) : std::nullopt;
}

ImportWriterAdmission importWriterAdmission(std::function<QPointer<EditorSaveDestinationCoordinator>()> saves)
{
    // `acquire` passes a busy test that answers false, so an import adds no writer condition of
    // its own.
    return {.mutationInProgress = [saves] {
                const QPointer<EditorSaveDestinationCoordinator> coordinator = saves();
                return coordinator && coordinator->hasCatalogueMutationInProgress();
            },
            .acquire = [saves] { return deferredWriterAdmission(saves(), [] { return false; }); },
            .release = [saves](QUuid id) {
                if (const QPointer<EditorSaveDestinationCoordinator> coordinator = saves())
                    coordinator->releaseDeferredWriterAdmission({id});
            }};
}

}  // namespace ovelmere
