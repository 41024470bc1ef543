#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/SemanticMaskIdentity.h"
#include "EditingCore/ModelPasses/InstanceSegmentation.h"
#include "EditingCore/ModelPasses/PersonRegionSegmentation.h"
#include "EditingCore/ModelPasses/SemanticMaskReplay.h"
#include "EditingCore/Stages/RenderCacheKeys.h"
#include "app/editor/common/EditorProgressCoordinator.h"
#include "app/editor/stores/EditorPersonLabelStore.h"

namespace ovelmere {

class FloatingImageEditorModel;

// The process's instance segmentation over the models folder beside the program.
editing::SegmentationService& sharedInstanceSegmentation();

// What applying a chooser session does to the recipe.
struct EditorSemanticMaskIntent {
    enum class Case { addComponent, update, createLayer };
    Case value = Case::createLayer;
    editing::Uuid layerID{};
    editing::Uuid componentID{};
    editing::MaskCombineMode mode = editing::MaskCombineMode::add;

    static EditorSemanticMaskIntent addComponent(editing::Uuid layer, editing::MaskCombineMode mode)
    {
        return {Case::addComponent, layer, {}, mode};
    }
    static EditorSemanticMaskIntent update(editing::Uuid layer, editing::Uuid component) { return {Case::update, layer, component}; }
    static EditorSemanticMaskIntent createLayer() { return {}; }
    friend bool operator==(const EditorSemanticMaskIntent&, const EditorSemanticMaskIntent&) = default;
};

enum class EditorPersonChooserStep { people, regions };

// One opening of the people or object chooser.
struct EditorSemanticChooserSession {
    editing::Uuid id = editing::Uuid::random();
    editing::MaskKind kind = editing::MaskKind::person;
    EditorSemanticMaskIntent intent{};
    std::optional<editing::Uuid> priorSelectedLayerID{};
    std::optional<editing::SemanticInstanceAnalysis> analysis{};
    std::vector<std::optional<QImage>> personHeadshots{};
    std::set<int> selectedOffsets{};
    bool selectsAllPeople = false;
    EditorPersonChooserStep personStep = EditorPersonChooserStep::people;
    std::set<editing::PersonRegion> selectedPersonRegions{editing::PersonRegion::entirePerson};
    std::map<int, editing::PersonRegionSegmentationService::Analysis> personRegionAnalyses{};
    bool personRegionPreparationComplete = false;
    std::optional<editing::PointD> guidancePoint{};  // normalised source coordinates
    QString message{};
    bool messageIsError = false;
};

// A stored people or object component's mask in the current proxy and how it was found.
struct EditorSemanticResolution {
    editing::ImageHandle mask{};
    editing::SemanticReplayStatus status = editing::SemanticReplayStatus::resolved;
};

// The people and object masks of one editor window: the instance analysis of the proxy (once per
// kind and proxy), the chooser session with its people and region steps, the commit into the
// recipe, the names of detected people, and the masks of stored components found again in the
// current proxy. Main thread; analyses run on the segmentation services' queues and every result
// is applied only while its session (or source) is still the current one.
class EditorSemanticInstanceController : public QObject {
    Q_OBJECT
public:
    using Analysis = editing::SemanticInstanceAnalysis;
    using RegionAnalysis = editing::PersonRegionSegmentationService::Analysis;
    using Uuid = editing::Uuid;
    using MaskKind = editing::MaskKind;
    using PersonRegion = editing::PersonRegion;
    using Status = editing::SemanticReplayStatus;

    static constexpr std::string_view kRegionModelVersion = editing::PersonRegionSemantics::id;

    EditorSemanticInstanceController(FloatingImageEditorModel& model, editing::SegmentationService& segmentation,
                                     editing::PersonRegionRuntimeStore& regions, EditorPersonLabelStore* labelStore,
                                     QObject* parent = nullptr);
    ~EditorSemanticInstanceController() override;

    // --- observed state
    const std::optional<EditorSemanticChooserSession>& session() const { return m_session; }
    bool analysisRunning() const { return m_analysisRunning; }
    bool personRegionPreparationRunning() const { return m_personRegionPreparationRunning; }
    int64_t resolutionGeneration() const { return m_resolutionGeneration; }
    const std::vector<EditorPersonLabel>& personLabels() const { return m_personLabels; }
    bool personLabelsLoaded() const { return m_personLabelsLoaded; }

