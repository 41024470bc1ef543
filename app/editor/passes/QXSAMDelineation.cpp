/*
 * Turns the cells that a scene analysis gives to one family into a mask of the proxy's size, with
 * ONNX models redrawing the outlines. The public entries build a seed grid and any excluded cells,
 * and `delivered` runs compose under the delineation lock. There the seed is split into
 * components, each one prompts the decoder, accepted masks replace their part of the enlarged
 * seed, and pixels of other families are removed last. A step that fails ends in a refusal with a
 * reason and no pixels. Model state has a second lock, taken inside the first and never the other
 * way round.
 */
#include "app/editor/passes/QXSAMDelineation.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <QThreadPool>
#include <onnxruntime_cxx_api.h>

#include "EditingCore/SceneAnalysis/ColourGuidedSky.h"
#include "EditingCore/SceneAnalysis/SceneClassMasks.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"
#include "app/editor/passes/QXSAMComposition.h"
#include "app/editor/passes/QXSAMEmbedding.h"
#include "app/editor/passes/QXSAMNeighbours.h"
#include "app/editor/passes/QXSAMPrompts.h"
#include "app/editor/passes/QXSAMRefinement.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere::QXSAMDelineation {

namespace {

// Guards processState and modelsFolderInUse, which hand out references to shared statics. It is
// not recursive, so a function holding it must not call loadModels.
std::mutex& stateLock()
{
    static std::mutex lock;
    return lock;
}

SAMModelState& processState()
{
    static SAMModelState state;
    return state;
}

std::filesystem::path& modelsFolderInUse()
{
    static std::filesystem::path folder = platform::modelsFolderBesideProgram();
    return folder;
}

// Held by every public composition: the model handles, the caches and the nested compositions
// are used by one composition at a time.
std::mutex& delineationLock()
{
    // Not recursive either: code reached from compose has to call compose directly for a nested
    // mask, since a public entry would wait here forever on its own thread.
    static std::mutex lock;
    return lock;
}

}  // namespace

// Loads at most once: after the first attempt the stored state is returned, success or failure,
// and the folder argument no longer matters until resetForTesting. The lock is held throughout, so
// concurrent first callers wait for one load instead of starting several.
SAMModelState loadModels(const std::filesystem::path& modelsFolder)
{
    std::lock_guard lock(stateLock());
    SAMModelState& state = processState();
    if (state.kind != SAMModelState::Kind::notLoaded)
        return state;
    const platform::ModelStore store(modelsFolder);
    const char* names[] = {kImageEncoder, kPromptEncoder, kMaskDecoder};
    if (!std::all_of(std::begin(names), std::end(names), [&](const char* name) { return store.has(name); })) {
        writeLogLine(std::string("QXSAMDelineation: ") + kMissingMessage);
        state = {SAMModelState::Kind::failed, kMissingMessage, {}, {}, {}};
        return state;
    }
    // Sessions gather in locals and reach the shared state only when all three have loaded, so a
    // failure at the second or third frees the earlier ones. Their order follows `names` and
    // decides which field each one fills.
    std::shared_ptr<Ort::Session> sessions[3];
    for (int i = 0; i < 3; ++i) {
        platform::ModelLoadResult loaded = store.load(names[i]);
        if (!loaded.ok()) {
            writeLogLine(std::string("QXSAMDelineation: ") + kLoadFailedMessage + " " + loaded.errorMessage);
            state = {SAMModelState::Kind::failed, kLoadFailedMessage, {}, {}, {}};
            return state;
        }
        sessions[i] = std::move(loaded.session);
    }
    state = {SAMModelState::Kind::loaded, {}, sessions[0], sessions[1], sessions[2]};
    return state;
}

SAMModelState loadModels()
{
    std::filesystem::path folder;
    {
        // The lock ends with this block because the overload called below takes the same mutex.
        std::lock_guard lock(stateLock());
        folder = modelsFolderInUse();
    }
    return loadModels(folder);
}

