#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/fileimport/pass/ImportWriterAdmission.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"

namespace ovelmere {

// A deferred writer admission from the editor save coordinator, once no editor save holds the
// catalogue and the writers' busy check the application installed there answers idle; none
// when refused. Granted at once before the coordinator exists.
QCoro::Task<std::optional<QUuid>> deferredWriterAdmission(QPointer<EditorSaveDestinationCoordinator> saves);
// The same, with the caller's idleness test in place of the busy check: for a writer that runs
// as a stage of a job the busy check counts, which would otherwise wait for itself. Ends with
// none, holding nothing and with no console line, once `cancelled` answers true.
QCoro::Task<std::optional<QUuid>> deferredWriterAdmission(QPointer<EditorSaveDestinationCoordinator> saves,
                                                          std::function<bool()> writersIdle,
                                                          std::function<bool()> cancelled = {});
// The wait on the busy check, ended like the one above once `cancelled` answers true.
QCoro::Task<std::optional<QUuid>> cancellableDeferredWriterAdmission(QPointer<EditorSaveDestinationCoordinator> saves,
                                                                     std::function<bool()> cancelled);

// An import pass's view of the editor save coordinator that `saves` answers when the pass starts
// (none yet: nothing to wait for). A saved File Import job's pass waits until no writer but its
// own job is busy; any other pass runs inside a job of its own (a card, library or drive
// import) that the busy check counts, so it waits only for the coordinator's own holders.
ImportWriterAdmission importWriterAdmission(std::function<QPointer<EditorSaveDestinationCoordinator>()> saves);

}  // namespace ovelmere
