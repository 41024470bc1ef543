#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Render/RenderOutputs.h"
#include "EditingCore/Stages/RenderCacheKeys.h"
#include "app/editor/model/EditorMaskTypes.h"

namespace ovelmere {

class EditorMaskBakeStore;
class FloatingImageEditorModel;

// The mask side of one editor window: selection, canvas tools, brush settings and strokes with
// their progress, flattening and the frozen-image caches, and every mask command as one named
// undo step through the editor model's recipe setter. Mask data lives in the recipe only; this
// state lives with the window and is never saved. Main thread only; long work (flattening,
// loading frozen images, the overlay) runs as main-thread tasks that look layers up again after
// each suspension. Setters notify through `stateChanged` only when a value changes.
class EditorMaskModel : public QObject {
    Q_OBJECT
public:
    using Recipe = editing::NegativeConversionRecipe;
    using Uuid = editing::Uuid;
    using Kind = editing::MaskKind;
    using Mode = editing::MaskCombineMode;

    // `store` may be null: nothing is then frozen or read back.
    EditorMaskModel(FloatingImageEditorModel& editor, EditorMaskBakeStore* store, QObject* parent = nullptr);
    ~EditorMaskModel() override;

    // --- list and selection
    std::vector<EditorMaskListEntry> listEntries() const;
    const std::set<Uuid>& selectedLayerIDs() const { return m_selectedLayerIDs; }
    const std::optional<Uuid>& selectedCompoundID() const { return m_selectedCompoundID; }
    const std::optional<Uuid>& selectedLayerID() const { return m_selectedLayerID; }
    // The setter with its reaction: alone, it reduces the selection to this layer; a change of
    // layer refreshes the overlay.
    void setSelectedLayerID(std::optional<Uuid> id);
    std::optional<editing::MaskCompound> selectedCompound() const;
    std::vector<Uuid> orderedSelectedLayerIDs() const;
    std::optional<editing::MaskLayer> selectedLayer() const;
    bool isUniqueLayerID(const Uuid& id) const;
    void selectMaskCompound(const Uuid& id);
    void selectMaskLayer(const Uuid& id, bool extending);
    void selectMaskLayerWithReveal(const Uuid& id, bool extending);
    void reconcileSelection();

    // --- flattened groups
    bool canFlattenMasks(const std::vector<Uuid>& ids) const;
    void flattenSelectedMasks(const std::vector<Uuid>& ids, const QString& name);
    QString nextCombinedMaskName() const;
    void renameMaskCompound(const Uuid& id, const QString& name);
    void setMaskCompoundShown(const Uuid& id, bool shown);
    void unflattenMaskCompound(const Uuid& id);
    void deleteMaskCompound(const Uuid& id);

    // --- layer commands
    void addMaskLayer(Kind kind);
    void setMaskLayerEnabled(bool enabled, const Uuid& layerID);
    void toggleRefineWithBrush(const Uuid& layerID);
    // Takes the id by value: a caller may name it inside the recipe this replaces.
    void beginBrushRefinement(Uuid layerID);
    void deleteMaskLayer(const Uuid& layerID);
    void invertMaskLayer(Uuid layerID);
    void duplicateMaskLayer(const Uuid& layerID, bool inverting);
    void resetMaskAdjustments(Uuid layerID);
    void clearAllMasks();
    void renameMaskLayer(const Uuid& layerID, const QString& name);

    // --- component commands
    // Takes the id by value: a caller may name it inside the recipe this replaces.
    void addMaskComponent(Kind kind, Mode mode, Uuid layerID);
    void removeMaskComponent(const Uuid& layerID, const Uuid& componentID);
    void setMaskComponentInverted(bool inverted, const Uuid& layerID, const Uuid& componentID);
    void setMaskComponentMode(Mode mode, const Uuid& layerID, const Uuid& componentID);
    void selectAllSceneElements(const Uuid& layerID, const Uuid& componentID, const std::vector<std::string>& tokens);
    void toggleSceneElement(const std::string& token, const Uuid& layerID, const Uuid& componentID);
    void clearBrushStrokes(const Uuid& layerID, const Uuid& componentID);
    void editGradient(const Uuid& layerID, const Uuid& componentID);
    void redrawLinearGradient(const Uuid& layerID, const Uuid& componentID);
    void toggleBrushTarget(const Uuid& layerID, const Uuid& componentID);
    // What segmentation recorded: a kind found absent in the photo (Background shares the
    // subject's key), and sky's reason when it could not run; false and none before any run.
    bool isSegmentationAbsent(Kind kind) const;
    bool isSubjectSegmentationAbsent() const { return isSegmentationAbsent(Kind::subject); }
    bool isSkySegmentationAbsent() const { return isSegmentationAbsent(Kind::sky); }
    std::optional<QString> skySegmentationUnavailableMessage() const;
    // The same for one scene-region component's classes (false for any other kind).
    bool isSegmentationAbsent(const editing::MaskComponent& component) const;
    // Why a scene-region, subject or background component's mask was not made; none while it is
    // sought or found, and for every other kind.
    std::optional<QString> segmentationUnavailableMessage(const editing::MaskComponent& component) const;

