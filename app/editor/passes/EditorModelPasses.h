#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Engine/ConversionEngine.h"
#include "EditingCore/ModelPasses/TileRaster.h"
#include "app/editor/common/EditorModelTypes.h"
#include "app/editor/common/EditorProgressCoordinator.h"
#include "app/editor/passes/EditorCacheKeys.h"

namespace ovelmere {

class EditorMLLane;
class EditorMLLaneCancellation;
class EditorMLRuntimes;

using MLTier = EditorRenderTier;

struct EditorLocalDenoisePlan {
    editing::RasterHandle previousDenoised;
    std::vector<editing::RectD> dirtyRects;  // source pixels, never empty
};

// One editor window's model passes ahead of its renders: the denoised and healed sources per
// render tier under their keys, the background denoise runs that fill them (each holding the
// model lane), the blends at the slider amount and the tier heal. A run that is superseded or
// cancelled ends silently; only settle-tier runs report progress. Main thread.
class EditorModelPasses : public QObject {
    Q_OBJECT
public:
    EditorModelPasses(editing::NegativeConversionEngine& engine, EditorProgressCoordinator& progress, EditorMLRuntimes& runtimes,
                      EditorMLLane& lane, QObject* parent = nullptr);
    ~EditorModelPasses() override;

    struct Source {
        editing::ImageHandle image{};
        bool healApplied = true;  // the recipe's spots are in the image (or there are none)
        // A localized denoise refresh is under way: keep what is shown; its landing renders again.
        bool holdDisplay = false;
    };
    // The image to render for the tier: looks results up, blends them, starts the runs that fill
    // missing entries (not while the detail tool is active) and awaits only blends and the heal.
    // Until something is shown (`displayShown` false) the heal is not awaited: the bake starts
    // and renders again when it lands.
    QCoro::Task<Source> renderSource(editing::ImageHandle source, MLTier tier, editing::NegativeConversionRecipe recipe,
                                     int64_t sourceGeneration, bool detailToolActive, bool displayShown = true);

    // True when a denoise run for this key is running afterwards.
    bool startDenoise(MLTier tier, editing::ImageHandle source, EditorDenoiseCacheKey key);
    // A full-strength sharpen of the source under the key; does nothing without a sharpen model.
    void startSharpen(MLTier tier, editing::ImageHandle source, EditorSharpenKey key);
    void cancelAll();
    // The window closes: the passes are cancelled, so is the canonical heal bake (a bake still
    // waiting for its source or the lane stops there), and the full-resolution results go.
    void stopForClose();

    // The file whose full-resolution source the canonical heal bakes.
    void setEditedFile(std::filesystem::path file) { m_editedFile = std::move(file); }
    // The heal of the full-resolution source for these spots, baking it when needed (one bake in
    // flight; a bake for other spots cancels it). None when the bake fails or was superseded.
    QCoro::Task<std::optional<editing::ImageHandle>> canonicalHealedImage(std::vector<editing::HealSpot> spots);
    // Starts the bake unless one for these spots runs; with `rendersOnLanding` its landing asks
    // for a new render. False when there is no file to bake.
    bool startCanonicalHealBake(std::vector<editing::HealSpot> spots, bool rendersOnLanding);
    const std::optional<std::pair<std::vector<editing::HealSpot>, editing::ImageHandle>>& canonicalHealedFull() const
    {
        return m_canonicalHealedFull;
    }
    // Whether the heal tool is in use: while it is, the first bake's decoded full-resolution
    // source is kept for the bakes after it, until clearHealBakeFullSource().
    void setHealToolActive(std::function<bool()> active) { m_healToolActive = std::move(active); }
    const editing::ImageHandle& healBakeFullSource() const { return m_healBakeFullSource; }
    void clearHealBakeFullSource() { m_healBakeFullSource.reset(); }
    // A heal of the full-resolution source made elsewhere (a save) becomes the canonical heal.
    void rememberCanonicalHeal(std::vector<editing::HealSpot> spots, editing::ImageHandle image)
    {
        m_canonicalHealedFull = std::make_pair(std::move(spots), std::move(image));
    }
    // The current recipe's spots; a landing bake is kept only while they are still its spots.
    void setCurrentSpots(std::function<std::vector<editing::HealSpot>()> spots) { m_currentSpots = std::move(spots); }
    // The editor's current source generation; a full denoise of an older source is not published.
    void setCurrentSourceGeneration(std::function<int64_t()> generation) { m_currentSourceGeneration = std::move(generation); }
    // The current recipe; a landing sharpen is kept only while the recipe still calls for its key.
    void setCurrentRecipe(std::function<const editing::NegativeConversionRecipe&()> recipe) { m_currentRecipe = std::move(recipe); }
    // The sharpen key the current recipe calls for: its spots, and its denoise settings while a
    // denoise model is loaded and the amount is above 0 (else 0 and chroma-only). None without a recipe.
    std::optional<EditorSharpenKey> currentSharpenKey() const;
    // The fraction done of the running settle-tier denoise; none while none runs.
    std::optional<double> denoisePassProgress() const { return m_denoisePassProgress; }
    // The same for the running settle-tier sharpen.
    std::optional<double> sharpenPassProgress() const { return m_sharpenPassProgress; }

