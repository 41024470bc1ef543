#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/fileimport/ImportWriterAdmission.h"
#include "app/gallery/EditorSaveDestinationCoordinator.h"

namespace ovelmere {

// A deferred writer admission from the editor save coordinator, once no editor save holds the
// catalogue and `writersBusy` answers false; none when refused. Granted at once before the
// coordinator exists.
QCoro::Task<std::optional<QUuid>> deferredWriterAdmission(QPointer<EditorSaveDestinationCoordinator> saves,
                                                          std::function<bool()> writersBusy);

// An import pass's view of the editor save coordinator that `saves` answers when the pass starts
// (none yet: nothing to wait for).
ImportWriterAdmission importWriterAdmission(std::function<QPointer<EditorSaveDestinationCoordinator>()> saves);

}  // namespace ovelmere