    // --- live edits (no undo name of their own)
    void setComponentEdgeFeather(double value, const Uuid& layerID, const Uuid& componentID);
    void setComponentFeather(double value, const Uuid& layerID, const Uuid& componentID);
    void setLinearGradientPoint(bool isStart, double x, double y, const Uuid& layerID, const Uuid& componentID);
    void setLinearGradientEnd(double x, double y, const Uuid& layerID, const Uuid& componentID);
    void collapseLinearGradient(double x, double y, const Uuid& layerID, const Uuid& componentID);
    void translateLinearGradient(const Uuid& layerID, const Uuid& componentID, editing::PointD start, editing::PointD end,
                                 editing::PointD offset);
    void setRadialCenter(double x, double y, const Uuid& layerID, const Uuid& componentID);
    void setRadialRadiusX(double handleX, double handleY, double aspect, const Uuid& layerID, const Uuid& componentID);
    void setRadialRadiusY(double handleX, double handleY, double aspect, const Uuid& layerID, const Uuid& componentID);
    void rotateRadialGradient(double degrees, const Uuid& layerID, const Uuid& componentID);
    void setMaskLayerValue(const Uuid& layerID, double editing::MaskLayer::*field, double value);

    // --- range settings (plain recipe edits: no sampling session runs here)
    enum class RangeSetting { lowExpansion, highExpansion, lowFadePercent, highFadePercent, lowFeather, highFeather, colorExpansion,
                              colorFeather };
    // A V3 luminance range is changed directly; any other range is first brought to V2 (from
    // the legacy band); a newer unknown version is left alone and the range session says so.
    // Every range edit of the armed component keeps its sampling session.
    void setRangeValue(RangeSetting setting, double value, const Uuid& layerID, const Uuid& componentID);
    // "Clear Range Samples" (a tone range then starts again as V3) and "Remove Range Sample".
    void clearRangeSamples(const Uuid& layerID, const Uuid& componentID);
    void removeRangeSample(const Uuid& layerID, const Uuid& componentID, const Uuid& sampleID);
    // Whether a range component's stored version is one this editor can read and change.
    static bool isEditableRange(const editing::MaskComponent& component);
    // Whether the range's version is one this editor reads, tones and colours alike: its controls show.
    static bool isRangeFormatSupported(const editing::MaskComponent& component);

    // --- canvas tools
    const std::optional<EditorMaskCanvasTool>& activeCanvasTool() const { return m_activeCanvasTool; }
    const std::optional<Uuid>& activeBrushComponentID() const { return m_activeBrushComponentID; }
    const std::optional<EditorLinearPlacement>& pendingLinearPlacement() const { return m_pendingLinearPlacement; }
    const std::optional<EditorMaskRevealEvent>& revealEvent() const { return m_revealEvent; }
    std::optional<std::pair<Uuid, Uuid>> activeBrushComponent() const;
    std::optional<Mode> activeBrushMode() const;
    void setActiveBrushMode(Mode mode);
    bool isBrushTargetLayer(const Uuid& layerID) const;
    bool isStackedComponent(const Uuid& layerID, const Uuid& componentID) const;
    bool isComponentFrozen(const Uuid& layerID, const Uuid& componentID) const;
    bool isCanvasToolActive(EditorMaskCanvasTool::Kind kind, const Uuid& layerID, const Uuid& componentID) const;
    // A layer made outside the layer commands (a range sample, the people and object chooser):
    // the overlay shows it and the canvas reveals it.
    void revealCreatedLayer(const Uuid& layerID);
    void setActiveCanvasTool(const EditorMaskCanvasTool& tool);
    void activateComponentTool(Kind kind, const Uuid& layerID, const Uuid& componentID);
    void refineWithBrush(const Uuid& layerID, const Uuid& componentID);
    static editing::MaskComponent makeMaskComponent(Kind kind);
    std::optional<EditorLinearPlacement> validatedPendingLinearPlacement();
    void beginLinearPlacement(double x, double y);
    void completeLinearPlacement(double x, double y);
    void dropCanvasTools();

