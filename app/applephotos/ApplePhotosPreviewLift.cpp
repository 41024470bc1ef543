/*
 * Turns preview pictures already stored inside a Photos library into thumbnails for the imported
 * assets. lift first indexes the previews by asset key, then matches the assets against that index
 * and runs the matches through the build lane in a bounded window. Finished jobs come back through
 * a queue that resumes the waiting coroutine, which adds their buckets to one summary. Previews
 * found to be online only can be fetched in a second, sequential pass after the user agrees. The
 * summary then supplies the console line and the sentences about photos left without a thumbnail.
 */
#include "app/applephotos/ApplePhotosPreviewLift.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <coroutine>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

#include <QPointer>
#include <QThread>

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/cloud/CloudFileClass.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/photo/WithoutThumbnailSentence.h"
#include "platform/imageio/ImageSource.h"

namespace ovelmere::applephotoslift {

namespace fs = std::filesystem;

namespace {

constexpr int kThumbnailLongSidePx = 800;
constexpr size_t kProgressStep = 200;

std::string lowered(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char can hold in non-ASCII names.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The asset key of a preview's file name: its first non-empty "_"-piece, uppercased, when that
// is long enough to be a UUID and holds a "-".
std::optional<std::string> assetKey(const std::string& name)
{
    // Leading underscores would otherwise yield an empty first piece. A name made of underscores
    // alone ends up with an empty piece and is refused by the length test.
    size_t start = 0;
    while (start < name.size() && name[start] == '_')
        ++start;
    // With a 36-character UUID in front of "_1_105_c.jpeg", end is 36 and the piece is the bare
    // UUID.
    const size_t end = name.find('_', start);
    std::string piece = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (piece.size() < 32 || piece.find('-') == std::string::npos)
        return std::nullopt;
    // lift uppercases the asset ids the same way, so the two sides match whatever case the library
    // uses.
    std::transform(piece.begin(), piece.end(), piece.begin(), [](unsigned char c) { return std::toupper(c); });
    return piece;
}

bool isLocal(const fs::path& file)
{
    return classifyCloudFile(file, std::nullopt, std::nullopt).fileClass == CloudFileClass::local;
}

// lstat does not follow links, so a link at the thumbnail's place is not taken for a cached
// thumbnail.
bool isRegularFile(const fs::path& file)
{
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Caps the sum at the largest int64_t instead of overflowing: with a at 10 below the maximum and b
// at 20, the result is the maximum. The guard covers positive b, which suits the byte sizes added
// here, as they are never negative.
int64_t saturatingAdd(int64_t a, int64_t b)
{
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b)
        return std::numeric_limits<int64_t>::max();
    return a + b;
}

// Decodes the preview at no more than 800 pixels on the long side with its orientation applied,
// then writes a PNG carrying the item's stamp. A failed decode and a failed write both give
// readFail.
Bucket writeThumbnail(const Item& item, const fs::path& thumbnail)
{
    platform::DecodeResult decoded =
        platform::decodeImage(item.derivative, {.maxPixelSize = kThumbnailLongSidePx, .applyOrientation = true});
    if (!decoded.image)
        return Bucket::readFail;
    // A thumbnail that could not be written is left for the builder, not counted as lifted.
    if (!writeThumbnailPNG(eightBitImage(std::move(*decoded.image)), thumbnail, item.stamp))
        return Bucket::readFail;
    return Bucket::lifted;
}

// Adds one first-pass outcome to the totals. Assets without a preview never get here; lift counts
// them while matching.
void count(ApplePhotosLiftSummary& summary, const Outcome& outcome)
{
    switch (outcome.bucket) {
    case Bucket::lifted: ++summary.lifted; break;
    case Bucket::cachedAlready: ++summary.cachedAlready; break;
    case Bucket::readFail: ++summary.readFail; break;
    case Bucket::damaged: ++summary.damaged; break;
    case Bucket::onlineOnly:
        ++summary.onlineOnly;
        summary.onlineOnlyBytes = saturatingAdd(summary.onlineOnlyBytes, outcome.bytes);
        break;
    }
}

// The first 20 names of a folder, in listing order, joined with ", "; empty when it cannot be listed.
std::string firstNames(const fs::path& folder)
{
    std::string names;
    std::error_code error;
    int listed = 0;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator() && listed < 20;
         it.increment(error), ++listed)
        names += (names.empty() ? "" : ", ") + it->path().filename().string();
    return names;
}

}  // namespace

// Maps each asset key to one preview file. Without preferLocal the largest file wins. With it, a
// file on disk beats a larger one that is not, and size decides between two of the same kind. For
// example, a local 300-byte file replaces an online 500-byte one, and a local 500-byte file then
// replaces that. An error while walking ends the loop and keeps what was found so far.
std::map<std::string, fs::path> derivativeIndex(const fs::path& library, bool preferLocal)
{
    struct Entry {
        int64_t size = 0;
        fs::path file{};
        std::optional<bool> local{};
    };
    std::map<std::string, Entry> entries;
    std::error_code error;
    fs::recursive_directory_iterator it(library / "resources" / "derivatives",
                                        fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::directory_entry& found = *it;
        const std::string name = found.path().filename().string();
        std::error_code ignored;
        if (name.starts_with('.')) {
            // Skipping the name alone would still let the iterator descend into a hidden folder.
            if (found.is_directory(ignored) && !found.is_symlink(ignored))
                it.disable_recursion_pending();
            continue;
        }
        // Links are never followed, to a file or a folder.
        if (found.is_symlink(ignored) || !found.is_regular_file(ignored))
            continue;
        const std::string extension = lowered(found.path().extension().string());
        if (extension != ".jpeg" && extension != ".jpg" && extension != ".heic")
            continue;
        const std::optional<std::string> key = assetKey(name);
        if (!key)
            continue;
        const uintmax_t bytes = found.file_size(ignored);
        // An unreadable or unrepresentable size becomes 0: the file can still be indexed when it
        // is the first for its key, but loses to a larger one of the same kind.
        const int64_t size = ignored || bytes > static_cast<uintmax_t>(std::numeric_limits<int64_t>::max())
                                 ? 0
                                 : static_cast<int64_t>(bytes);
        auto stored = entries.find(*key);
        if (stored == entries.end()) {
            entries.emplace(*key, Entry{size, found.path(), std::nullopt});
            continue;
        }
        Entry& entry = stored->second;
        if (!preferLocal) {
            if (size > entry.size)
                entry = {size, found.path(), std::nullopt};
            continue;
        }
        // Classified when a second candidate for the key turns up, and remembered, so a key with a
        // single preview costs no classification here.
        if (!entry.local)
            entry.local = isLocal(entry.file);
        // A local file at least as large cannot be beaten, so the new candidate need not be
        // classified.
        if (*entry.local && entry.size >= size)
            continue;
        // At this point the stored file is either not local or smaller, so a local candidate wins
        // in both cases.
        if (isLocal(found.path()))
            entry = {size, found.path(), true};
        else if (!*entry.local && size > entry.size)
            entry = {size, found.path(), false};
    }
    std::map<std::string, fs::path> index;
    for (auto& [key, entry] : entries)
        index.emplace(key, std::move(entry.file));
    return index;
}

// Gives the logical length from stat, not the space used on disk, so a placeholder can still
// report the size to download. 0 also stands for a size that could not be read.
int64_t derivativeByteSize(const fs::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || status.st_size < 0)
        return 0;
    return static_cast<int64_t>(status.st_size);
}

