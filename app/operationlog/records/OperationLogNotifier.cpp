/*
 * Registers the progress change type with Qt, so that queued connections can carry it.
 */
#include "app/operationlog/records/OperationLogNotifier.h"

namespace ovelmere {

OperationLogNotifier::OperationLogNotifier(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<OperationLogProgressChange>();
}

}  // namespace ovelmere