    // --- brush
    double brushRadius() const { return m_brushRadius; }
    double brushFeather() const { return m_brushFeather; }
    double brushIntensity() const { return m_brushIntensity; }
    void setBrushRadius(double radius);
    void setBrushFeather(double feather);
    void setBrushIntensity(double intensity);
    // "[" / "]" (and feather with Shift or braces): true when the key was used.
    bool adjustBrushSize(int steps, bool adjustsFeather);
    // Display unit points of one stroke and its radius over the displayed image's width.
    void commitBrushStroke(const std::vector<editing::PointD>& displayPoints, double radiusFraction);
    const std::optional<EditorBrushRecompositionProgress>& brushProgress() const { return m_brushProgress; }
    void finishBrushRecompositionProgress();
    static bool changeLeavesRenderUnchanged(const Recipe& from, const Recipe& to);
    static bool componentContributes(const editing::MaskComponent& component, const editing::ComponentMaskMap& bitmaps,
                                     int width, int height);
    static Recipe recipePrunedOfInertBrushComponents(const Recipe& recipe, const editing::ComponentMaskMap& bitmaps, int width,
                                                     int height);

    // --- overlay
    bool overlayVisible() const { return m_overlayVisible; }
    // Every assignment refreshes the overlay, changed or not.
    void setOverlayVisible(bool visible);
    bool plateActive() const { return m_plateActive; }
    void setPlateActive(bool active);
    // White where the selected layer selects, in the preview's geometry; null while none.
    const QImage& overlayImage() const { return m_overlayImage; }
    void refreshOverlay();
    // While one is open, refreshes wait; the outermost draws once, on closing, if any was asked for.
    class OverlayRefreshBatch {
    public:
        explicit OverlayRefreshBatch(EditorMaskModel& masks);
        ~OverlayRefreshBatch();
        OverlayRefreshBatch(const OverlayRefreshBatch&) = delete;
        OverlayRefreshBatch& operator=(const OverlayRefreshBatch&) = delete;

    private:
        EditorMaskModel& m_masks;
    };
    bool isOverlayRefreshRunning() const { return m_overlayRunning; }
    // Another picture takes the overlay: a render in flight shows nothing and a queued one is dropped.
    void cancelOverlayRefresh();
    // The source the overlay was drawn from is gone: its image goes and a render in flight shows nothing.
    void dropOverlayImage();
    // Shows a rendered mask preview in place of the selected layer's until the next refresh.
    void showOverlayPreview(editing::PreviewBitmap bitmap);
    // While a handle or placement drag holds its undo step, the overlay renders from a copy of
    // the proxy at most 1024 pixels long; its end renders at full size again.
    bool isShapingGestureActive() const { return m_shapingGesture; }
    void setShapingGestureActive(bool active);
    static editing::ImageHandle downscaledForShaping(const editing::ImageHandle& proxy);

    // --- flattening
    bool canFlattenCombination(const editing::MaskLayer& layer) const;
    void flattenCombination(const Uuid& layerID);
    void unflattenCombination(const Uuid& layerID);
    // Path | size | modification seconds since 2001 | inode | modification nanoseconds | WxH | versions.
    std::optional<std::string> flattenSourceIdentity() const;
    static std::optional<std::string> flattenKey(const std::vector<editing::MaskComponent>& components, const std::string& identity);
    bool isFlattening() const { return m_flattenRunning; }
    const std::optional<double>& flattenProgress() const { return m_flattenProgress; }
    const QString& flattenProgressMessage() const { return m_flattenProgressMessage; }
    const std::optional<QString>& flattenFailure() const { return m_flattenFailure; }
    void clearFlattenFailure();
    // Ends when the running flatten has ended (tests and benchmarks).
    QCoro::Task<void> waitForFlatten();