    // The localized refresh of a tier's published healed denoise for new spots, or none when
    // the change is not a tail of spots, touches nothing, or would need a full pass.
    std::optional<EditorLocalDenoisePlan> localDenoisePlan(MLTier tier, const std::vector<editing::HealSpot>& spots,
                                                           const editing::ImageHandle& source) const;
    const std::optional<EditorDenoiseLocalFailureKey>& localFailure(MLTier tier) const { return m_localFailures[int(tier)]; }
    // A full denoise pass was held back while the heal tool is in use.
    bool denoiseDeferredForHealTool() const { return m_denoiseDeferredForHealTool; }
    // Leaving the heal tool: whether a held-back pass now wants a render (the flag is cleared).
    bool takeDenoiseDeferredForHealTool() { return std::exchange(m_denoiseDeferredForHealTool, false); }

    struct DenoisedEntry {
        EditorDenoiseCacheKey key;
        editing::RasterHandle image;
    };
    struct SharpenedEntry {
        EditorSharpenKey key;
        editing::RasterHandle image;
    };
    struct HealedEntry {
        EditorHealCacheKey key;
        editing::ImageHandle image;
    };
    const std::optional<DenoisedEntry>& denoised(MLTier tier) const { return tier == MLTier::proxy ? m_denoisedProxy : m_denoisedSettle; }
    const std::optional<HealedEntry>& healed(MLTier tier) const { return tier == MLTier::proxy ? m_healedProxy : m_healedSettle; }
    const std::optional<SharpenedEntry>& sharpened(MLTier tier) const
    {
        return tier == MLTier::proxy ? m_sharpenedProxy : m_sharpenedSettle;
    }
    bool isDenoiseRunning(MLTier tier) const { return slot(PassKind::denoise, tier).has_value(); }

    // Denoise first unless the recipe names another order.
    static bool isDenoiseFirst(const std::optional<std::string>& denoiseModelVersion);
    // The engine identifier of a model heal spot placed now: the inpainter's version (the model's,
    // or the classical stand-in's) and the full-feather suffix.
    std::string modelHealEngineTag() const;

signals:
    // A run published a result; the owner renders again.
    void resultLanded();
    // The canonical heal bake in flight ended (landed, failed or was superseded).
    void canonicalBakeEnded();
    void denoisePassProgressChanged();
    void sharpenPassProgressChanged();

private:
    enum class PassKind { denoise, sharpen };
    using RunKey = std::variant<EditorDenoiseCacheKey, EditorSharpenKey>;
    struct RunSlot {
        RunKey key;
        QUuid token;
        std::shared_ptr<std::atomic<bool>> cancel;
        std::shared_ptr<EditorMLLaneCancellation> laneCancel;
        std::optional<EditorLocalDenoisePlan> plan{};  // a localized refresh after healing
        bool healToolAtStart = false;                   // a refresh must then stay local
        int64_t sequence = 0;                           // denoise runs: order of their starts
        std::optional<EditorProgressToken> progress{};  // settle tier only
    };
    std::optional<RunSlot>& slot(PassKind kind, MLTier tier) { return m_runs[int(kind)][int(tier)]; }
    const std::optional<RunSlot>& slot(PassKind kind, MLTier tier) const { return m_runs[int(kind)][int(tier)]; }
    bool isCurrent(PassKind kind, MLTier tier, const QUuid& token) const
    {
        return slot(kind, tier) && slot(kind, tier)->token == token;
    }
    void cancelSlot(PassKind kind, MLTier tier);
    bool startRun(PassKind kind, MLTier tier, editing::ImageHandle source, RunKey key);
    QCoro::Task<void> runPass(PassKind kind, MLTier tier, editing::ImageHandle source, QUuid token);
    void publish(PassKind kind, MLTier tier, const RunKey& key, editing::RasterHandle image);
    // Whether a finished denoise may replace the tier's image: newer than the published one, and
    // still what the recipe asks for unless it is a localized refresh (kept under its own key).
    bool mayPublishDenoise(MLTier tier, const RunSlot& run) const;
    // Whether an unpublished denoise result should still render again: the tier's recorded
    // local failure is for the run's spots (none for both counts as the same).
    bool failureMatches(MLTier tier, const RunSlot& run) const;
    void endProgress(PassKind kind, const std::optional<EditorProgressToken>& token);
    void setDenoisePassProgress(std::optional<double> fraction);
    void setPassProgress(PassKind kind, std::optional<double> fraction);

