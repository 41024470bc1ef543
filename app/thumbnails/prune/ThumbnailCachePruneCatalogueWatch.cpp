#include "app/thumbnails/prune/ThumbnailCachePruneCatalogueWatch.h"

#include <QObject>

namespace ovelmere {

ThumbnailCachePruneCatalogueWatch::ThumbnailCachePruneCatalogueWatch(std::shared_ptr<ThumbnailCachePruneStopFlag> stop)
    : m_stop(std::move(stop))
{
}

std::shared_ptr<ThumbnailCachePruneCatalogueWatch> ThumbnailCachePruneCatalogueWatch::make(
    std::shared_ptr<ThumbnailCachePruneStopFlag> stop)
{
    return std::shared_ptr<ThumbnailCachePruneCatalogueWatch>(new ThumbnailCachePruneCatalogueWatch(std::move(stop)));
}

void ThumbnailCachePruneCatalogueWatch::start(const std::vector<Source>& sources)
{
    std::vector<QMetaObject::Connection> made;
    const std::weak_ptr<ThumbnailCachePruneCatalogueWatch> weak = weak_from_this();
    for (const Source& source : sources) {
        made.push_back(source.subscribe([weak, name = source.name] {
            if (auto watch = weak.lock())
                watch->noteChange(name);
        }));
    }
    std::lock_guard lock(m_mutex);
    m_tokens.insert(m_tokens.end(), made.begin(), made.end());
}

void ThumbnailCachePruneCatalogueWatch::noteChange(const std::string& name)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_reason)
            m_reason = name;
    }
    m_stop->requestStop();
}

void ThumbnailCachePruneCatalogueWatch::stop()
{
    std::vector<QMetaObject::Connection> tokens;
    {
        std::lock_guard lock(m_mutex);
        tokens.swap(m_tokens);
    }
    for (const QMetaObject::Connection& token : tokens)
        QObject::disconnect(token);
}

std::optional<std::string> ThumbnailCachePruneCatalogueWatch::reason() const
{
    std::lock_guard lock(m_mutex);
    return m_reason;
}

}  // namespace ovelmere
