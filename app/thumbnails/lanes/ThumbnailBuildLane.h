#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/thumbnails/lanes/ThumbnailLaneProgress.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"
#include "app/thumbnails/photo/ThumbnailBuildOutcome.h"
#include "app/thumbnails/timing/DecodeMemoryBudget.h"
#include "app/thumbnails/timing/ThumbnailMemoryRecorder.h"
#include "app/thumbnails/timing/ThumbnailTimingTypes.h"

namespace ovelmere {

class ThumbnailLaneScheduler;
class ThumbnailTimingLog;

// One lane of a build run: builds its records with at most `width` photos at once, each through
// a build slot of the lane scheduler, and reports every finished photo on the main thread. The
// wide lane asks RAW files only for their embedded picture and hands on those whose picture is
// too small; the lane of three decodes in full and admits large files by expected memory (the
// others start whatever memory is at).
// HEIF pictures, which have no shrink-on-load and cost several JPEGs each, start first in the
// wide lane so that its end is not left to them alone; the others keep their order.
class ThumbnailBuildLane : public QObject {
    Q_OBJECT
public:
    struct Settings {
        int width = 3;
        bool fullDecode = false;
        bool handsOnRaw = false;
        ThumbnailTimingLane timingLane = ThumbnailTimingLane::wide;
        OnePhotoThumbnailOptions photo{};  // side, ledgers and stamp rule for every photo
        std::shared_ptr<std::atomic<bool>> cancelled{};
        ThumbnailLaneScheduler* scheduler = nullptr;
        ThumbnailTimingLog* timing = nullptr;
        // The cap on still decodes at once that this lane's photos share with the other lanes.
        DecodeMemoryBudget* decodeSlots = &DecodeMemoryBudget::buildLaneDecodes();
        // Records the files in work and admits the big ones.
        ThumbnailMemoryRecorder* memory = &ThumbnailMemoryRecorder::shared();
        // Main thread: counts not yet published, and whether a thumbnail was written since.
        std::function<void(ThumbnailLaneProgress::Counts, bool cacheChanged)> publish{};
        // Room on the cache volume for this many more thumbnails; nothing when it cannot be
        // measured. Runs on the build lane through a build slot, every 200 built thumbnails.
        std::function<std::optional<bool>(int64_t remaining)> roomForRemaining{};
        // Main thread: the room re-check found none. The lane launches nothing more.
        std::function<void()> roomRanOut{};
        // Main thread: one photo's outcome, as it finishes.
        std::function<void(const coreapi::ImageRecord&, ThumbnailBuildOutcome)> photoFinished{};
    };

    explicit ThumbnailBuildLane(Settings settings, QObject* parent = nullptr);

    // Builds the records; resumes when the last photo has finished and its counts are published.
    // Returns the handed-on records.
    QCoro::Task<std::vector<coreapi::ImageRecord>> run(std::vector<coreapi::ImageRecord> records);

    const std::array<int64_t, 9>& tally() const { return m_tally; }
    // At most `width` photos were ever in work at once; tests read the highest.
    int highestInFlight() const { return m_highestInFlight; }
    // A large file (over 100 MB, neither RAW nor video) in a full-decode lane is expected to
    // need four times its size; everything else nothing.
    static uint64_t memoryEstimate(const coreapi::ImageRecord& record, bool fullDecode);
    // The order the lane starts its records in.
    static std::vector<coreapi::ImageRecord> launchOrder(std::vector<coreapi::ImageRecord> records, bool fullDecode);

signals:
    void drained();

private:
    void launchMore();
    bool launch();
    QCoro::Task<void> child(coreapi::ImageRecord record, uint64_t estimate, bool askPreviewOnly);
    void childFinished(ThumbnailBuildOutcome outcome, const coreapi::ImageRecord& record);
    QCoro::Task<void> checkRoomThenPublish();
    void publish(bool cacheChanged);
    void refillOrDrain();

    Settings m_settings;
    std::vector<coreapi::ImageRecord> m_records;
    size_t m_next = 0;
    int m_inFlight = 0;
    int m_highestInFlight = 0;
    bool m_stopLaunching = false;
    bool m_checkingRoom = false;
    std::optional<ThumbnailLaneProgress> m_progress;
    std::array<int64_t, 9> m_tally{};
    std::vector<coreapi::ImageRecord> m_handedOn;
    uint64_t m_reserved = 0;
    uint64_t m_footprintAtStart = 0;
};

}  // namespace ovelmere
