/*
 * Loads the image and text encoders, proves each against a stored reference, and runs predictions
 * on them. Each encoder has a slot that is not loaded, loaded or unavailable, guarded by its own
 * lock. A load checks the slot, the retry time and the files, then opens the session and runs a
 * reference input through the public static prediction method; a session enters its slot only
 * after it passes. Text must be loaded before `embedText`, which never loads by itself. For
 * images, a caller can take the session from `visionModelState` and pass it to `embedImage`.
 */
#include "app/search/SearchModelHolder.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

#include <time.h>

#include <nlohmann/json.hpp>

#include "app/search/EmbeddingVectors.h"
#include "app/search/SearchModelIdentity.h"
#include "app/search/SearchModelInput.h"
#include "platform/log/Logger.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere::search {

namespace {

// Used only in the log text. `pauseAfterStrike` decides when loading is given up, so the two must
// be changed together.
constexpr int64_t kStrikeLimit = 3;
// The failure text in `sanityOutcomeForCosine` spells this number out again and has to follow any
// change.
constexpr double kSanityThreshold = 0.995;
constexpr int64_t kTokenCount = 64;
// The first id that is out of range: 255999 is accepted, 256000 is not.
constexpr uint32_t kVocabularySize = 256000;

platform::Logger logger()
{
    return platform::Logger(std::string(platform::kAppLogSubsystem), "SemanticModel");
}

// The boot clock is not moved by changes to the wall clock and keeps counting through suspend, so
// a retry pause also runs down while the machine sleeps.
double bootUptime()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// An empty file gives an empty vector, not nothing; the callers reject it by its size or when
// parsing it.
std::optional<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool fileExists(const std::filesystem::path& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file(file, error);
}

// One encoder's load, shared by both slots: strikes, pauses and the latch are the same.
struct LoadAttempt {
    EncoderSession session{};
    std::string error{};
};

LoadAttempt loadSession(const std::filesystem::path& folder, std::string_view resource, int threads)
{
    platform::ModelLoadResult loaded = platform::ModelStore(folder, threads).load(resource);
    if (!loaded.ok())
        return {.error = loaded.errorMessage};
    return {.session = EncoderSession(std::move(loaded.session))};
}

// After a failed load: the pause before the next attempt, or nothing on the third strike.
std::optional<double> pauseAfterStrike(int64_t strikes)
{
    if (strikes == 1)
        return 10.0;
    if (strikes == 2)
        return 30.0;
    return std::nullopt;
}

std::string secondsText(double seconds)
{
    return std::to_string(int64_t(seconds)) + " s";
}

// Copies the first output into floats whatever numeric type the model answers in. Only the total
// number of elements is checked, so a leading batch dimension of 1 makes no difference.
ImageEmbeddingResult readEmbedding(std::vector<Ort::Value>& outputs)
{
    if (outputs.empty() || !outputs.front().IsTensor())
        return std::string("the model returned no embedding");
    Ort::Value& output = outputs.front();
    const auto info = output.GetTensorTypeAndShapeInfo();
    const size_t count = info.GetElementCount();
    if (count != kSearchEmbeddingDimension)
        return "the model returned " + std::to_string(count) + " values, not " + std::to_string(kSearchEmbeddingDimension);
    std::vector<float> vector(count);
    // The runtime hands out the raw buffer without converting it, so the pointer type has to match
    // the element type reported here.
    switch (info.GetElementType()) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: {
        const float* data = output.GetTensorData<float>();
        std::copy(data, data + count, vector.begin());
        break;
    }
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: {
        const double* data = output.GetTensorData<double>();
        for (size_t i = 0; i < count; ++i)
            vector[i] = float(data[i]);
        break;
    }
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: {
        const Ort::Float16_t* data = output.GetTensorData<Ort::Float16_t>();
        for (size_t i = 0; i < count; ++i)
            vector[i] = data[i].ToFloat();
        break;
    }
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: {
        const int32_t* data = output.GetTensorData<int32_t>();
        for (size_t i = 0; i < count; ++i)
            vector[i] = float(data[i]);
        break;
    }
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: {
        const int64_t* data = output.GetTensorData<int64_t>();
        for (size_t i = 0; i < count; ++i)
            vector[i] = float(data[i]);
        break;
    }
    default:
        return std::string("the model returned no embedding");
    }
    // Checked after the conversion to float, so one test covers all the element types above.
    for (float value : vector)
        if (!std::isfinite(value))
            return std::string("the model returned a value that is not a finite number");
    return vector;
}