void useModelsFolder(std::filesystem::path folder)
{
    // Has an effect only on a load that has not been attempted yet; a state already loaded or
    // failed stays as it is.
    std::lock_guard lock(stateLock());
    modelsFolderInUse() = std::move(folder);
}

editing::QXSceneFamily sceneFamilyOf(Family family)
{
    switch (family) {
    case Family::sky:
        return editing::QXSceneFamily::sky;
    case Family::water:
        return editing::QXSceneFamily::water;
    case Family::land:
        return editing::QXSceneFamily::land;
    case Family::vegetation:
        return editing::QXSceneFamily::vegetation;
    case Family::buildings:
        return editing::QXSceneFamily::builtEnvironment;
    }
    return editing::QXSceneFamily::other;
}

std::set<int32_t> familyClassIDs(Family family)
{
    using editing::MaskKind;
    const auto ofKind = [](MaskKind kind) {
        std::set<int32_t> ids;
        for (const editing::QXSemanticMask::SceneClass& sceneClass : editing::QXSemanticMask::sceneClasses(kind))
            ids.insert(sceneClass.classIDs.begin(), sceneClass.classIDs.end());
        return ids;
    };
    switch (family) {
    case Family::sky:
        return {187};
    case Family::water:
        return {155, 148, 178};
    case Family::land:
        return ofKind(MaskKind::land);
    case Family::vegetation:
        return ofKind(MaskKind::vegetation);
    case Family::buildings:
        return ofKind(MaskKind::buildings);
    }
    return {};
}