// Decides the first-pass bucket of one item. The cached thumbnail is checked first, so a finished
// item costs no look at its preview. With verifyCached the thumbnail must also decode, otherwise
// it is written again. A placeholder is reported with its size and not decoded. An absent preview
// goes on to the decoder and ends as readFail.
Outcome classifyAndLift(const Item& item, bool verifyCached, const ThumbnailFileFor& thumbnailFileFor)
{
    const fs::path thumbnail = thumbnailFileFor(item.path);
    if (isRegularFile(thumbnail) && (!verifyCached || decodedImage(thumbnail)))
        return {Bucket::cachedAlready};
    switch (classifyCloudFile(item.derivative, std::nullopt, std::nullopt).fileClass) {
    case CloudFileClass::placeholder: return {Bucket::onlineOnly, derivativeByteSize(item.derivative)};
    case CloudFileClass::damagedOrNeverUploaded:
    case CloudFileClass::unknownAllocation: return {Bucket::damaged};
    case CloudFileClass::local:
    case CloudFileClass::absent: break;
    }
    return {writeThumbnail(item, thumbnail)};
}

// Second-pass counterpart of classifyAndLift, without the cloud classification because the caller
// has just dealt with the download. The thumbnail is looked for again, since one may have appeared
// since the first pass.
Bucket liftDownloaded(const Item& item, const ThumbnailFileFor& thumbnailFileFor)
{
    const fs::path thumbnail = thumbnailFileFor(item.path);
    if (isRegularFile(thumbnail))
        return Bucket::cachedAlready;
    return writeThumbnail(item, thumbnail);
}