    // --- the editor model's calls
    // The funnel's first step: unfreezes layers whose frozen components changed.
    static Recipe invalidateChangedFlattenedMasks(const Recipe& recipe, const Recipe& previous);
    // Steps 1 and 3 to 6 of the funnel, after the undo step was registered.
    void reconcileAfterRecipeChange(const Recipe& previous, bool restoring, bool systemCorrection);
    // Before every preview render.
    void verifyFlattenedMasks();
    // The recipe and component masks a render of a width x height source receives.
    std::pair<Recipe, editing::ComponentMaskMap> loadComponentMasks(const Recipe& recipe, editing::ComponentMaskMap masks,
                                                                    int width, int height);
    // A preview of `rendered` reached the screen (or failed with no follow-up queued).
    void previewRenderFinished(const Recipe& rendered, bool succeeded);
    void activeToolDidChange(bool enteredMask, bool leftMask);
    // The window tears down: a running flatten is abandoned.
    void cancelBackgroundWork();

signals:
    void stateChanged();
    void overlayImageChanged();
    void revealRequested();

private:
    struct Lookup {
        size_t layer = 0;
        size_t component = 0;
    };
    std::optional<size_t> layerIndex(const Uuid& layerID) const;
    std::optional<Lookup> componentIndex(const Uuid& layerID, const Uuid& componentID) const;
    const Recipe& recipe() const;
    void commit(const Recipe& recipe, const QString& undoName);
    void commitSystemCorrection(const Recipe& recipe, const QString& undoName);
    void assignLive(const Recipe& recipe);
    // A copy of a range component in a form this editor may change (a legacy range converted);
    // none for a missing or non-range component, or a newer format (the session says so).
    std::optional<editing::MaskComponent> editableRangeCopy(const Uuid& layerID, const Uuid& componentID);
    void commitRangeComponent(const Uuid& layerID, const editing::MaskComponent& component, const std::optional<QString>& undoName);
    template <typename Change>
    void editComponent(const Uuid& layerID, const Uuid& componentID, Change change);
    void showLayer(const Uuid& layerID);
    void reveal(EditorMaskRevealEvent::Kind kind, const Uuid& layerID);
    void writeSelection(std::set<Uuid> ids, std::optional<Uuid> compound, std::optional<Uuid> layer);
    void applyCompoundSelection(const editing::MaskCompound& group);
    void setToolValue(std::optional<EditorMaskCanvasTool> tool);
    void setPendingPlacement(std::optional<EditorLinearPlacement> placement);
    void setActiveBrushComponentID(std::optional<Uuid> id);
    void ensureMaskTool();
    void resetBrushIntensityForEmptyBrush(const Uuid& layerID, const Uuid& componentID);
    void reconcileCanvasToolTarget();
    bool isBrushTargetOnlyChange(const Recipe& from, const Recipe& to) const;
    void beginBrushProgress(const Recipe& recipe, bool imageNeedsUpdate, bool overlayNeedsUpdate);
    void brushImageDidFinish(const std::optional<QUuid>& generation, bool succeeded);
    void brushOverlayDidFinish(const std::optional<QUuid>& generation, bool succeeded);
    void completeBrushProgressIfDone();
    void abandonStaleBrushProgress();
    QCoro::Task<void> runOverlayRefresh(int64_t generation);
    void clearOverlayImage();
    QCoro::Task<void> runFlatten(EditorProgressToken token, std::vector<editing::MaskComponent> components, std::string path,
                                 editing::MaskLayer layer, std::string key, int64_t session);
    void failFlatten(const QString& message, const EditorProgressToken& token);
    void setFlattenProgress(std::optional<double> fraction, const QString& message, const EditorProgressToken& token);
    QCoro::Task<void> loadFlattenedMask(std::string key, Uuid layerID);
    void unflattenStaleCombinations(const std::vector<Uuid>& layerIDs);
    void revertFlattenedLayer(const Uuid& layerID, const QString& message);
    void notify() { emit stateChanged(); }

    FloatingImageEditorModel& m_editor;
    EditorMaskBakeStore* m_store = nullptr;

    std::set<Uuid> m_selectedLayerIDs{};
    std::optional<Uuid> m_selectedCompoundID{};
    std::optional<Uuid> m_selectedLayerID{};
    bool m_isUpdatingSelection = false;

    std::optional<EditorMaskCanvasTool> m_activeCanvasTool{};
    std::optional<Uuid> m_activeBrushComponentID{};
    std::optional<EditorLinearPlacement> m_pendingLinearPlacement{};
    std::optional<EditorMaskRevealEvent> m_revealEvent{};
    int64_t m_revealTokenCounter = 0;

    double m_brushRadius = 24.0;
    double m_brushFeather = 0.5;
    double m_brushIntensity = 1.0;
    std::optional<EditorBrushRecompositionProgress> m_brushProgress{};

    bool m_overlayVisible = true;
    bool m_plateActive = false;
    QImage m_overlayImage{};
    int64_t m_overlayGeneration = 0;
    bool m_overlayRunning = false;
    bool m_overlayOwed = false;
    int m_overlayBatchDepth = 0;
    bool m_overlayBatchOwed = false;
    bool m_shapingGesture = false;
    std::pair<editing::ImageHandle, editing::ImageHandle> m_shapingSource{};  // proxy and its copy

    bool m_flattenRunning = false;
    int64_t m_flattenSession = 0;
    std::optional<EditorProgressToken> m_flattenProgressToken{};
    std::optional<double> m_flattenProgress{};
    QString m_flattenProgressMessage{QStringLiteral("Flattening this mask…")};
    std::optional<QString> m_flattenFailure{};
    std::map<std::string, QImage> m_flattenBitmaps{};
    std::map<std::string, editing::ImageHandle> m_flattenScaled{};
    std::set<std::string> m_flattenLoadsRequested{};
    std::set<std::string> m_flattenVerifiedKeys{};
};

}  // namespace ovelmere