namespace {

int64_t memberCount(const std::vector<std::uint8_t>& mask)
{
    return std::count_if(mask.begin(), mask.end(), [](std::uint8_t value) { return value != 0; });
}

// Drops the pixels but keeps the counts, scores and accepted components gathered so far, so a
// caller can see how far the composition came.
ComposedOutcome refused(ComposedOutcome outcome, std::string reason)
{
    outcome.pixels.reset();
    outcome.diagnostics.deliveredComposed = false;
    outcome.diagnostics.reason = std::move(reason);
    return outcome;
}

// Prompts the decoder once per component and joins the accepted masks into `samUnion`.
void promptComponents(Family family, const std::vector<SeedComponent>& components, const SAMModelState& models,
                      const Embedding& embedding, const std::vector<std::uint8_t>& seed, const editing::QXSceneAnalysis::Result& analysis,
                      int64_t width, int64_t height, std::vector<std::uint8_t>& samUnion, ComposedOutcome& outcome)
{
    Diagnostics& record = outcome.diagnostics;
    const int64_t gridWidth = analysis.width, gridHeight = analysis.height;
    const int64_t pixels = width * height, cells = gridWidth * gridHeight;
    const bool boxed = promptMode(family) == PromptMode::boxAndMaxima;
    for (const SeedComponent& component : components) {
        const std::vector<PromptPoint> points =
            boxed ? distanceMaxima(component, gridWidth, gridHeight) : interiorPoints(component, gridWidth, gridHeight);
        // A boxed family can still prompt with its box alone; without box or points there is
        // nothing to ask the decoder. Each component ends in exactly one count: silent, rejected
        // for growth, rejected for identity, or accepted.
        if (!boxed && points.empty()) {
            ++record.componentsSilent;
            continue;
        }
        const std::optional<PromptBox> box = boxed ? std::optional(componentBox(component)) : std::nullopt;
        const DecodedMask decoded = decodeMask(models, embedding, box, points, gridWidth, gridHeight);
        if (!decoded.lowRes) {
            ++record.componentsSilent;
            continue;
        }
        record.scores.push_back(decoded.score);
        // Written as a negated comparison so that a NaN score is turned away too. The score was
        // recorded just before, so `scores` also holds those below 0.5.
        if (!(decoded.score >= 0.5f)) {
            ++record.componentsSilent;
            continue;
        }
        const std::vector<std::uint8_t> mask = upsampledMask(*decoded.lowRes, width, height);
        const int64_t count = memberCount(mask);
        if (count == 0) {
            ++record.componentsSilent;
            continue;
        }
        // Scales the component's cells to proxy pixels to judge how far the mask spread. With a
        // 128 x 96 grid and a 1024 x 768 proxy a cell covers 64 pixels, so 100 cells expect 6400
        // and a mask above 51,200 is rejected.
        const int64_t expected = std::max<int64_t>(1, component.pixelCount * pixels / cells);
        if (double(count) > 8.0 * double(expected)) {
            ++record.componentsRejectedGrowth;
            continue;
        }
        if (failsIdentity(mask, count, family, seed, analysis, width, height)) {
            ++record.componentsRejectedIdentity;
            continue;
        }
        for (std::size_t i = 0; i < mask.size(); ++i)
            if (mask[i] != 0)
                samUnion[i] = 255;
        outcome.acceptedComponents.push_back(component);
        ++record.componentsAccepted;
    }
}

// The pixels a family must not own; `reclaimSeed` is set for the sky when its pixels were read.
std::optional<std::vector<std::uint8_t>> exclusionMask(Family family, const std::vector<std::uint8_t>* excluded,
                                                       const editing::QXSceneAnalysis::Result& analysis, const editing::SceneImage& proxy,
                                                       bool arbitrate)
{
    // None means nothing is excluded. Ground families ask for both sky and water pixels, the sky
    // asks for water, and water asks for neither, so the lookups run one way and cannot circle
    // back.
    const int64_t gridWidth = analysis.width, gridHeight = analysis.height, width = proxy.width, height = proxy.height;
    const std::size_t cells = std::size_t(gridWidth * gridHeight);
    if (family == Family::sky)
        return cachedWaterPixels(analysis, proxy);
    if (family == Family::water) {
        if (excluded && excluded->size() == cells && memberCount(*excluded) > 0)
            return resampledMask(*excluded, gridWidth, gridHeight, width, height);
        return std::nullopt;
    }
    std::vector<std::uint8_t> grid(cells, 0);
    bool any = false;
    if (analysis.families.size() == cells && analysis.waterSurfaceSubtypes.size() == cells) {
        const editing::QXSceneFamily own = sceneFamilyOf(family);
        std::optional<SceneArbitration> arbitration;
        for (std::size_t i = 0; i < cells; ++i) {
            const editing::QXSceneFamily cellFamily = analysis.families[i];
            // A cell is out when it has a water subtype or belongs to another named family. Cells
            // marked `other` stay available unless arbitration names a different winner; a cell
            // without a winner stays in. Arbitration is computed at the first such cell and reused
            // for the rest.
            bool out = analysis.waterSurfaceSubtypes[i] != -1 ||
                       (cellFamily != editing::QXSceneFamily::other && cellFamily != own);
            if (!out && cellFamily == editing::QXSceneFamily::other && arbitrate) {
                if (!arbitration)
                    arbitration = sceneArbitration(analysis, proxy);
                out = arbitration->gridWidth == gridWidth && arbitration->gridHeight == gridHeight && i < arbitration->winners.size() &&
                      arbitration->winners[i] && *arbitration->winners[i] != family;
            }
            if (out) {
                grid[i] = 255;
                any = true;
            }
        }
    }
    if (excluded && excluded->size() == cells)
        for (std::size_t i = 0; i < cells; ++i)
            if ((*excluded)[i] != 0) {
                grid[i] = 255;
                any = true;
            }
    std::optional<std::vector<std::uint8_t>> exclusion;
    if (any)
        exclusion = resampledMask(grid, gridWidth, gridHeight, width, height);
    // These masks already have the proxy's size, so they join after the cell grid has been
    // enlarged.
    formUnion(cachedWaterPixels(analysis, proxy), width, height, exclusion);
    formUnion(cachedSkyPixels(analysis, proxy), width, height, exclusion);
    return exclusion;
}

// Restores seed pixels of the frame's border band that the decoded masks left out, where the
// pixel just inside the band is composed.
void completeEdges(std::vector<std::uint8_t>& composed, const std::vector<std::uint8_t>& base, int64_t width, int64_t height)
{
    // The band is one pixel per 256 of the side, rounded up, and at most half the side: width 1024
    // gives 4, so columns 0 to 3 and 1020 to 1023 are in it.
    const int64_t bandX = std::min(width / 2, (width + 255) / 256), bandY = std::min(height / 2, (height + 255) / 256);
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            const bool inBand = x < bandX || x >= width - bandX || y < bandY || y >= height - bandY;
            const std::size_t i = std::size_t(y * width + x);
            if (!inBand || composed[i] != 0 || base[i] == 0)
                continue;
            // Clamps to the nearest pixel inside the band: at width 1024, x = 1 looks at column 4
            // and x = 1022 at column 1019. On frames over two pixels each way that pixel lies
            // outside the band, so restored pixels cannot set off further ones.
            const int64_t innerX = std::min(std::max(x, bandX), width - 1 - bandX);
            const int64_t innerY = std::min(std::max(y, bandY), height - 1 - bandY);
            if (composed[std::size_t(innerY * width + innerX)] != 0)
                composed[i] = 255;
        }
}

}  // namespace

