#pragma once

#include <mutex>

#include <QThreadPool>

namespace ovelmere {

// The two queues on which tile loaders do a tile's source work, one pair for the process, shared
// by the gallery's and the browse view's loaders: "generate" for thumbnails the user waits for (4
// at a time) and "refresh" for checking a shown one (2 at a time). Made on first use and never
// released. A loader joins while it lives; it stops its own queued work from doing anything when
// it leaves, and the last one to leave waits for what is left on the queues, so that none runs
// on after the views, while the program ends. Main thread, but for the queues themselves.
class GallerySourceQueues {
public:
    static GallerySourceQueues& shared();

    GallerySourceQueues(const GallerySourceQueues&) = delete;
    GallerySourceQueues& operator=(const GallerySourceQueues&) = delete;

    QThreadPool& generate() { return m_generate; }
    QThreadPool& refresh() { return m_refresh; }

    void join();
    void leave();

private:
    GallerySourceQueues();

    QThreadPool m_generate;
    QThreadPool m_refresh;
    std::mutex m_mutex;
    int m_loaders = 0;  // guarded by m_mutex
};

}  // namespace ovelmere
