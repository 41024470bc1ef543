#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "EditingCore/ConversionModels/MaskComponent.h"
#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"
#include "EditingCore/Stages/RenderCacheKeys.h"

namespace ovelmere::editing {
class SegmentationService;
}

namespace ovelmere {

// One computed semantic mask: subject, sky or a scene region with its sorted, unique tokens.
struct EditorSegmentationKey {
    editing::MaskKind kind = editing::MaskKind::subject;
    std::vector<std::string> tokens{};

    // Background shares the subject's key; only scene regions keep tokens.
    static EditorSegmentationKey of(const editing::MaskComponent& component);
    friend bool operator==(const EditorSegmentationKey&, const EditorSegmentationKey&) = default;
};

// The key order: the kinds' raw strings, then the token lists, both compared as plain text.
struct EditorSegmentationKeyOrder {
    bool operator()(const EditorSegmentationKey& a, const EditorSegmentationKey& b) const;
};

// The keys a recipe needs; iterates in key order.
using EditorSegmentationRequest = std::set<EditorSegmentationKey, EditorSegmentationKeyOrder>;

// What the user is told about one key.
struct EditorSegmentationOutcome {
    enum class Case { unavailable, present, absent, cleared };
    Case value = Case::cleared;
    QString message{};  // only for unavailable

    static EditorSegmentationOutcome unavailable(QString message) { return {Case::unavailable, std::move(message)}; }
    static EditorSegmentationOutcome present() { return {Case::present, {}}; }
    static EditorSegmentationOutcome absent() { return {Case::absent, {}}; }
    static EditorSegmentationOutcome cleared() { return {Case::cleared, {}}; }
    friend bool operator==(const EditorSegmentationOutcome&, const EditorSegmentationOutcome&) = default;
};

// One run's masks (8-bit grey carried in the red channel of an engine image) and outcomes.
struct EditorSegmentationOutput {
    std::map<EditorSegmentationKey, editing::ImageHandle, EditorSegmentationKeyOrder> masks{};
    std::map<EditorSegmentationKey, EditorSegmentationOutcome, EditorSegmentationKeyOrder> outcomes{};
    std::shared_ptr<const editing::QXSceneAnalysis::Result> sceneAnalysis{};
    std::optional<editing::QXSceneAnalysisKey> sceneAnalysisKey{};
};

// The subject's foreground-instance analysis: the union mask of the instances, or the error's text.
struct EditorSubjectAnalysisResult {
    editing::ImageHandle mask{};
    QString error{};
};
using EditorSubjectAnalysis = std::function<std::future<EditorSubjectAnalysisResult>(editing::ImageHandle proxy)>;
// The subject through `service`'s foreground-instance analysis, run when the future is waited on
// (off the window's thread). Without the model file the error is its sentence; any other failure
// reads "Instance analysis failed: <reason>".
EditorSubjectAnalysis instanceSubjectAnalysis(editing::SegmentationService& service);

// What a mask of `kind` (people, an object, the subject or the background) says when its
// instance model is not in `modelsFolder`: the file, the folder and how to try again, e.g. "Select
// People needs the person-instance model: put PersonInstanceSegmentation.onnx in <folder> and
// choose it again."; none when the file is there.
std::optional<QString> instanceModelMissingSentence(editing::MaskKind kind, const std::filesystem::path& modelsFolder);

// The tokens of a scene-region key that the scene-class table does not know, ascending.
std::vector<std::string> unrecognizedTokens(const EditorSegmentationKey& key);
// Sky, or a scene region whose tokens are all known and name at least one class.
bool needsSceneAnalysis(const EditorSegmentationKey& key);
// "This mask uses land selectors this version … does not recognize: “bar”, “foo”. …"
QString unrecognizedSelectorMessage(const EditorSegmentationKey& key, const std::vector<std::string>& tokens);
// "<Kind> selection is unavailable because scene analysis could not be completed. <reason>"
QString sceneUnavailableMessage(editing::MaskKind kind, const QString& reason);
// "The <kind> mask could not be prepared."
QString maskNotPreparedMessage(editing::MaskKind kind);

// Grey bytes as the engine's mask image (value / 255 in red, green and blue; alpha 1).
editing::ImageHandle maskImageOf(const std::vector<uint8_t>& bytes, int64_t width, int64_t height);
// The analysis grid's size for a proxy: long side at most 768, each side at least 8.
std::pair<int64_t, int64_t> analysisMaskSize(int64_t width, int64_t height);
// The proxy as the 8-bit sRGB RGBA picture the scene analysis reads.
editing::SceneImage sceneImageOf(const editing::FloatImage& proxy);

}  // namespace ovelmere