bool hasEmbeddingOutput(Ort::Session& model)
{
    Ort::AllocatorWithDefaultOptions allocator;
    // The allocated name is freed at the end of the full expression, so the view on it must not be
    // kept beyond this comparison.
    for (size_t i = 0; i < model.GetOutputCount(); ++i)
        if (std::string_view(model.GetOutputNameAllocated(i, allocator).get()) == "embedding")
            return true;
    return false;
}

// The shared last step of both predictions. It turns a runtime exception into a failure text, so a
// bad run comes back as a value and can be reported as an ordinary result.
ImageEmbeddingResult runEncoder(Ort::Session& model, const char* inputName, Ort::Value input)
{
    try {
        // Asked for by name, a missing output would read as a failed run.
        if (!hasEmbeddingOutput(model))
            return std::string("the model returned no embedding");
        const char* inputs[] = {inputName};
        const char* outputs[] = {"embedding"};
        // The input tensor only borrows the caller's numbers. The run is synchronous, so they are
        // needed no longer than this call.
        std::vector<Ort::Value> answer = model.Run(Ort::RunOptions{nullptr}, inputs, &input, 1, outputs, 1);
        return readEmbedding(answer);
    } catch (const Ort::Exception& error) {
        return std::string("the prediction failed: ") + error.what();
    }
}

// A prediction that failed outright becomes the detail of a failed check, so the log tells it
// apart from a cosine that is too low.
SanityOutcome compareWithReference(const ImageEmbeddingResult& fresh, const std::vector<float>& reference)
{
    if (const auto* failure = std::get_if<std::string>(&fresh))
        return {.detail = *failure};
    return sanityOutcomeForCosine(cosineSimilarity(std::get<std::vector<float>>(fresh), reference));
}

// The files are read and the picture prepared before anything is predicted, so a damaged reference
// is reported as such and not as a fault of the model. The check covers picture decoding as well
// as the session.
SanityOutcome checkVisionSanity(Ort::Session& model, const std::filesystem::path& picture,
                                const std::filesystem::path& vectorFile)
{
    const auto reference = readReferenceVector(vectorFile);
    if (!reference)
        return {.detail = "the stored reference vector could not be read"};
    const auto input = prepareModelInput(picture);
    if (!input)
        return {.detail = "the reference image could not be decoded"};
    return compareWithReference(SearchModelHolder::embedImage(model, *input), *reference);
}

// Starts from stored token ids, so it tests the encoder alone and not the step that turns text
// into ids.
SanityOutcome checkTextSanity(Ort::Session& model, const std::filesystem::path& idsFile,
                              const std::filesystem::path& vectorFile)
{
    const auto reference = readReferenceVector(vectorFile);
    if (!reference)
        return {.detail = "the stored reference vector could not be read"};
    const auto ids = readReferenceTokenIds(idsFile);
    if (!ids)
        return {.detail = "the stored token ids could not be read"};
    return compareWithReference(SearchModelHolder::predictText(model, *ids), *reference);
}

}  // namespace

SanityOutcome sanityOutcomeForCosine(double cosine)
{
    // The finite test matters for positive infinity, which would pass the comparison alone. As an
    // example, 0.9962 passes, while 0.9871 fails with "cosine 0.987100 is below 0.995".
    if (std::isfinite(cosine) && cosine >= kSanityThreshold)
        return {.passed = true};
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%.6f", cosine);
    return {.detail = std::string("cosine ") + formatted + " is below 0.995"};
}

std::optional<std::vector<float>> readReferenceVector(const std::filesystem::path& file)
{
    const auto bytes = readWholeFile(file);
    // The exact length is required before decoding: 4 bytes times 768 values is 3072, so a cut-off
    // or longer file is refused.
    if (!bytes || bytes->size() != 4 * kSearchEmbeddingDimension)
        return std::nullopt;
    return embeddingFromData(*bytes);
}

std::optional<std::vector<int32_t>> readReferenceTokenIds(const std::filesystem::path& file)
{
    const auto bytes = readWholeFile(file);
    if (!bytes)
        return std::nullopt;
    // With exceptions switched off, malformed JSON gives a discarded value, which the object test
    // below rejects.
    const nlohmann::json document = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    // The key must be known to exist before the lookup below, because `[]` on a const JSON object
    // does not add a missing key.
    if (!document.is_object() || !document.contains("token_ids"))
        return std::nullopt;
    const nlohmann::json& list = document["token_ids"];
    if (!list.is_array() || list.size() != size_t(kTokenCount))
        return std::nullopt;
    std::vector<int32_t> ids;
    for (const nlohmann::json& item : list) {
        if (!item.is_number())
            return std::nullopt;
        // Read as a double so that 5.0 is accepted as 5 while 5.5 is refused. The range test comes
        // before the cast, so the value fits in 32 bits.
        const double value = item.get<double>();
        if (value != std::floor(value) || value < 0 || value >= double(kVocabularySize))
            return std::nullopt;
        ids.push_back(int32_t(value));
    }
    return ids;
}

