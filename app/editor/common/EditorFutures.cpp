#include "app/editor/common/EditorFutures.h"

namespace ovelmere {

QThreadPool& editorWaitPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;  // lives for the process
        created->setMaxThreadCount(8);
        created->setObjectName(QStringLiteral("editorWaits"));
        return created;
    }();
    return *pool;
}

}  // namespace ovelmere