// Builds one sentence per reason with a count above zero, in the fixed order of the table, after
// the package issue if there is one. Lifted and already cached items give no sentence.
std::vector<std::string> withoutThumbnailNotes(const ApplePhotosLiftSummary& summary)
{
    std::vector<std::string> notes;
    if (summary.packageIssue)
        notes.push_back(*summary.packageIssue);
    const std::pair<int64_t, const char*> reasons[] = {
        {summary.onlineOnly, "a preview picture that is only in iCloud"},
        {summary.damaged, "a preview picture in Apple Photos that is empty or cannot be reached"},
        {summary.readFail, "a preview picture in Apple Photos that could not be read"},
        {summary.noDerivative, "no preview picture in Apple Photos"},
    };
    for (const auto& [count, reason] : reasons)
        if (count > 0)
            notes.push_back(ovelmere::withoutThumbnailSentence(count, reason));
    return notes;
}

namespace {

// First-pass outcomes on their way from finished build-lane jobs to the lift. Main thread.
struct FinishedLifts {
    // Holds results that arrive while the lift is busy, so several jobs may end before it takes
    // the next one.
    std::deque<std::pair<size_t, Outcome>> results;
    // Null unless the lift is suspended. There is room for one waiter.
    std::coroutine_handle<> waiting{};

    void put(size_t index, Outcome outcome)
    {
        // The result must be queued before the resume, because the lift reads the front of the
        // queue as soon as it wakes.
        results.emplace_back(index, outcome);
        // The handle is cleared before the resume. The lift runs inside that call and may suspend
        // again, storing a new handle that a later reset would erase.
        if (waiting)
            std::exchange(waiting, {}).resume();
    }
};

// Suspends the lift until a job has finished; at once when a result is waiting.
struct NextFinished {
    FinishedLifts& finished;

