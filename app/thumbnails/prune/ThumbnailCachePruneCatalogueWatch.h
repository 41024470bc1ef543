#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QMetaObject>

#include "app/thumbnails/prune/ThumbnailCachePruneStopFlag.h"

namespace ovelmere {

// Raises a prune run's stop flag at the first catalogue change and remembers which change it
// was. Notifications may arrive on any thread; the watch's lock and the flag's lock are taken
// one after the other, never together. Always held by a shared_ptr: a notification that
// arrives after the watch is gone does nothing.
class ThumbnailCachePruneCatalogueWatch : public std::enable_shared_from_this<ThumbnailCachePruneCatalogueWatch> {
public:
    // Connects `notify` to one change notification (a direct connection, so it runs on the
    // posting thread) and returns the connection.
    using Subscribe = std::function<QMetaObject::Connection(std::function<void()> notify)>;
    struct Source {
        std::string name;
        Subscribe subscribe;
    };

    static std::shared_ptr<ThumbnailCachePruneCatalogueWatch> make(std::shared_ptr<ThumbnailCachePruneStopFlag> stop);

    void start(const std::vector<Source>& sources);
    void noteChange(const std::string& name);
    // Disconnects everything start() connected; a second call finds nothing.
    void stop();
    std::optional<std::string> reason() const;

private:
    explicit ThumbnailCachePruneCatalogueWatch(std::shared_ptr<ThumbnailCachePruneStopFlag> stop);

    mutable std::mutex m_mutex;
    std::optional<std::string> m_reason{};
    std::vector<QMetaObject::Connection> m_tokens{};
    std::shared_ptr<ThumbnailCachePruneStopFlag> m_stop;
};

}  // namespace ovelmere