// An empty clock selects the boot clock. A clock passed in must count in seconds and move forward,
// or a retry pause would not end.
SearchModelHolder::SearchModelHolder(std::filesystem::path modelsFolder, int intraOpThreads, Clock uptimeSeconds)
    : m_folder(std::move(modelsFolder))
    , m_intraOpThreads(intraOpThreads)
    , m_uptime(uptimeSeconds ? std::move(uptimeSeconds) : Clock(bootUptime))
{
}

// The note has its own lock so that `visionFailureNote` can answer while a load holds the vision
// lock. The order is vision lock first, then note lock; nothing here takes them the other way
// round.
void SearchModelHolder::setVisionNote(std::optional<std::string> note)
{
    std::lock_guard lock(m_noteLock);
    m_visionNote = std::move(note);
}

std::optional<std::string> SearchModelHolder::visionFailureNote() const
{
    std::lock_guard lock(m_noteLock);
    return m_visionNote;
}

// The caller must hold the vision lock, since the slot is written here without taking it.
void SearchModelHolder::latchVision(std::string reason, bool unusable, bool filesMissing)
{
    // The note takes a copy first, because the next statement moves the reason away.
    setVisionNote(reason);
    m_vision = VisionModelUnavailable{.reason = std::move(reason), .unusable = unusable, .filesMissing = filesMissing};
}

bool SearchModelHolder::visionFilesPresent() const
{
    return platform::ModelStore(m_folder).has(kVisionEncoderResource) && fileExists(m_folder / kVisionSanityPictureFile) &&
           fileExists(m_folder / kVisionSanityVectorFile);
}

bool SearchModelHolder::textFilesPresent() const
{
    return platform::ModelStore(m_folder).has(kTextEncoderResource) && fileExists(m_folder / kTextSanityIdsFile) &&
           fileExists(m_folder / kTextSanityVectorFile);
}

// Holds the vision lock for the whole load and check, so callers arriving together wait and then
// find the finished result instead of loading twice.
std::optional<std::string> SearchModelHolder::loadVisionModel()
{
    std::lock_guard lock(m_visionLock);
    if (std::holds_alternative<VisionModelLoaded>(m_vision))
        return std::nullopt;
    if (const auto* unavailable = std::get_if<VisionModelUnavailable>(&m_vision)) {
        // Only a latch for missing files is looked at again, and only when all of them are
        // present. A third strike or a failed sanity check returns its stored reason without
        // touching the disk.
        if (!unavailable->filesMissing || !visionFilesPresent())
            return unavailable->reason;
        logger().notice("[semantic model] SigLIP 2 vision files are in the models folder now; loading them.");
        m_vision = VisionModelNotLoaded{};
        setVisionNote(std::nullopt);
    }
    // Taken before the load, so the pause runs from the start of an attempt. If the first attempt
    // starts at 100 s and fails, retries are refused until 110 s; if one at 110 s fails too, until
    // 140 s; the next failure latches.
    const double now = m_uptime();
    if (now < m_visionStrikes.retryAt)
        return std::string("the search model is still recovering from a failed load");
    // Missing files latch at once and cost no strike, as the next call can check for them cheaply.
    if (!platform::ModelStore(m_folder).has(kVisionEncoderResource)) {
        latchVision("the search model is missing from the application bundle", true, true);
        return std::get<VisionModelUnavailable>(m_vision).reason;
    }
    const auto picture = m_folder / kVisionSanityPictureFile;
    const auto vector = m_folder / kVisionSanityVectorFile;
    if (!fileExists(picture) || !fileExists(vector)) {
        latchVision("the search model's sanity reference is missing from the application bundle", true, true);
        return std::get<VisionModelUnavailable>(m_vision).reason;
    }
    LoadAttempt attempt = loadSession(m_folder, kVisionEncoderResource, m_intraOpThreads);
    if (!attempt.session) {
        // The count lasts across calls and goes back to zero only after a load that also passes
        // its sanity check.
        const int64_t strikes = ++m_visionStrikes.count;
        if (const auto pause = pauseAfterStrike(strikes)) {
            m_visionStrikes.retryAt = now + *pause;
            logger().notice("[semantic model] SigLIP 2 vision load failed (strike " + std::to_string(strikes) + " of " +
                            std::to_string(kStrikeLimit) + ", retrying after " + secondsText(*pause) + "): " + attempt.error);
            return std::string("the search model could not be loaded right now");
        }
        // Neither flag is set: the encoder is not declared unusable, yet this holder will not try
        // it again.
        latchVision("the search model failed to load repeatedly", false);
        logger().notice("[semantic model] SigLIP 2 vision load failed " + std::to_string(strikes) + " times (last error: " +
                        attempt.error + ") — unavailable for the rest of this run.");
        return std::get<VisionModelUnavailable>(m_vision).reason;
    }
    // Runs on the local session while the slot is still not loaded, so no other thread can obtain
    // an unproven encoder.
    const SanityOutcome sanity = checkVisionSanity(*attempt.session, picture, vector);
    if (!sanity.passed) {
        logger().notice("[semantic model] SigLIP 2 vision failed its load-time sanity check: " + sanity.detail +
                        " — unavailable for the rest of this run.");
        latchVision("the search model failed its sanity check (" + sanity.detail + ")", true);
        return std::get<VisionModelUnavailable>(m_vision).reason;
    }
    // A reload after `releaseVisionModel` therefore starts with three fresh attempts.
    m_visionStrikes = {};
    m_vision = VisionModelLoaded{std::move(attempt.session)};
    setVisionNote(std::nullopt);
    return std::nullopt;
}