ComposedOutcome compose(Family family, const std::vector<std::uint8_t>& seed, const editing::QXSceneAnalysis::Result& analysis,
                        const editing::SceneImage& proxy, const std::vector<std::uint8_t>* excluded, bool arbitrate)
{
    ComposedOutcome outcome;
    Diagnostics& record = outcome.diagnostics;
    const int64_t gridWidth = analysis.width, gridHeight = analysis.height, width = proxy.width, height = proxy.height;
    record.seedGridPixels = memberCount(seed);
    // Order matters in this chain: each side is bounded before the two are multiplied, and the
    // seed must match the grid before anything indexes it. The proxy may not be smaller than the
    // grid, so a cell covers at least one pixel on average.
    const bool geometry = record.seedGridPixels >= 1 && gridWidth >= 2 && gridHeight >= 2 &&
                          int64_t(seed.size()) == gridWidth * gridHeight && width >= gridWidth && height >= gridHeight &&
                          width <= kMaximumProxyPixels && height <= kMaximumProxyPixels && width * height <= kMaximumProxyPixels &&
                          proxy.isValid();
    if (!geometry)
        return refused(std::move(outcome), kGeometryRefusal);
    const int64_t pixels = width * height, cells = gridWidth * gridHeight;
    // Done before the models are loaded, so a seed without usable components costs no load and no
    // encoding.
    const std::vector<SeedComponent> components = seedComponents(seed, gridWidth, gridHeight, 0.005);
    record.componentsFloored = int64_t(components.size());
    if (components.empty())
        return refused(std::move(outcome), kFloorRefusal);
    const SAMModelState models = loadModels();
    if (models.kind != SAMModelState::Kind::loaded)
        return refused(std::move(outcome), models.message);
    const std::optional<Embedding> embedding = encodeImage(models, analysis.key, proxy);
    if (!embedding)
        return refused(std::move(outcome), kEncodeRefusal);
    record.encoderSeconds = embedding->encoderSeconds;

    std::vector<std::uint8_t> samUnion(std::size_t(pixels), 0);
    const auto started = std::chrono::steady_clock::now();
    promptComponents(family, components, models, *embedding, seed, analysis, width, height, samUnion, outcome);
    record.promptSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (record.componentsAccepted == 0)
        return refused(std::move(outcome), kNoneAcceptedRefusal);

    std::vector<std::uint8_t> base;
    std::optional<std::vector<std::uint8_t>> skyPixels;
    if (family == Family::sky) {
        skyPixels = rgbaPixels(proxy);
        std::optional<std::vector<std::uint8_t>> read = skyPixels ? skyPixels : rgbaPixels(proxy);
        if (read)
            base = editing::QXSkyMask::upsampleGuidedByColour(seed, gridWidth, gridHeight, *read, width, height);
        // Covers both unreadable proxy pixels and a guided result of the wrong size; the plain
        // enlargement then stands in.
        if (int64_t(base.size()) != pixels)
            base = resampledMask(seed, gridWidth, gridHeight, width, height);
    } else {
        base = resampledMask(seed, gridWidth, gridHeight, width, height);
    }
    const std::optional<std::vector<std::uint8_t>> exclusion = exclusionMask(family, excluded, analysis, proxy, arbitrate);
    if (int64_t(base.size()) != pixels || int64_t(samUnion.size()) != pixels || outcome.acceptedComponents.empty())
        return refused(std::move(outcome), kAssemblyRefusal);

    std::vector<std::uint8_t> composed = base;
    const std::vector<bool> footprint = componentFootprint(outcome.acceptedComponents, gridWidth, gridHeight, width, height);
    // Inside the footprint of accepted components the decoder's answer replaces the seed: a seed
    // pixel it left out becomes 0. Rejected components lie outside the footprint and keep their
    // seed shape, and decoder pixels beyond the footprint are added.
    for (std::size_t i = 0; i < composed.size(); ++i) {
        if (footprint[i])
            composed[i] = 0;
        if (samUnion[i] != 0) {
            ++record.samUnionPixels;
            composed[i] = 255;
        }
    }
    completeEdges(composed, base, width, height);
    if (family == Family::water)
        record.absorbedPixels = fillSmallHoles(composed, width, height);
    if (family == Family::sky) {
        if (skyPixels) {
            // The reference is the seed enlarged without colour guidance, unlike `base`.
            // Reclaiming needs the proxy's colours and is skipped without them, while the downward
            // extension runs either way and also acts on reclaimed regions.
            const std::vector<std::uint8_t> reference = resampledMask(seed, gridWidth, gridHeight, width, height);
            ReclaimedSky reclaimed = reclaimSky(composed, reference, *skyPixels, exclusion ? &*exclusion : nullptr, width, height);
            composed = std::move(reclaimed.mask);
            record.reclaimedPixels = reclaimed.pixelsAdded;
            record.reclaimedComponents = reclaimed.regionsAdded;
        }
        composed = extendDownward(composed, 2, width, height);
    }
    // Comes after edge completion, hole filling, reclaiming and extension, because each of those
    // could otherwise put excluded pixels back.
    if (exclusion && int64_t(exclusion->size()) == pixels)
        for (std::size_t i = 0; i < composed.size(); ++i)
            if ((*exclusion)[i] != 0)
                composed[i] = 0;

    record.composedPixels = memberCount(composed);
    if (record.composedPixels == 0)
        return refused(std::move(outcome), kEmptiedRefusal);
    // A mask over nearly the whole frame is accepted only when the seed was nearly as wide: 99.8%
    // of pixels from a seed of 60% of cells is refused, but from 97% it is delivered.
    if (double(record.composedPixels) / double(pixels) > 0.995 && double(record.seedGridPixels) / double(cells) < 0.95)
        return refused(std::move(outcome), kFullFrameRefusal);
    record.deliveredComposed = true;
    record.reason.clear();
    outcome.pixels = std::move(composed);
    return outcome;
}