    // --- the session
    void beginSession(MaskKind kind, const EditorSemanticMaskIntent& intent);
    void editComponent(const Uuid& layerID, const Uuid& componentID);
    void cancelSession();
    // A new proxy source: everything tied to the analysed image is dropped.
    void resetForNewSource();
    // A click on the photo in normalised source coordinates, while an object session is open.
    void selectObject(editing::PointD point);
    bool isChoosingPersonRegions() const;

    // --- people and regions
    void togglePerson(int offset);
    void selectAllPeople();
    void continueToRegions();
    void returnToPeople();
    void toggleRegion(PersonRegion region);
    std::optional<QString> regionAvailability(PersonRegion region) const;
    bool offersSeparateMasks() const;
    QString applyTitle() const;
    void applySelection(bool separately);
    std::optional<QImage> headshot(int offset) const;
    // Applies the open session to the recipe as one undo step and closes it.
    void commitSession(bool separateLayers);

    // --- names
    std::optional<std::string> customName(int offset);
    QString displayName(int offset);
    QString identityText(int offset);
    void renamePerson(int offset, const QString& name);
    QString componentSummary(const editing::MaskComponent& component);
    QString peopleMaskName(const editing::MaskComponent& component);
    void loadPersonLabelsIfNeeded();
    std::optional<EditorPersonLabel> label(const editing::SemanticInstanceAnchor& anchor) const;
    static std::optional<size_t> personLabelIndex(const editing::SemanticInstanceAnchor& anchor,
                                                  const std::vector<EditorPersonLabel>& labels);
    static std::vector<std::optional<std::string>> personPositionNames(const std::vector<editing::SemanticMaskInstance>& instances);
    static QString defaultName(const EditorPersonLabel& label);
    static QString personRegionSummary(const std::vector<PersonRegion>& regions);
    static QString regionSuffixedName(const QString& name, const std::vector<PersonRegion>& regions);

    // --- stored components
    editing::ComponentMaskMap resolvedMasksByComponent() const;
    void scheduleMissingResolutions();
    // Every kind tried once, awaited (saving and flattening).
    QCoro::Task<void> resolveMissingSemanticMasks();
    std::optional<Status> replayStatus(const Uuid& layerID, const Uuid& componentID) const;
    static QString replayStatusMessage(Status status);

signals:
    // Any observed value changed.
    void stateChanged();
    // Resolved masks or person labels changed: the mask list reads them again.
    void resolutionsChanged();

private:
    struct Work {
        bool cancelled = false;
    };
    using Handle = std::shared_ptr<Work>;
    static void cancel(Handle& handle);

    // `selecting`, when given, is chosen first: the overlay is drawn once for the new session.
    void startSession(MaskKind kind, const EditorSemanticMaskIntent& intent, std::optional<Uuid> selecting);
    void setSession(std::optional<EditorSemanticChooserSession> session);
    void setAnalysisRunning(bool running);
    void setRegionPreparationRunning(bool running);
    void bumpResolutionGeneration();
    void setPersonLabels(std::vector<EditorPersonLabel> labels);
    std::optional<EditorProgressToken> beginProgress(const QString& message, const QString& completion);
    void finishProgress(std::optional<EditorProgressToken>& token, bool success);
    void endProgress(std::optional<EditorProgressToken>& token);
    void cancelPersonRegionWork();
    const editing::MaskComponent* findComponent(const Uuid& layerID, const Uuid& componentID) const;
    std::optional<Analysis> cachedAnalysis(MaskKind kind, const editing::ImageHandle& source) const;
    void storeAnalysis(const Analysis& analysis, MaskKind kind, const editing::ImageHandle& source);
    QCoro::Task<editing::SegmentationService::Outcome> analyze(MaskKind kind, editing::ImageHandle source);
    QCoro::Task<void> runInstanceAnalysis(MaskKind kind, Uuid sessionID, editing::ImageHandle source, int64_t rotation,
                                          EditorSemanticMaskIntent intent, Handle work);
    QString selectionCountMessage(const EditorSemanticChooserSession& session) const;