// Returns a copy that shares the session, which keeps it alive for the caller even if the holder
// releases it meanwhile. It waits while a load is running.
VisionModelState SearchModelHolder::visionModelState() const
{
    std::lock_guard lock(m_visionLock);
    return m_vision;
}

// Drops only the holder's reference; the session's memory is freed when the last copy handed out
// is gone. An unavailable state is kept, so releasing does not clear a latch.
void SearchModelHolder::releaseVisionModel()
{
    std::lock_guard lock(m_visionLock);
    if (!std::holds_alternative<VisionModelLoaded>(m_vision))
        return;
    m_vision = VisionModelNotLoaded{};
    setVisionNote(std::nullopt);
}

ImageEmbeddingResult SearchModelHolder::embedImage(Ort::Session& model, std::span<const float> planes)
{
    // Must come before the tensor is made: the shape promises a fixed number of values, and a
    // shorter span would not back it.
    if (planes.size() != kModelInputValues)
        return "the input has " + std::to_string(planes.size()) + " values, not " + std::to_string(kModelInputValues);
    // Starts out empty so that creating the tensor has its own try block and its failure reads
    // differently from a failed run.
    Ort::Value input{nullptr};
    try {
        const std::array<int64_t, 4> shape{1, 3, kModelInputSide, kModelInputSide};
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        // The runtime reads the caller's buffer in place; it outlives the run.
        input = Ort::Value::CreateTensor<float>(memory, const_cast<float*>(planes.data()), planes.size(), shape.data(),
                                                shape.size());
    } catch (const Ort::Exception&) {
        return std::string("the input tensor could not be allocated");
    }
    return runEncoder(model, "pixel_values", std::move(input));
}

ImageEmbeddingResult SearchModelHolder::predictText(Ort::Session& model, std::span<const int32_t> tokenIds)
{
    if (tokenIds.size() != size_t(kTokenCount))
        return "the input has " + std::to_string(tokenIds.size()) + " token ids, not " + std::to_string(kTokenCount);
    // The cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused like
    // 256000.
    for (int32_t id : tokenIds)
        if (uint32_t(id) >= kVocabularySize)
            return std::string("a token id is outside the vocabulary");
    Ort::Value input{nullptr};
    try {
        // A batch of one sequence; the length test above guarantees the 64 ids this shape
        // promises.
        const std::array<int64_t, 2> shape{1, kTokenCount};
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        // The cast is needed because the runtime takes a non-const pointer; the tensor refers to
        // the caller's ids and does not copy them.
        input = Ort::Value::CreateTensor<int32_t>(memory, const_cast<int32_t*>(tokenIds.data()), tokenIds.size(),
                                                  shape.data(), shape.size());
    } catch (const Ort::Exception&) {
        return std::string("the input tensor could not be allocated");
    }
    return runEncoder(model, "input_ids", std::move(input));
}