    // The check and the storing of the handle happen on the same thread as put, so no result can
    // slip in between them unnoticed.
    bool await_ready() const noexcept { return !finished.results.empty(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { finished.waiting = handle; }
    void await_resume() const noexcept {}
};

// One first-pass item as a job of the build lane. A throw is a preview that could not be read:
// the lift waits for every job's result.
QCoro::Task<void> liftOnBuildLane(std::shared_ptr<FinishedLifts> finished, size_t index, Item item, bool verifyCached,
                                  ThumbnailFileFor thumbnailFileFor, ThumbnailLaneScheduler* scheduler)
{
    // The job owns copies of what it needs, as it runs on another thread. An exception that
    // escaped it would skip put, and liftAll would wait for a result that never comes.
    auto work = [item = std::move(item), verifyCached, thumbnailFileFor = std::move(thumbnailFileFor)] {
        try {
            return classifyAndLift(item, verifyCached, thumbnailFileFor);
        } catch (...) {
            return Outcome{Bucket::readFail};
        }
    };
    auto lifting = runOnBuildLane(std::move(work), *scheduler);
    const Outcome outcome = co_await lifting;
    finished->put(index, outcome);
}

// What the lift hears of one finished item: its index in the items and its outcome.
using LiftFinished = std::function<void(size_t index, const Outcome& outcome)>;

// Lifts `items` with at most `width` jobs in the build lane at once: each finished one starts the
// next, so the window stays full until the items run out. `finished` hears of every item on this
// task, in the order the jobs end. No thread waits for a slot.
QCoro::Task<void> liftAll(std::vector<Item> items, int width, bool verifyCached, ThumbnailFileFor thumbnailFileFor,
                          ThumbnailLaneScheduler* scheduler, LiftFinished finished)
{
    // Shared with the jobs, which resume the lift when they finish.
    auto results = std::make_shared<FinishedLifts>();
    // Index of the first item not yet started. With 10 items and a width of 8, items 0 to 7 start
    // at once, the first two results start items 8 and 9, and the remaining results start nothing.
    size_t next = 0;
    const auto startNext = [&] {
        // The returned task is dropped on purpose of the window: QCoro tasks start at once and run
        // on detached, and the result arrives through the shared queue.
        liftOnBuildLane(results, next, items[next], verifyCached, thumbnailFileFor, scheduler);
        ++next;
    };
    // The lower bound of 1 matters: with no job started, the wait below would never end.
    while (next < std::min(items.size(), static_cast<size_t>(std::max(1, width))))
        startNext();
    // Counts results taken, not jobs started. Each started job puts exactly one result, so the
    // loop ends when the last job has reported.
    for (size_t taken = 0; taken < items.size(); ++taken) {
        co_await NextFinished{*results};
        // Copied out, because pop_front destroys the queue's element.
        const auto [index, outcome] = results->results.front();
        results->results.pop_front();
        // The free slot is refilled before the callback, so the lane has work while the outcome is
        // tallied.
        if (next < items.size())
            startNext();
        finished(index, outcome);
    }
}

}  // namespace

// Runs the whole lift and returns its totals. An unattended run prefers local previews, verifies
// cached thumbnails and never asks for a download. An attended run takes the largest preview, even
// an online one, since the user can be asked about it.
QCoro::Task<ApplePhotosLiftSummary> lift(fs::path library, std::map<std::string, ApplePhotosLiftAsset> assets,
                                         bool unattended, ApplePhotosImportCoordinator* publisher, Services services)
{
    // The coordinator can disappear during a wait. Progress is then no longer published, but the
    // lift carries on.
    const QPointer<ApplePhotosImportCoordinator> coordinator(publisher);
    ApplePhotosLiftSummary summary;
    const auto say = [&](const std::string& line) {
        if (services.console)
            services.console(line);
    };
    ThumbnailLaneScheduler* scheduler = services.scheduler ? services.scheduler : &ThumbnailLaneScheduler::shared();
    auto scanning = runOnBuildLane([library, unattended] { return derivativeIndex(library, unattended); }, *scheduler);
    const std::map<std::string, fs::path> index = co_await scanning;
    if (index.empty() && !assets.empty())
        say("[applePhotos] derivative lift: indexed 0 derivatives \u2014 the ONLY tree enumerated is "
            "resources/derivatives; resources/ contains: " +
            firstNames(library / "resources") + "; the library root contains: " + firstNames(library) +
            " (a derivative tree under any OTHER root here \u2014 e.g. scopes/ \u2014 is unreachable by design)");

    std::vector<Item> items;
    for (const auto& [id, asset] : assets) {
        std::string key = id;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
        const auto found = index.find(key);
        if (found == index.end()) {
            ++summary.noDerivative;
            continue;
        }
        items.push_back({asset.filePath, found->second, asset.modifiedTimestamp});
    }
    // The phase total covers the assets with a preview, not all assets, and is published even when
    // it is 0.
    if (coordinator)
        coordinator->beginPhase(ApplePhotosImportPhase::liftingThumbnails, static_cast<int64_t>(items.size()));
    if (items.empty())
        co_return summary;

    // The first pass: at most max(8, 2 × cores) previews at a time.
    const int width = std::max(8, 2 * QThread::idealThreadCount());
    // These two vectors run in parallel: position n holds the item index in one and its size in
    // the other.
    std::vector<size_t> onlineOnly;
    std::vector<int64_t> onlineOnlyBytes;
    // Counted as the items finish; the progress moves every 200 of them and at the last.
    size_t finishedCount = 0;
    // Captures locals of this coroutine by reference, which holds because liftAll is awaited to
    // its end below.
    const LiftFinished tally = [&](size_t index, const Outcome& outcome) {
        count(summary, outcome);
        if (outcome.bucket == Bucket::onlineOnly && !unattended) {
            onlineOnly.push_back(index);
            onlineOnlyBytes.push_back(outcome.bytes);
        }
        ++finishedCount;
        // With 450 items the progress moves at 200, 400 and 450.
        if (coordinator && (finishedCount % kProgressStep == 0 || finishedCount == items.size()))
            coordinator->setProcessed(static_cast<int64_t>(finishedCount));
    };
    const bool verifyCached = unattended;
    // The items are passed as a copy, since the download pass looks them up here again by the same
    // indexes.
    auto lifting = liftAll(items, width, verifyCached, services.thumbnailFileFor, scheduler, tally);
    co_await lifting;

    // Previews stored elsewhere: downloaded one after the other when the user agrees.
    if (!unattended && summary.onlineOnly > 0 && services.askToDownload && services.download &&
        services.askToDownload(summary.onlineOnly, summary.onlineOnlyBytes)) {
        // Rebuilds the online-only byte total from the items that stay online. With sizes 5, 7 and
        // 9 and only the second one lifted, 14 bytes and a count of 2 remain.
        int64_t stillOnline = 0;
        for (size_t n = 0; n < onlineOnly.size(); ++n) {
            const Item item = items[onlineOnly[n]];
            const int64_t bytes = onlineOnlyBytes[n];
            // A size below 1 means unknown, so the timeout is computed without one.
            const CloudMaterializeOutcome fetched =
                co_await services.download(item.derivative, cloudDownloadTimeout(bytes < 1 ? std::nullopt : std::optional(bytes)));
            // Stays in place when the download does not deliver the file. It is not added to the
            // read failures: the item remains counted as online only.
            Bucket bucket = Bucket::readFail;
            if (fetched.kind == CloudMaterializeOutcome::Kind::notPlaceholder ||
                fetched.kind == CloudMaterializeOutcome::Kind::materialized) {
                auto lifting = runOnBuildLane(
                    [item, files = services.thumbnailFileFor] {
                        try {
                            return liftDownloaded(item, files);
                        } catch (...) {
                            return Bucket::readFail;  // as in the first pass
                        }
                    },
                    *scheduler);
                bucket = co_await lifting;
            }
            // A lifted item moves from the online-only count to the lifted one, so it is not
            // counted twice. The downloaded count is kept in addition.
            if (bucket == Bucket::lifted) {
                ++summary.lifted;
                --summary.onlineOnly;
                ++summary.onlineOnlyDownloaded;
            } else {
                stillOnline = saturatingAdd(stillOnline, bytes);
            }
        }
        summary.onlineOnlyBytes = stillOnline;
    }
    say("[applePhotos] derivative lift: " + std::to_string(summary.lifted) + " lifted, " +
        std::to_string(summary.cachedAlready) + " already cached, " + std::to_string(summary.noDerivative) +
        " without a derivative, " + std::to_string(summary.readFail) + " read failures, " +
        std::to_string(summary.onlineOnly) + " online-only skipped, " + std::to_string(summary.onlineOnlyDownloaded) +
        " downloaded on request, " + std::to_string(summary.damaged) + " empty or unreadable");
    co_return summary;
}

}  // namespace ovelmere::applephotoslift
