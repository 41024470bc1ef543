#include "app/main/DeferredWriterAdmission.h"

namespace ovelmere {

QCoro::Task<std::optional<QUuid>> deferredWriterAdmission(QPointer<EditorSaveDestinationCoordinator> saves,
                                                          std::function<bool()> writersBusy)
{
    if (!saves)
        co_return QUuid::createUuid();
    auto waiting = saves->acquireDeferredWriterAdmission(std::move(writersBusy));
    const auto admission = co_await std::move(waiting);
    co_return admission ? std::optional(admission->id) : std::nullopt;
}

}  // namespace ovelmere