// Follows the same steps and retry rules as `loadVisionModel`, on its own lock, slot and strikes,
// so one encoder's failures do not hold up the other. The caller gets one fixed message whatever
// went wrong, and there is no note to keep up to date.
std::optional<std::string> SearchModelHolder::loadTextModel()
{
    std::lock_guard lock(m_textLock);
    if (std::holds_alternative<VisionModelLoaded>(m_text))
        return std::nullopt;
    if (const auto* unavailable = std::get_if<TextModelUnavailable>(&m_text)) {
        if (!unavailable->filesMissing || !textFilesPresent())
            return kUserMessage;
        logger().notice("[semantic model] SigLIP 2 text files are in the models folder now; loading them.");
        m_text = VisionModelNotLoaded{};
    }
    const double now = m_uptime();
    if (now < m_textStrikes.retryAt)
        return kUserMessage;
    // Called with the text lock already held. The reason is logged before it is moved into the
    // slot, as the returned message does not carry it.
    auto latch = [this](std::string reason, bool filesMissing = false) {
        logger().notice("[semantic model] SigLIP 2 text latched unavailable: " + reason);
        m_text = TextModelUnavailable{std::move(reason), filesMissing};
        return kUserMessage;
    };
    if (!platform::ModelStore(m_folder).has(kTextEncoderResource))
        return latch("the text model is missing from the application bundle", true);
    const auto ids = m_folder / kTextSanityIdsFile;
    const auto vector = m_folder / kTextSanityVectorFile;
    if (!fileExists(ids) || !fileExists(vector))
        return latch("the text model's sanity reference is missing from the application bundle", true);
    LoadAttempt attempt = loadSession(m_folder, kTextEncoderResource, m_intraOpThreads);
    if (!attempt.session) {
        const int64_t strikes = ++m_textStrikes.count;
        if (const auto pause = pauseAfterStrike(strikes)) {
            m_textStrikes.retryAt = now + *pause;
            logger().notice("[semantic model] SigLIP 2 text load failed (strike " + std::to_string(strikes) + " of " +
                            std::to_string(kStrikeLimit) + ", retrying after " + secondsText(*pause) + "): " + attempt.error);
            return kUserMessage;
        }
        logger().notice("[semantic model] SigLIP 2 text load failed " + std::to_string(strikes) + " times (last error: " +
                        attempt.error + ") — unavailable for the rest of this run.");
        // Set directly and not through `latch`, because the line above has already logged the
        // failure with its last error.
        m_text = TextModelUnavailable{"the text model failed to load repeatedly"};
        return kUserMessage;
    }
    const SanityOutcome sanity = checkTextSanity(*attempt.session, ids, vector);
    if (!sanity.passed) {
        logger().notice("[semantic model] SigLIP 2 text failed its load-time sanity check: " + sanity.detail +
                        " — unavailable for the rest of this run.");
        return latch("the text model failed its sanity check (" + sanity.detail + ")");
    }
    m_textStrikes = {};
    m_text = VisionModelLoaded{std::move(attempt.session)};
    return std::nullopt;
}

TextEmbeddingResult SearchModelHolder::embedText(std::span<const int32_t> tokenIds)
{
    // Filled under the lock and used after it is released. The shared pointer keeps the session
    // alive, and a slow prediction does not block other callers.
    EncoderSession model;
    {
        std::lock_guard lock(m_textLock);
        if (const auto* unavailable = std::get_if<TextModelUnavailable>(&m_text)) {
            logger().notice("[semantic model] SigLIP 2 text embed refused: " + unavailable->reason);
            return kUserMessage;
        }
        if (std::holds_alternative<VisionModelNotLoaded>(m_text)) {
            logger().notice("[semantic model] SigLIP 2 text embed refused: the text model is not loaded");
            return kUserMessage;
        }
        // The two tests above leave loaded as the only possible state, so this `get` cannot throw.
        model = std::get<VisionModelLoaded>(m_text).model;
    }
    const ImageEmbeddingResult predicted = predictText(*model, tokenIds);
    if (const auto* failure = std::get_if<std::string>(&predicted)) {
        logger().notice("[semantic model] SigLIP 2 text embed failed: " + *failure);
        return kUserMessage;
    }
    // Scales the vector to length 1, as (3, 4) would become (0.6, 0.8). A vector without a usable
    // length has no direction to search by and is refused.
    auto normalized = l2Normalized(std::get<std::vector<float>>(predicted));
    if (!normalized) {
        logger().notice("[semantic model] SigLIP 2 text embed refused: the output has a zero or non-finite norm");
        return kUserMessage;
    }
    return std::move(*normalized);
}

}  // namespace ovelmere::search
