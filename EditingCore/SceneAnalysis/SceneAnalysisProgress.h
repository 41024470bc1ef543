#pragma once

namespace ovelmere::editing {

// The steps of one segmentation run, in declaration order; the scene analysis reports modelLoad,
// photometricAnalysis, detrInference and sceneResolution.
enum class EditorSegmentationStep {
    modelLoad,
    photometricAnalysis,
    detrInference,
    tierComposition,
    sceneResolution,
    sceneAnalysisWait,
    visionSubject,
    delivery,
};

// The editor's progress reporter as the scene analysis sees it. Called on the analysis thread;
// implementations take their own lock and never fail.
class SceneAnalysisProgress {
public:
    virtual ~SceneAnalysisProgress() = default;
    // The analysis job has left the queue: stamp the reporter's cursor with the current time.
    virtual void jobStarted() = 0;
    // One step is complete; the same step may be reported repeatedly (detrInference per inference).
    virtual void complete(EditorSegmentationStep step) = 0;
};

}  // namespace ovelmere::editing
