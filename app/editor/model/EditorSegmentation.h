#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QObject>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/SceneAnalysis/SceneAnalysisDriver.h"
#include "app/editor/model/EditorSegmentationProgress.h"
#include "app/editor/model/EditorSegmentationTypes.h"

namespace ovelmere {

class FloatingImageEditorModel;

// The process's one scene-analysis engine over the models folder beside the program.
editing::QXSceneAnalysisEngine& sharedSceneAnalysisEngine();

// One scene analysis in flight, shared by every run and preparation that needs its key.
struct EditorSceneAnalysisTask {
    editing::QXSceneAnalysisKey key{};
    std::shared_ptr<editing::QXSceneAnalysis::CancellationToken> token{};
    std::shared_future<std::shared_ptr<const editing::QXSceneAnalysis::Result>> result{};
};

// What one run or preparation hands the producer.
struct EditorMaskProducerInputs {
    EditorSegmentationRequest keys{};
    editing::ImageHandle proxy{};
    std::shared_ptr<const editing::QXSceneAnalysis::Result> cachedAnalysis{};
    std::optional<editing::QXSceneAnalysisKey> analysisKey{};
    std::shared_ptr<EditorSceneAnalysisTask> analysisTask{};  // awaited at most once
    EditorSubjectAnalysis subjectAnalysis{};
    // Told of each key delivered; none: the run shows no progress.
    std::shared_ptr<EditorSegmentationProgressReporter> progress{};
};

// Makes every key's mask and outcome, one key after another in key order; the masks are
// composed off the window's thread. Never fails and changes no model state.
QCoro::Task<EditorSegmentationOutput> makeSegmentationOutput(EditorMaskProducerInputs inputs);

// The semantic masks of one editor window: masks and outcomes per key for the installed proxy,
// the run in flight with its one owed follow-up, the shared scene analysis with its cache, and
// the preparation of masks for saving and flattening. Main thread only.
class EditorSegmentation : public QObject {
    Q_OBJECT
public:
    using Result = editing::QXSceneAnalysis::Result;
    using Recipe = editing::NegativeConversionRecipe;

    struct Preparation {
        editing::ComponentMaskMap masks{};
        QStringList messages{};  // each once, ascending
        bool sourceChanged = false;
        // The unavailable selectors as the recipe names them (the unrecognized tokens, else the
        // key's tokens, else its kind), each once, in key order.
        QStringList unavailableSelectors{};
    };

    EditorSegmentation(FloatingImageEditorModel& editor, editing::QXSceneAnalysisEngine& engine,
                       EditorSubjectAnalysis subjectAnalysis, QObject* parent = nullptr);
    ~EditorSegmentation() override;

    void setSubjectAnalysis(EditorSubjectAnalysis analysis) { m_subjectAnalysis = std::move(analysis); }

    static EditorSegmentationRequest segmentationKeys(const std::vector<editing::MaskComponent>& components);
    EditorSegmentationRequest currentRequest() const;
    const std::map<EditorSegmentationKey, EditorSegmentationOutcome, EditorSegmentationKeyOrder>& outcomes() const
    {
        return m_outcomes;
    }
    std::optional<EditorSegmentationOutcome> outcome(const editing::MaskComponent& component) const;
    const EditorSegmentationRequest& emptyKeys() const { return m_emptyKeys; }
    bool isRunning() const { return m_running; }
    // Scene analyses this window has started (joined ones are not counted).
    int sceneAnalysesStarted() const { return m_sceneAnalysesStarted; }
    std::shared_ptr<const Result> cachedSceneAnalysis(const editing::QXSceneAnalysisKey& key) const;
    editing::QXSceneAnalysisKey currentSceneAnalysisKey() const;

    // Called on every render request: starts a run for the keys not cached yet.
    void startIfNeeded();
    // Called after every recipe change.
    void cancelStaleWork();
    // Called when a new proxy source is installed and when the window closes.
    void reset();
    // Component id → cached mask of every semantic component of the recipe.
    editing::ComponentMaskMap componentMasks() const;
    // Everything still missing for the components (all of the recipe without a list), computed
    // and committed; refuses the masks when the source changed meanwhile.
    QCoro::Task<Preparation> prepareMasks(std::optional<std::vector<editing::MaskComponent>> components = std::nullopt);

signals:
    void outcomesChanged();
    void runningChanged();
    // A run committed masks: the preview renders again.
    void masksCommitted();

private:
    struct Run {
        bool cancelled = false;
    };

    void prune(const EditorSegmentationRequest& request);
    std::shared_ptr<EditorSceneAnalysisTask> sceneAnalysisTask(const editing::QXSceneAnalysisKey& key,
                                                               std::shared_ptr<editing::SceneAnalysisProgress> progress = {});
    void adoptSceneAnalysis(const EditorSegmentationOutput& output);
    void commit(const EditorSegmentationOutput& output);
    QCoro::Task<void> runSegmentation(EditorMaskProducerInputs inputs, std::shared_ptr<Run> run);
    void setRunning(bool running);

    FloatingImageEditorModel& m_editor;
    editing::QXSceneAnalysisEngine& m_engine;
    EditorSubjectAnalysis m_subjectAnalysis;

    std::map<EditorSegmentationKey, editing::ImageHandle, EditorSegmentationKeyOrder> m_cache{};
    std::map<EditorSegmentationKey, EditorSegmentationOutcome, EditorSegmentationKeyOrder> m_outcomes{};
    EditorSegmentationRequest m_emptyKeys{};
    bool m_running = false;
    std::optional<std::pair<EditorSegmentationRequest, std::shared_ptr<Run>>> m_task{};
    bool m_followUpQueued = false;
    editing::Uuid m_sceneSourceGeneration = editing::Uuid::random();
    std::optional<std::pair<editing::QXSceneAnalysisKey, std::shared_ptr<const Result>>> m_sceneAnalysisCache{};
    std::shared_ptr<EditorSceneAnalysisTask> m_sceneAnalysisTask{};
    int m_preparationCount = 0;
    int m_sceneAnalysesStarted = 0;
};

}  // namespace ovelmere
