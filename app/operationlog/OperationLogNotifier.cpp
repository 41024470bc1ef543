/*
 * Registers the progress change type with Qt, so queued connections can carry it.
 */
#include "app/operationlog/OperationLogNotifier.h"

namespace ovelmere {

OperationLogNotifier::OperationLogNotifier(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<OperationLogProgressChange>();
}

}  // namespace ovelmere