    // `input` mixed with a processed raster; none when the blend fails.
    QCoro::Task<std::optional<editing::ImageHandle>> blendWith(editing::ImageHandle input, editing::RasterHandle processed,
                                                               double amount, int mode);
    // The tier's denoised image blended at the amount, or none when the cache misses.
    QCoro::Task<std::optional<editing::ImageHandle>> denoiseStage(editing::ImageHandle input, MLTier tier, EditorDenoiseCacheKey key,
                                                                  double amount, bool chromaOnly, bool detailToolActive,
                                                                  bool& ready, std::optional<EditorDenoiseBlendKey>& blendKey);
    QCoro::Task<std::optional<editing::ImageHandle>> sharpenStage(editing::ImageHandle input, MLTier tier, EditorSharpenKey key,
                                                                  double amount, bool lumaOnly, bool detailToolActive);
    QCoro::Task<std::optional<editing::ImageHandle>> healedImage(MLTier tier, editing::ImageHandle source,
                                                                 std::vector<editing::HealSpot> spots, EditorHealCacheKey key);

    QCoro::Task<void> runCanonicalBake(std::vector<editing::HealSpot> spots, QUuid token, bool healToolAtStart);
    void endCanonicalBake(const QUuid& token);

    editing::NegativeConversionEngine& m_engine;
    EditorProgressCoordinator& m_progress;
    EditorMLRuntimes& m_runtimes;
    EditorMLLane& m_lane;

    std::optional<DenoisedEntry> m_denoisedProxy{};
    std::optional<DenoisedEntry> m_denoisedSettle{};
    std::optional<std::pair<EditorDenoiseBlendKey, editing::ImageHandle>> m_denoiseBlendProxy{};
    std::optional<HealedEntry> m_healedProxy{};
    std::optional<HealedEntry> m_healedSettle{};
    std::optional<SharpenedEntry> m_sharpenedProxy{};
    std::optional<SharpenedEntry> m_sharpenedSettle{};
    struct SharpenBlend {
        EditorSharpenKey key;
        double amount;
        bool lumaOnly;
        editing::ImageHandle image;
    };
    std::optional<SharpenBlend> m_sharpenBlendProxy{};
    std::optional<RunSlot> m_runs[2][2]{};  // by pass kind, then tier
    std::optional<EditorProgressToken> m_progressTokens[2]{};  // settle-tier operation by pass kind
    std::optional<EditorDenoiseLocalFailureKey> m_localFailures[2]{};  // by tier
    int64_t m_denoiseSequenceCounter = 0;                              // shared by both tiers
    int64_t m_publishedDenoiseSequence[2]{};                           // by tier; 0 before any run
    std::optional<double> m_denoisePassProgress{};
    std::optional<double> m_sharpenPassProgress{};
    std::function<const editing::NegativeConversionRecipe&()> m_currentRecipe{};
    std::function<int64_t()> m_currentSourceGeneration{};

    std::filesystem::path m_editedFile{};
    std::function<std::vector<editing::HealSpot>()> m_currentSpots{};
    std::function<bool()> m_healToolActive{};
    bool m_denoiseDeferredForHealTool = false;
    editing::ImageHandle m_healBakeFullSource{};
    std::optional<std::pair<std::vector<editing::HealSpot>, editing::ImageHandle>> m_canonicalHealedFull{};
    struct CanonicalBake {
        std::vector<editing::HealSpot> spots;
        QUuid token;
        std::shared_ptr<EditorMLLaneCancellation> laneCancel;
    };
    std::optional<CanonicalBake> m_canonicalBake{};
    bool m_canonicalBakeRendersOnLanding = false;
};

}  // namespace ovelmere
