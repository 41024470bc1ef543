#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Engine/ConversionEngine.h"
#include "EditingCore/ModelPasses/TileRaster.h"
#include "app/editor/EditorCacheKeys.h"
#include "app/editor/EditorModelTypes.h"
#include "app/editor/EditorProgressCoordinator.h"

namespace ovelmere {

class EditorMLLane;
class EditorMLLaneCancellation;
class EditorMLRuntimes;

using MLTier = EditorRenderTier;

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
    };
    // The image to render for the tier: looks results up, blends them, starts the runs that fill
    // missing entries (not while the detail tool is active) and awaits only blends and the heal.
    QCoro::Task<Source> renderSource(editing::ImageHandle source, MLTier tier, editing::NegativeConversionRecipe recipe,
                                     int64_t sourceGeneration, bool detailToolActive);

    // True when a denoise run for this key is running afterwards.
    bool startDenoise(MLTier tier, editing::ImageHandle source, EditorDenoiseCacheKey key);
    void cancelAll();

    struct DenoisedEntry {
        EditorDenoiseCacheKey key;
        editing::RasterHandle image;
    };
    struct HealedEntry {
        EditorHealCacheKey key;
        editing::ImageHandle image;
    };
    const std::optional<DenoisedEntry>& denoised(MLTier tier) const { return tier == MLTier::proxy ? m_denoisedProxy : m_denoisedSettle; }
    const std::optional<HealedEntry>& healed(MLTier tier) const { return tier == MLTier::proxy ? m_healedProxy : m_healedSettle; }
    bool isDenoiseRunning(MLTier tier) const { return slot(tier).has_value(); }

    // Denoise first unless the recipe names another order.
    static bool isDenoiseFirst(const std::optional<std::string>& denoiseModelVersion);
    // The engine identifier of a model heal spot placed now: the inpainter's version (the model's,
    // or the classical stand-in's) and the full-feather suffix.
    std::string modelHealEngineTag() const;

signals:
    // A run published a result; the owner renders again.
    void resultLanded();

private:
    struct RunSlot {
        EditorDenoiseCacheKey key;
        QUuid token;
        std::shared_ptr<std::atomic<bool>> cancel;
        std::shared_ptr<EditorMLLaneCancellation> laneCancel;
    };
    std::optional<RunSlot>& slot(MLTier tier) { return tier == MLTier::proxy ? m_denoiseProxyRun : m_denoiseSettleRun; }
    const std::optional<RunSlot>& slot(MLTier tier) const { return tier == MLTier::proxy ? m_denoiseProxyRun : m_denoiseSettleRun; }
    bool isCurrent(MLTier tier, const QUuid& token) const { return slot(tier) && slot(tier)->token == token; }
    void cancelSlot(MLTier tier);

    QCoro::Task<void> runDenoise(MLTier tier, editing::ImageHandle source, EditorDenoiseCacheKey key, QUuid token);
    // The tier's denoised image blended at the amount, or none when the cache misses.
    QCoro::Task<std::optional<editing::ImageHandle>> denoiseStage(editing::ImageHandle input, MLTier tier, EditorDenoiseCacheKey key,
                                                                  double amount, bool chromaOnly, bool detailToolActive,
                                                                  bool& ready, std::optional<EditorDenoiseBlendKey>& blendKey);
    QCoro::Task<std::optional<editing::ImageHandle>> healedImage(MLTier tier, editing::ImageHandle source,
                                                                 std::vector<editing::HealSpot> spots, EditorHealCacheKey key);

    editing::NegativeConversionEngine& m_engine;
    EditorProgressCoordinator& m_progress;
    EditorMLRuntimes& m_runtimes;
    EditorMLLane& m_lane;

    std::optional<DenoisedEntry> m_denoisedProxy{};
    std::optional<DenoisedEntry> m_denoisedSettle{};
    std::optional<std::pair<EditorDenoiseBlendKey, editing::ImageHandle>> m_denoiseBlendProxy{};
    std::optional<HealedEntry> m_healedProxy{};
    std::optional<HealedEntry> m_healedSettle{};
    std::optional<RunSlot> m_denoiseProxyRun{};
    std::optional<RunSlot> m_denoiseSettleRun{};
    std::optional<EditorProgressToken> m_denoiseProgressToken{};
};

}  // namespace ovelmere
