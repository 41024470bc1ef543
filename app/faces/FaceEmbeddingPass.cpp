/*
 * Cuts faces out of cached thumbnails and turns each into a vector, photo by photo, on several
 * coroutine lanes. runEmbeddingPass groups the faces by analysed photo, deals the groups out in
 * turn and starts one embedLane per share. A lane hands one group at a time to embedGroup on the
 * build lane and folds the outcome into its own draft; the drafts are merged at the end. The lanes
 * share the source map, the cancellation token and one progress counter. A face that is reached
 * ends as an embedding or in a loss count, while faces skipped by cancellation appear in neither.
 */
#include "app/faces/FaceEmbeddingPass.h"

#include <algorithm>
#include <thread>

#include <QByteArray>

#include <unistd.h>

#include "app/faces/FaceCrop.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "platform/files/ContentFile.h"

namespace ovelmere::faces {
namespace {

// Totals shared by the lanes of one pass; lanes resume on the main thread, one at a time.
struct ProgressCounter {
    int64_t processed = 0;
    int64_t embedded = 0;
    FaceIndexProgress progress{};

    // Takes no lock, so it must not be called from inside a job given to the build lane. The
    // callback hears totals, not steps: after (1, 1) and (1, 0) it has heard (1, 1) and (2, 1).
    void add(int64_t processedFaces, int64_t embeddedFaces)
    {
        processed += processedFaces;
        embedded += embeddedFaces;
        if (progress)
            progress(processed, embedded);
    }
};

// The environment holds a plain pointer and is copied into each lane, so a load state passed in
// must outlive the whole pass.
FaceModelLoadState& modelStateOf(const FaceEmbeddingPassEnvironment& environment)
{
    return environment.modelState ? *environment.modelState : sharedFaceModelLoadState();
}

ThumbnailLaneScheduler& schedulerOf(const FaceEmbeddingPassEnvironment& environment)
{
    return environment.scheduler ? *environment.scheduler : ThumbnailLaneScheduler::shared();
}

// Prefers the analysed photo, then takes the first face whose own image has a source. With group 7
// holding faces of images 7 and 9 and a source only for 9, the result is the source of 9. The
// pointer leads into the map and is valid only while the map lives.
const FaceIndexSourceSnapshot* sourceFor(const FaceIndexWorkGroup& group,
                                         const std::map<int64_t, FaceIndexSourceSnapshot>& sources)
{
    if (const auto found = sources.find(group.analyzedID); found != sources.end())
        return &found->second;
    for (const FaceIndexObservationSnapshot& observation : group.observations)
        if (const auto found = sources.find(observation.imageID); found != sources.end())
            return &found->second;
    return nullptr;
}

void merge(FaceIndexBuildDraft& into, FaceIndexBuildDraft&& lane)
{
    for (FaceIndexEmbeddingDraft& embedding : lane.embeddings)
        into.embeddings.push_back(std::move(embedding));
    into.missingThumbnailCount += lane.missingThumbnailCount;
    into.missingSourceCount += lane.missingSourceCount;
    into.decodeFailedCount += lane.decodeFailedCount;
    into.cropFailedCount += lane.cropFailedCount;
    into.embeddingFailedCount += lane.embeddingFailedCount;
    into.modelUnavailableCount += lane.modelUnavailableCount;
    // The maximum, not the sum: each lane reports 1 and the total starts at the number of lanes,
    // so with 4 lanes adding would give 8.
    into.laneCount = std::max(into.laneCount, lane.laneCount);
}

int64_t faceCount(const std::vector<FaceIndexWorkGroup>& groups)
{
    int64_t count = 0;
    for (const FaceIndexWorkGroup& group : groups)
        count += int64_t(group.observations.size());
    return count;
}

// Takes its arguments by value because the coroutine frame must own them: a reference to a
// caller's temporary would dangle after the first suspension.
QCoro::Task<FaceIndexBuildDraft> embedLane(std::vector<FaceIndexWorkGroup> groups,
                                           std::shared_ptr<const std::map<int64_t, FaceIndexSourceSnapshot>> sources,
                                           std::shared_ptr<AdmissionCancellationToken> cancellation,
                                           std::shared_ptr<ProgressCounter> counter,
                                           FaceEmbeddingPassEnvironment environment)
{
    FaceIndexBuildDraft lane{.laneCount = 1};
    if (cancellation->isCancelled())
        co_return lane;
    FaceModelLoadState* state = &modelStateOf(environment);
    // Loading can take long and can wait for the load state's lock, so it runs as a job and not on
    // the main thread. Asking once up front also spares a lane without a model one job per group.
    const bool modelLoads = co_await runOnBuildLane([state] { return FaceEmbedder::load(*state).has_value(); },
                                                    schedulerOf(environment));
    if (!modelLoads) {
        const int64_t faces = faceCount(groups);
        counter->add(faces, 0);
        // The same faces go into both counts: modelUnavailableCount is a part of
        // embeddingFailedCount, so the two must not be added together.
        lane.embeddingFailedCount = faces;
        lane.modelUnavailableCount = faces;
        co_return lane;
    }
    for (const FaceIndexWorkGroup& group : groups) {
        if (cancellation->isCancelled())
            break;
        const FaceIndexSourceSnapshot* source = sourceFor(group, *sources);
        if (!source) {
            const auto faces = int64_t(group.observations.size());
            lane.missingSourceCount += faces;
            counter->add(faces, 0);
            continue;
        }
        // The job owns copies of the group and the path and shares the token, so it depends on no
        // loop variable while it runs elsewhere.
        auto job = [group, path = source->filePath, cancellation, environment] {
            return embedGroup(group, path, *cancellation, environment);
        };
        FaceIndexGroupOutcome outcome = co_await runOnBuildLane(std::move(job), schedulerOf(environment));
        for (FaceIndexEmbeddingDraft& embedding : outcome.embeddings)
            lane.embeddings.push_back(std::move(embedding));
        lane.missingThumbnailCount += outcome.missingThumbnail;
        lane.missingSourceCount += outcome.missingSource;
        lane.decodeFailedCount += outcome.decodeFailed;
        lane.cropFailedCount += outcome.cropFailed;
        lane.embeddingFailedCount += outcome.embeddingFailed;
        lane.modelUnavailableCount += outcome.modelUnavailable;
        // embedGroup only records its steps; they are replayed here, back on the main thread, so a
        // group's progress arrives in one burst once the group is done.
        for (const FaceIndexGroupOutcome::Advance& advance : outcome.advances)
            counter->add(advance.processed, advance.embedded);
    }
    co_return lane;
}

}  // namespace

std::map<int64_t, std::vector<FaceIndexObservationSnapshot>> groupByAnalyzedImage(
    const std::vector<FaceIndexObservationSnapshot>& observations)
{
    // The ordered map yields groups by ascending photo ID, and faces keep their input order inside
    // a group, so the same input is always dealt out the same way.
    std::map<int64_t, std::vector<FaceIndexObservationSnapshot>> groups;
    for (const FaceIndexObservationSnapshot& observation : observations)
        groups[observation.analyzedImageID].push_back(observation);
    return groups;
}

std::vector<std::vector<FaceIndexWorkGroup>> distributeGroups(std::vector<FaceIndexWorkGroup> groups,
                                                              int64_t laneCount)
{
    // Guards the modulo below against zero and the cast against a negative count; the groups are
    // then dropped.
    if (laneCount < 1)
        return {};
    std::vector<std::vector<FaceIndexWorkGroup>> lanes(static_cast<size_t>(laneCount));
    // Five groups on two lanes give lane 0 the groups 0, 2 and 4, and lane 1 the groups 1 and 3.
    for (size_t k = 0; k < groups.size(); ++k)
        lanes[k % size_t(laneCount)].push_back(std::move(groups[k]));
    std::erase_if(lanes, [](const auto& lane) { return lane.empty(); });
    return lanes;
}

int64_t embeddingLaneCount(int64_t activeProcessors, size_t groupCount)
{
    if (groupCount == 0)
        return 0;
    // 8 processors and 3 groups give min(6, 3) = 3 lanes; 2 processors, or an unknown count of 0,
    // give one.
    if (activeProcessors - 2 >= 1)
        return std::min<int64_t>(activeProcessors - 2, int64_t(groupCount));
    return 1;
}

std::optional<QImage> decodeThumbnail(const std::filesystem::path& file)
{
    platform::ContentFile content = platform::ContentFile::open(file);
    if (!content.ok())
        return std::nullopt;
    QByteArray bytes;
    bytes.resize(qsizetype(std::max<off_t>(content.status().st_size, 0)));
    qsizetype filled = 0;
    // pread may deliver less than asked, so reading resumes at `filled`. A file that ends before
    // the size taken at opening gives 0 and counts as undecodable; an empty file skips the loop
    // and fails in loadFromData.
    while (filled < bytes.size()) {
        const ssize_t read = ::pread(content.descriptor(), bytes.data() + filled, size_t(bytes.size() - filled), filled);
        if (read <= 0)
            return std::nullopt;
        filled += read;
    }
    QImage image;
    if (!image.loadFromData(bytes))
        return std::nullopt;
    return image;
}

FaceIndexGroupOutcome embedGroup(const FaceIndexWorkGroup& group, const std::string& sourcePath,
                                 const AdmissionCancellationToken& cancellation,
                                 const FaceEmbeddingPassEnvironment& environment)
{
    FaceIndexGroupOutcome outcome;
    const auto faces = int64_t(group.observations.size());
    const std::optional<FaceEmbedder> embedder = FaceEmbedder::load(modelStateOf(environment));
    if (!embedder) {
        outcome.embeddingFailed = faces;
        outcome.modelUnavailable = faces;
        outcome.advances.push_back({faces, 0});
        return outcome;
    }
    const std::filesystem::path thumbnail =
        environment.thumbnailPath ? environment.thumbnailPath(sourcePath) : ThumbnailCacheBuilder::cacheURL(sourcePath);
    std::error_code error;
    // The error_code overload returns false where the other would throw, so a path that cannot be
    // checked counts as a missing thumbnail.
    if (!std::filesystem::exists(thumbnail, error)) {
        outcome.missingThumbnail = faces;
        outcome.advances.push_back({faces, 0});
        return outcome;
    }
    const std::optional<QImage> picture = decodeThumbnail(thumbnail);
    if (!picture) {
        outcome.decodeFailed = faces;
        outcome.advances.push_back({faces, 0});
        return outcome;
    }
    const int64_t side = embedder->metadata().inputSize;
    // Unset until the first unusable vector; the answer is then kept, so the net is probed at most
    // once per group.
    std::optional<bool> modelAnswers;
    for (size_t index = 0; index < group.observations.size(); ++index) {
        if (cancellation.isCancelled())
            break;
        const FaceIndexObservationSnapshot& observation = group.observations[index];
        const std::optional<PreparedFaceCrop> crop = prepareFaceCrop(*picture, side, observation.boundingBox);
        if (!crop) {
            ++outcome.cropFailed;
            outcome.advances.push_back({1, 0});
            continue;
        }
        FaceEmbeddingOutcome embedded = embedder->embedding(crop->image);
        // A rejected crop never reached the net and says nothing about it, so no probe follows.
        if (embedded.kind == FaceEmbeddingOutcome::Kind::inputRejected) {
            ++outcome.embeddingFailed;
            outcome.advances.push_back({1, 0});
            continue;
        }
        // An all-zero or non-finite vector could never match: the face stays owed.
        if (embedded.isUsable()) {
            outcome.embeddings.push_back({observation, std::move(embedded.vector), embedded.norm});
            outcome.advances.push_back({1, 1});
            continue;
        }
        // An unusable vector can come from this crop or from a broken net. If the net still
        // answers a zero input, only this face is lost; otherwise the rest of the group is given
        // up.
        if (!modelAnswers)
            modelAnswers = embedder->answersZeroInput();
        if (*modelAnswers) {
            ++outcome.embeddingFailed;
            outcome.advances.push_back({1, 0});
            continue;
        }
        // Includes the current face: at index 3 of 10 faces, 7 are given up. embeddingFailed is
        // added to because earlier faces may already be in it.
        const auto rest = int64_t(group.observations.size() - index);
        outcome.embeddingFailed += rest;
        outcome.modelUnavailable = rest;
        outcome.advances.push_back({rest, 0});
        break;
    }
    return outcome;
}

QCoro::Task<FaceIndexBuildDraft> runEmbeddingPass(std::vector<FaceIndexObservationSnapshot> observations,
                                                  std::vector<FaceIndexSourceSnapshot> sources,
                                                  std::shared_ptr<AdmissionCancellationToken> cancellation,
                                                  FaceIndexProgress progress, std::function<void(int64_t)> laneCount,
                                                  FaceEmbeddingPassEnvironment environment)
{
    if (!cancellation)
        cancellation = std::make_shared<AdmissionCancellationToken>();
    auto sourceIndex = std::make_shared<std::map<int64_t, FaceIndexSourceSnapshot>>();
    // emplace keeps the first entry, so a later source with the same ID is ignored.
    for (FaceIndexSourceSnapshot& source : sources)
        sourceIndex->emplace(source.id, std::move(source));
    std::vector<FaceIndexWorkGroup> groups;
    for (auto& [analyzedID, snapshots] : groupByAnalyzedImage(observations))
        groups.push_back({analyzedID, std::move(snapshots)});
    const int64_t processors =
        environment.activeProcessors > 0 ? environment.activeProcessors : int64_t(std::thread::hardware_concurrency());
    const int64_t lanes = embeddingLaneCount(processors, groups.size());
    // Called before the early return, so it hears 0 when there is nothing to embed.
    if (laneCount)
        laneCount(lanes);
    if (lanes < 1)
        co_return FaceIndexBuildDraft{};
    auto counter = std::make_shared<ProgressCounter>();
    counter->progress = std::move(progress);
    FaceIndexBuildDraft total{.laneCount = lanes};
    std::vector<QCoro::Task<FaceIndexBuildDraft>> running;
    // A QCoro task starts when it is called, so all lanes are under way before the first one is
    // awaited below. Awaiting them in order only fixes the order of merging, not the order of
    // work.
    for (std::vector<FaceIndexWorkGroup>& lane : distributeGroups(std::move(groups), lanes))
        running.push_back(embedLane(std::move(lane), sourceIndex, cancellation, counter, environment));
    for (auto& lane : running) {
        FaceIndexBuildDraft finished = co_await lane;
        merge(total, std::move(finished));
    }
    co_return total;
}

}  // namespace ovelmere::faces
