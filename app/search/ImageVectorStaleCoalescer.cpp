#include "app/search/ImageVectorStaleCoalescer.h"

#include <algorithm>
#include <iterator>

#include <QPointer>
#include <qcoro/qcorosignal.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::search {

ImageVectorStaleCoalescer::ImageVectorStaleCoalescer(Writer writer, QObject* parent)
    : QObject(parent)
    , m_writer(writer ? std::move(writer) : Writer([](std::vector<int64_t> ids) {
          return coreapi::markImageVectorsStale(std::move(ids));
      }))
{
}

ImageVectorStaleCoalescer& ImageVectorStaleCoalescer::shared()
{
    static ImageVectorStaleCoalescer* instance = new ImageVectorStaleCoalescer();
    return *instance;
}

QCoro::Task<coreapi::ImageVectorStaleMarkResult> ImageVectorStaleCoalescer::mark(std::vector<int64_t> imageIDs)
{
    QPointer self(this);
    ++m_writing;
    auto writing = m_writer(imageIDs);
    coreapi::ImageVectorStaleMarkResult result = co_await writing;
    if (!self)
        co_return result;
    if (result.ok && !imageIDs.empty())
        emit staleMarksWritten();
    if (!result.ok) {
        std::sort(imageIDs.begin(), imageIDs.end());
        std::vector<int64_t> merged;
        std::set_union(m_pending.begin(), m_pending.end(), imageIDs.begin(), imageIDs.end(), std::back_inserter(merged));
        m_pending = std::move(merged);
    }
    if (--m_writing == 0)
        emit writesSettled();
    co_return result;
}

QCoro::Task<bool> ImageVectorStaleCoalescer::drain()
{
    QPointer self(this);
    while (self && m_writing > 0)
        co_await qCoro(this, &ImageVectorStaleCoalescer::writesSettled);
    if (!self)
        co_return false;
    if (m_pending.empty())
        co_return true;
    std::vector<int64_t> pending = std::exchange(m_pending, {});
    const coreapi::ImageVectorStaleMarkResult result = co_await mark(std::move(pending));
    co_return result.ok;
}

}  // namespace ovelmere::search