namespace {

// Runs one public composition under the delineation lock and hands back its pixels.
std::optional<ComposedPixels> delivered(Family family, const std::vector<std::uint8_t>& seed, const editing::QXSceneAnalysis::Result& from,
                                        const editing::SceneImage& proxy, const std::vector<std::uint8_t>* excluded, Diagnostics* diagnostics)
{
    ComposedOutcome outcome;
    {
        // The lock covers compose alone; the outcome is local, so copying its diagnostics and
        // moving its pixels out need none. Diagnostics are written for refusals too.
        std::lock_guard lock(delineationLock());
        outcome = compose(family, seed, from, proxy, excluded, true);
    }
    if (diagnostics)
        *diagnostics = outcome.diagnostics;
    if (!outcome.pixels)
        return std::nullopt;
    return ComposedPixels{std::move(*outcome.pixels), proxy.width, proxy.height};
}

// The family's classes not asked for, or none when every class is asked for.
std::optional<std::set<int32_t>> unaskedClasses(Family family, const std::set<int32_t>& classIDs)
{
    // For water, asking for 155 leaves 148 and 178, which become excluded cells; asking for all
    // three leaves none. Requested identifiers outside the family are ignored here.
    std::set<int32_t> rest;
    for (int32_t id : familyClassIDs(family))
        if (!classIDs.count(id))
            rest.insert(id);
    if (rest.empty())
        return std::nullopt;
    return rest;
}

}  // namespace

