/*
 * Defines which masks count as the same one, the texts shown when a mask can't be made, and the
 * conversions between engine images and 8-bit pictures. Mask components are reduced to ordered
 * keys, and the token checks on a key decide whether it needs the scene analysis. The subject
 * takes another path: a deferred call into the segmentation service whose grey bytes become a mask
 * image. Nothing here keeps state of its own.
 */
#include "app/editor/model/EditorSegmentationTypes.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include <QStringList>

#include "EditingCore/Image/SrgbTransfer.h"
#include "EditingCore/ModelPasses/InstanceSegmentation.h"
#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere {

using editing::MaskKind;

EditorSegmentationKey EditorSegmentationKey::of(const editing::MaskComponent& component)
{
    EditorSegmentationKey key{component.kind == MaskKind::background ? MaskKind::subject : component.kind, {}};
    if (editing::isSceneRegion(component.kind)) {
        key.tokens = component.semanticClassTokens;
        // Sorting comes first because std::unique only drops neighbours. Tokens {b, a, b} become
        // {a, b}, so components listing the same classes in another order share one mask.
        std::sort(key.tokens.begin(), key.tokens.end());
        key.tokens.erase(std::unique(key.tokens.begin(), key.tokens.end()), key.tokens.end());
    }
    return key;
}

bool EditorSegmentationKeyOrder::operator()(const EditorSegmentationKey& a, const EditorSegmentationKey& b) const
{
    // Compares the kinds' text, not their enum positions, so moving an enumerator doesn't change
    // the order in which keys are handled.
    const std::string_view kindA = editing::rawValue(a.kind), kindB = editing::rawValue(b.kind);
    if (kindA != kindB)
        return kindA < kindB;
    return a.tokens < b.tokens;
}

// The service is captured by reference and must outlive both the returned function and its
// futures. A future that is dropped without being waited on never runs the analysis.
EditorSubjectAnalysis instanceSubjectAnalysis(editing::SegmentationService& service)
{
    return [&service](editing::ImageHandle proxy) {
        return std::async(std::launch::deferred, [&service, proxy] {
            // Checked on every run, so a model file added later is picked up by the next analysis.
            if (std::optional<QString> missing = instanceModelMissingSentence(MaskKind::subject, service.modelsFolder()))
                return EditorSubjectAnalysisResult{{}, std::move(*missing)};
            // Blocks the waiting thread until the service answers, and dereferences the proxy,
            // which therefore must not be null.
            const editing::SegmentationService::Outcome outcome = service.subjectMask(*proxy).get();
            if (!outcome.analysis)
                return EditorSubjectAnalysisResult{
                    {}, QStringLiteral("Instance analysis failed: ") + QString::fromStdString(outcome.message)};
            const editing::ByteMask& mask = outcome.analysis->allInstancesMask;
            // If the byte count doesn't fit the size, maskImageOf() returns an empty handle, and
            // the result then carries neither a mask nor an error.
            return EditorSubjectAnalysisResult{maskImageOf(mask.bytes, mask.width, mask.height), {}};
        });
    };
}

std::optional<QString> instanceModelMissingSentence(MaskKind kind, const std::filesystem::path& modelsFolder)
{
    const bool people = kind == MaskKind::person;
    const std::string file = std::string(people ? editing::SegmentationService::kPersonResource
                                                : editing::SegmentationService::kObjectResource) +
                             ".onnx";
    std::error_code error;
    // The error_code overload makes a folder that can't be read count as a missing file instead of
    // throwing.
    if (std::filesystem::is_regular_file(modelsFolder / file, error))
        return std::nullopt;
    QString needs = QStringLiteral("Subject and Background masks need the foreground-instance model");
    QString retry = QStringLiteral("open the photo again");
    // The object and subject cases look for the same file and differ only in wording; a person
    // mask has its own file.
    if (people || kind == MaskKind::object) {
        needs = people ? QStringLiteral("Select People needs the person-instance model")
                       : QStringLiteral("Select Object needs the foreground-instance model");
        retry = QStringLiteral("choose it again");
    }
    return needs + QStringLiteral(": put ") + QString::fromStdString(file) + QStringLiteral(" in ") +
           QString::fromStdString(modelsFolder.string()) + QStringLiteral(" and ") + retry + QStringLiteral(".");
}

