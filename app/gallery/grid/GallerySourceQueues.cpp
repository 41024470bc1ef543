#include "app/gallery/grid/GallerySourceQueues.h"

namespace ovelmere {

GallerySourceQueues& GallerySourceQueues::shared()
{
    // Never destroyed: a pool torn down among the statics at exit would wait there for its threads.
    static GallerySourceQueues* const queues = new GallerySourceQueues;
    return *queues;
}

GallerySourceQueues::GallerySourceQueues()
{
    m_generate.setObjectName(QStringLiteral("com.quenmoor.Ovelmere.gallery-source.generate"));
    m_generate.setMaxThreadCount(4);
    m_refresh.setObjectName(QStringLiteral("com.quenmoor.Ovelmere.gallery-source.refresh"));
    m_refresh.setMaxThreadCount(2);
}

void GallerySourceQueues::join()
{
    const std::lock_guard lock(m_mutex);
    ++m_loaders;
}

void GallerySourceQueues::leave()
{
    {
        const std::lock_guard lock(m_mutex);
        if (--m_loaders > 0)
            return;
    }
    // Every loader has left, so what is still queued finds its loader gone and ends at once.
    m_generate.waitForDone();
    m_refresh.waitForDone();
}

}  // namespace ovelmere
