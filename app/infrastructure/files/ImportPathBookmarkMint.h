#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "platform/bookmarks/Bookmark.h"

namespace ovelmere {

// Bookmarks for the items chosen with File > Import, made off the main thread so that a slow or
// sleeping drive never holds the import up: at most `concurrentCreations` creations run at once across all
// batches, and one deadline is shared by the whole batch.
class ImportPathBookmarkMint {
public:
    struct Minted {
        std::string path{};
        std::vector<uint8_t> data{};
        bool isDirectory = false;
    };
    struct Outcome {
        enum class Kind { minted, late, failed };
        Kind kind = Kind::failed;
        Minted minted{};  // minted only
    };
    // Makes one bookmark; may block for as long as the drive takes. Runs on the mint's own pool.
    using Creator = std::function<platform::MintedBookmark(const std::string& path)>;

    explicit ImportPathBookmarkMint(Creator creator = defaultCreator(), int concurrentCreations = 4);
    // Waits for creations still running: a test releases the ones it holds up first.
    ~ImportPathBookmarkMint();
    ImportPathBookmarkMint(const ImportPathBookmarkMint&) = delete;
    ImportPathBookmarkMint& operator=(const ImportPathBookmarkMint&) = delete;

    // The process's mint, over the system's bookmarks, created on first use and never released.
    static ImportPathBookmarkMint& shared();
    static Creator defaultCreator();

    // One (path, outcome) per path, in the order given; returns within about `within` plus one
    // polling interval, however slow the drives are. Main thread.
    QCoro::Task<std::vector<std::pair<std::string, Outcome>>> mintAll(std::vector<std::string> paths,
                                                                      std::chrono::milliseconds within);
    QCoro::Task<Outcome> mintOne(std::string path, std::chrono::steady_clock::time_point deadline);

private:
    struct State;
    std::shared_ptr<State> m_state;
    QThreadPool m_queue;
};

}  // namespace ovelmere