std::optional<ComposedPixels> composedSkyPixels(const editing::QXSceneAnalysis::Result& from, const editing::SceneImage& proxy,
                                                Diagnostics* diagnostics)
{
    const std::vector<std::uint8_t> seed = editing::QXSceneAnalysis::classMask(from, familyClassIDs(Family::sky));
    return delivered(Family::sky, seed, from, proxy, nullptr, diagnostics);
}

std::optional<ComposedPixels> composedWaterPixels(const editing::QXSceneAnalysis::Result& from, const std::set<int32_t>& classIDs,
                                                  const editing::SceneImage& proxy, Diagnostics* diagnostics)
{
    const std::vector<std::uint8_t> seed = editing::QXSceneAnalysis::waterSubtypeMask(from, classIDs);
    std::optional<std::vector<std::uint8_t>> excluded;
    if (const std::optional<std::set<int32_t>> rest = unaskedClasses(Family::water, classIDs))
        excluded = editing::QXSceneAnalysis::waterSubtypeMask(from, *rest);
    return delivered(Family::water, seed, from, proxy, excluded ? &*excluded : nullptr, diagnostics);
}

std::optional<ComposedPixels> composedScenePixels(const editing::QXSceneAnalysis::Result& from, Family family,
                                                  const std::set<int32_t>& classIDs, const editing::SceneImage& proxy,
                                                  Diagnostics* diagnostics)
{
    // Refused before any seed is built or lock taken. The caller's diagnostics are reset first, so
    // counts from an earlier call cannot be mistaken for this one's.
    if (family == Family::sky || family == Family::water) {
        if (diagnostics) {
            *diagnostics = {};
            diagnostics->reason = kNoSceneContractRefusal;
        }
        return std::nullopt;
    }
    const std::vector<std::uint8_t> seed = editing::QXSceneAnalysis::classMask(from, classIDs);
    std::optional<std::vector<std::uint8_t>> excluded;
    if (const std::optional<std::set<int32_t>> rest = unaskedClasses(family, classIDs))
        excluded = editing::QXSceneAnalysis::classMask(from, *rest);
    return delivered(family, seed, from, proxy, excluded ? &*excluded : nullptr, diagnostics);
}

QThreadPool& delineationQueue()
{
    // With one thread, queued compositions wait in the pool and do not tie up several threads on
    // the delineation lock.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;  // lives until exit
        created->setMaxThreadCount(1);
        created->setObjectName(QStringLiteral("qxsamdelineate"));
        return created;
    }();
    return *pool;
}

void disableForProcess(std::string message)
{
    // Later loads return this failure, so new compositions are refused with `message`. Only the
    // state lock is taken: a composition already past loadModels works on its own copy of the
    // state and runs to its end.
    std::lock_guard lock(stateLock());
    processState() = {SAMModelState::Kind::failed, std::move(message), {}, {}, {}};
}

void writeLogLine(const std::string& line)
{
    editing::QXSceneAnalysis::writeConsoleLine(line);
}

void resetForTesting()
{
    // Takes the locks in the same order as a composition, which rules out a deadlock between them,
    // and waits for a running one before clearing the caches. The chosen models folder is kept.
    std::lock_guard delineation(delineationLock());
    resetNeighbourCaches();
    std::lock_guard lock(stateLock());
    processState() = {};
}

}  // namespace ovelmere::QXSAMDelineation