    // Regions
    void preparePersonRegions(Uuid sessionID, Analysis analysis);
    QCoro::Task<void> runRegionPreparation(std::vector<int> positions, Analysis analysis, editing::ImageHandle source,
                                           int64_t rotation, Uuid sessionID, Handle work);
    // From the cache, else computed and cached; throws the region service's failure.
    QCoro::Task<RegionAnalysis> regionAnalysis(editing::SemanticMaskInstance instance, editing::ImageHandle source,
                                               int64_t rotation);
    void refreshRegionStep();
    void showRegionPreview(const editing::ByteMask& mask, Uuid sessionID);
    QCoro::Task<void> runRegionPreview(editing::MaskLayer layer, editing::ComponentMaskMap masks, Uuid sessionID, Handle work);
    std::optional<std::pair<editing::ByteMask, Status>> regionResolution(const EditorSemanticChooserSession& session,
                                                                         const std::vector<int>& offsets) const;
    int64_t normalizedRotation() const;

    // Labels
    void syncPersonLabels(const std::vector<editing::SemanticMaskInstance>& instances);
    void personLabelsDidLoad(std::vector<EditorPersonLabel> labels);
    QCoro::Task<void> loadPersonLabels(std::string path);
    void persistPersonLabels();
    bool applyRename(const EditorPersonLabel& pending, std::vector<EditorPersonLabel>& labels) const;
    std::optional<std::string> editedFilePath() const;

    // Stored components
    void storeResolution(const editing::MaskComponent& component, const editing::ByteMask& mask, Status status);
    void resolveStoredComponents(MaskKind kind, const Analysis& analysis);
    QCoro::Task<void> replayStoredComponents(MaskKind kind, editing::ImageHandle source, Handle work);
    void markStoredComponentsUnresolved(MaskKind kind, const editing::ImageHandle& source);
    void startPersonRegionReplay(std::vector<editing::MaskComponent> components, Analysis analysis);
    QCoro::Task<void> runPersonRegionReplay(std::vector<editing::MaskComponent> components, Analysis analysis,
                                            editing::ImageHandle source, int64_t rotation, Handle work);
    QCoro::Task<std::optional<std::pair<editing::ByteMask, Status>>> resolvePersonRegions(editing::MaskComponent component,
                                                                                          Analysis analysis,
                                                                                          editing::ImageHandle source,
                                                                                          int64_t rotation);
    std::set<MaskKind> kindsNeedingResolution() const;
    void resolutionsStored();

    FloatingImageEditorModel& m_model;
    editing::SegmentationService& m_segmentation;
    editing::PersonRegionRuntimeStore& m_regions;
    EditorPersonLabelStore* m_labelStore = nullptr;

    std::optional<EditorSemanticChooserSession> m_session{};
    bool m_analysisRunning = false;
    int64_t m_resolutionGeneration = 0;
    Handle m_analysisTask{};
    std::optional<EditorProgressToken> m_analysisProgressToken{};
    bool m_personRegionPreparationRunning = false;
    Handle m_personRegionAnalysisTask{};
    Handle m_personRegionPreviewTask{};
    Handle m_personRegionReplayTask{};
    std::optional<EditorProgressToken> m_regionPreparationProgressToken{};
    // Instance anchor | rotation | model version → the person's regions.
    std::map<std::string, RegionAnalysis> m_personRegionAnalysisCache{};
    std::vector<EditorPersonLabel> m_personLabels{};
    bool m_personLabelsLoaded = false;
    Handle m_personLabelsLoadTask{};
    std::optional<std::vector<editing::SemanticMaskInstance>> m_pendingLabelSyncInstances{};
    std::vector<EditorPersonLabel> m_pendingRenames{};
    std::optional<Analysis> m_personAnalysis{};
    std::optional<Analysis> m_objectAnalysis{};
    editing::ImageHandle m_analysisSource{};
    std::unordered_map<editing::SemanticMaskReplayKey, EditorSemanticResolution> m_resolutionCache{};
    std::map<MaskKind, Handle> m_replayTasks{};
};

}  // namespace ovelmere