std::vector<std::string> unrecognizedTokens(const EditorSegmentationKey& key)
{
    const std::vector<std::string> known = editing::QXSemanticMask::tokens(key.kind);
    std::vector<std::string> unknown;
    for (const std::string& token : key.tokens)
        if (std::find(known.begin(), known.end(), token) == known.end())
            unknown.push_back(token);
    // Keys built by of() are already sorted; this keeps the message order stable for keys put
    // together by hand.
    std::sort(unknown.begin(), unknown.end());
    return unknown;
}

bool needsSceneAnalysis(const EditorSegmentationKey& key)
{
    // Decided before the token checks, because of() leaves a sky key without tokens unless sky
    // counts as a scene region.
    if (key.kind == MaskKind::sky)
        return true;
    // A single unknown token rules the whole key out, even when its other tokens are known.
    return editing::isSceneRegion(key.kind) && !key.tokens.empty() && unrecognizedTokens(key).empty() &&
           !editing::QXSemanticMask::classIDs(key.tokens, key.kind).empty();
}

static QString lowercasedName(MaskKind kind)
{
    return QString::fromUtf8(editing::displayName(kind)).toLower();
}

QString unrecognizedSelectorMessage(const EditorSegmentationKey& key, const std::vector<std::string>& tokens)
{
    QStringList quoted;
    for (const std::string& token : tokens)
        quoted << QStringLiteral("“") + QString::fromStdString(token) + QStringLiteral("”");
    return QStringLiteral("This mask uses ") + lowercasedName(key.kind) +
           QStringLiteral(" selectors this version of Ovelmere does not recognize: ") + quoted.join(QStringLiteral(", ")) +
           QStringLiteral(". The mask was left inactive instead of being mistaken for photographic absence.");
}

QString sceneUnavailableMessage(MaskKind kind, const QString& reason)
{
    return QString::fromUtf8(editing::displayName(kind)) +
           QStringLiteral(" selection is unavailable because scene analysis could not be completed. ") + reason;
}

QString maskNotPreparedMessage(MaskKind kind)
{
    return QStringLiteral("The ") + lowercasedName(kind) + QStringLiteral(" mask could not be prepared.");
}

editing::ImageHandle maskImageOf(const std::vector<uint8_t>& bytes, int64_t width, int64_t height)
{
    // The loops below index without bounds checks, so the byte count has to match the size
    // exactly.
    if (width < 1 || height < 1 || int64_t(bytes.size()) != width * height)
        return {};
    // The pixels start uninitialized, so all four channels of each one must be written.
    auto image = std::make_shared<editing::FloatImage>(editing::FloatImage::uninitialized(int(width), int(height)));
    for (int y = 0; y < int(height); ++y) {
        float* row = image->row(y);
        for (int x = 0; x < int(width); ++x) {
            const float value = float(bytes[size_t(y) * size_t(width) + size_t(x)]) / 255.0f;
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = value;
            row[4 * x + 3] = 1.0f;
        }
    }
    return image;
}

std::pair<int64_t, int64_t> analysisMaskSize(int64_t width, int64_t height)
{
    // A 6000 x 4000 proxy gets scale 0.128 and becomes 768 x 512, while 400 x 300 keeps its size.
    // The inner max avoids dividing by zero, and an empty proxy yields 8 x 8.
    const double scale = std::min(1.0, 768.0 / double(std::max<int64_t>(1, std::max(width, height))));
    return {std::max<int64_t>(8, std::llround(double(width) * scale)), std::max<int64_t>(8, std::llround(double(height) * scale))};
}

editing::SceneImage sceneImageOf(const editing::FloatImage& proxy)
{
    editing::SceneImage image{proxy.width(), proxy.height(), std::vector<uint8_t>(proxy.pixelCount() * 4)};
    for (int y = 0; y < proxy.height(); ++y) {
        const float* row = proxy.row(y);
        uint8_t* out = &image.rgba[size_t(y) * size_t(proxy.width()) * 4];
        for (int x = 0; x < proxy.width(); ++x) {
            const float alpha = std::clamp(row[4 * x + 3], 0.0f, 1.0f);
            // Colour is clipped to 0..1 and multiplied by alpha before encoding, so transparent
            // areas darken towards black.
            for (int c = 0; c < 3; ++c)
                out[4 * x + c] = editing::srgbEncode8(std::clamp(row[4 * x + c], 0.0f, 1.0f) * alpha);
            // Alpha is scaled without the sRGB curve: 0.5 gives 127.5, which rounds to 128.
            out[4 * x + 3] = uint8_t(std::lround(alpha * 255.0f));
        }
    }
    return image;
}

}  // namespace ovelmere
