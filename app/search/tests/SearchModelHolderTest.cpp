/*
 * Checks how SearchModelHolder loads its encoders, what it remembers about failed loads, and what
 * the encoders answer. A test writes model files into a temporary folder, spoils or removes some,
 * and moves a hand-set clock to step through the pauses between attempts. Missing files latch the
 * model as unusable until they are placed, while three failed loads in a row latch it for good as
 * far as these tests go. The remaining tests cover the sanity check, the shape of the reference
 * files and the error texts for wrong input.
 */
#include "app/search/SearchModelHolder.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "app/search/tests/SearchModelFixture.h"
#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::search {
namespace {

using testing::writeBytes;
using testing::writeSearchModelFiles;

// Gives a test its own models folder and clock. The folder starts empty, so a test that needs a
// working model calls writeSearchModelFiles first, and one that needs a broken encoder spoils it
// before asking for a load.
class SearchModelHolderTest : public ::testing::Test {
protected:
    std::filesystem::path encoderFile() const { return m_folder / (std::string(kVisionEncoderResource) + ".onnx"); }
    // Truncating also creates the file if it is gone, so this works after encoderFile() was
    // removed. The reference files stay as they are.
    void corruptEncoder() const { std::ofstream(encoderFile(), std::ios::trunc) << "not a model"; }
    // The clock closure reads m_now at every call, so adding to m_now moves time for a holder that
    // already exists. It captures the fixture, which must therefore outlive the holder; holders
    // are locals of the test bodies.
    SearchModelHolder holder() { return SearchModelHolder(m_folder.path(), 1, [this] { return m_now; }); }

    ovelmere::testing::TempDir m_folder;
    double m_now = 1000;
};

// Model files the person places in the models folder later are loaded the next time they are
// asked for; until then the latch answers without loading anything.
TEST_F(SearchModelHolderTest, MissingEncoderLatchesUnusableUntilItsFilesArePlaced)
{
    SearchModelHolder models = holder();
    EXPECT_EQ(models.loadVisionModel(), "the search model is missing from the application bundle");
    const VisionModelState state = models.visionModelState();
    ASSERT_TRUE(std::holds_alternative<VisionModelUnavailable>(state));
    EXPECT_TRUE(std::get<VisionModelUnavailable>(state).unusable);
    EXPECT_EQ(models.visionFailureNote(), "the search model is missing from the application bundle");
    // Releasing must not clear the latch: the note stays the same afterwards.
    models.releaseVisionModel();
    EXPECT_EQ(models.visionFailureNote(), "the search model is missing from the application bundle");

    writeSearchModelFiles(m_folder.path());
    // One absent file is enough to keep the latch. The answer is still the remembered text about
    // the model, not the one about the sanity reference that a new holder gives in the next test.
    std::filesystem::remove(m_folder / kVisionSanityVectorFile);
    EXPECT_EQ(models.loadVisionModel(), "the search model is missing from the application bundle");

    writeSearchModelFiles(m_folder.path());
    EXPECT_EQ(models.loadVisionModel(), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<VisionModelLoaded>(models.visionModelState()));
    EXPECT_EQ(models.visionFailureNote(), std::nullopt);
}

// The encoder itself is in place here, so the text names the reference instead. Without it the
// encoder cannot be checked, and the model counts as unusable rather than as a failed load to
// retry.
TEST_F(SearchModelHolderTest, MissingSanityReferenceLatchesUnusable)
{
    writeSearchModelFiles(m_folder.path());
    std::filesystem::remove(m_folder / kVisionSanityVectorFile);
    SearchModelHolder models = holder();
    EXPECT_EQ(models.loadVisionModel(), "the search model's sanity reference is missing from the application bundle");
    EXPECT_TRUE(std::get<VisionModelUnavailable>(models.visionModelState()).unusable);
}

// Walks the clock through the whole sequence: strike 1 at 1000 pauses until 1010, strike 2 at 1010
// pauses until 1040, and strike 3 at 1040 latches. The calls at 1005 and 1039 fall inside a pause
// and must not add a strike.
TEST_F(SearchModelHolderTest, FailedLoadsPauseTenThenThirtySecondsAndLatchOnTheThird)
{
    writeSearchModelFiles(m_folder.path());
    corruptEncoder();
    SearchModelHolder models = holder();
    ovelmere::platform::testing::startLogLines();
    EXPECT_EQ(models.loadVisionModel(), "the search model could not be loaded right now");
    EXPECT_NE(ovelmere::platform::testing::takeLogLines().find(
                  "[semantic model] SigLIP 2 vision load failed (strike 1 of 3, retrying after 10 s): "),
              std::string::npos);
    EXPECT_TRUE(std::holds_alternative<VisionModelNotLoaded>(models.visionModelState()));

    m_now += 5;
    std::filesystem::remove(encoderFile());  // a paused call does not look at the folder
    EXPECT_EQ(models.loadVisionModel(), "the search model is still recovering from a failed load");
    corruptEncoder();
    m_now += 5;
    EXPECT_EQ(models.loadVisionModel(), "the search model could not be loaded right now");
    m_now += 29;
    EXPECT_EQ(models.loadVisionModel(), "the search model is still recovering from a failed load");
    // Exactly 30 s after the second strike the pause is over, so the limit itself already allows a
    // new attempt.
    m_now += 1;
    EXPECT_EQ(models.loadVisionModel(), "the search model failed to load repeatedly");
    const VisionModelState state = models.visionModelState();
    ASSERT_TRUE(std::holds_alternative<VisionModelUnavailable>(state));
    // Unavailable but not unusable: this flag separates repeated load failures from missing files
    // or a failed sanity check.
    EXPECT_FALSE(std::get<VisionModelUnavailable>(state).unusable);

    writeSearchModelFiles(m_folder.path());
    // Neither good files nor a long wait lifts this latch, unlike the one for missing files.
    m_now += 1000;
    EXPECT_EQ(models.loadVisionModel(), "the search model failed to load repeatedly");
}

// Strikes count failures in a row. If the good load in the middle did not reset them, the next
// failure would be strike 2 with a 30 s pause, and the last call would answer that the model is
// still recovering.
TEST_F(SearchModelHolderTest, GoodLoadResetsTheStrikesAndReleaseUnloads)
{
    writeSearchModelFiles(m_folder.path());
    const auto good = m_folder / "good.onnx";
    std::filesystem::copy_file(encoderFile(), good);
    corruptEncoder();
    SearchModelHolder models = holder();
    EXPECT_EQ(models.loadVisionModel(), "the search model could not be loaded right now");
    // The corrupt file is still there, and copy_file throws on an existing target without this
    // option. The restored encoder is the one the references were made from, so it passes the
    // sanity check.
    std::filesystem::copy_file(good, encoderFile(), std::filesystem::copy_options::overwrite_existing);
    m_now += 10;
    EXPECT_EQ(models.loadVisionModel(), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<VisionModelLoaded>(models.visionModelState()));
    EXPECT_EQ(models.visionFailureNote(), std::nullopt);

    models.releaseVisionModel();
    EXPECT_TRUE(std::holds_alternative<VisionModelNotLoaded>(models.visionModelState()));
    corruptEncoder();
    EXPECT_EQ(models.loadVisionModel(), "the search model could not be loaded right now");
    m_now += 10;  // strike 1 again, so the pause is 10 s, not 30 s
    EXPECT_EQ(models.loadVisionModel(), "the search model could not be loaded right now");
}

// A file that loads well can still be the wrong model. Such a mismatch latches at once as
// unusable, with no strikes and no retry.
TEST_F(SearchModelHolderTest, EncoderThatDisagreesWithItsReferenceFailsTheSanityCheck)
{
    writeSearchModelFiles(m_folder.path());
    auto reference = readReferenceVector(m_folder / kVisionSanityVectorFile);
    ASSERT_TRUE(reference);
    // Turning every sign around keeps the length and reverses the direction, which makes the
    // cosine exactly -1.
    for (float& value : *reference)
        value = -value;
    writeBytes(m_folder / kVisionSanityVectorFile, embeddingData(*reference));
    SearchModelHolder models = holder();
    EXPECT_EQ(models.loadVisionModel(), "the search model failed its sanity check (cosine -1.000000 is below 0.995)");
    EXPECT_TRUE(std::get<VisionModelUnavailable>(models.visionModelState()).unusable);
}

TEST(SearchModelSanity, CosineThresholdIsInclusive)
{
    EXPECT_TRUE(sanityOutcomeForCosine(0.995).passed);
    EXPECT_TRUE(sanityOutcomeForCosine(1.0).passed);
    const SanityOutcome below = sanityOutcomeForCosine(0.994999);
    EXPECT_FALSE(below.passed);
    EXPECT_EQ(below.detail, "cosine 0.994999 is below 0.995");
    // A comparison with NaN is false, so a check that asked whether the cosine is below the limit
    // would let it pass. It must count as a failure.
    EXPECT_FALSE(sanityOutcomeForCosine(std::nan("")).passed);
}

// The files are checked for form alone: a vector is 768 floats of 4 bytes, so 3072 bytes, and a
// list holds 64 whole ids from 0 to 255999.
TEST(SearchModelSanity, ReferenceFilesMustHaveTheirExactShape)
{
    ovelmere::testing::TempDir folder;
    // One byte short and one byte too many; both must be refused rather than padded or cut.
    for (size_t size : {3071u, 3073u}) {
        writeBytes(folder / "v.f32", std::vector<uint8_t>(size, 0));
        EXPECT_FALSE(readReferenceVector(folder / "v.f32")) << size;
    }
    // A vector of zeros is accepted here, since reading judges the size and not the values.
    writeBytes(folder / "v.f32", std::vector<uint8_t>(3072, 0));
    EXPECT_TRUE(readReferenceVector(folder / "v.f32"));

    // Writes count - 1 ones and then `last`, so a case differs from a good list in its final entry
    // or in its length.
    auto idsWith = [](const std::string& last, int count) {
        std::string json = "{\"token_ids\": [";
        for (int i = 0; i < count - 1; ++i)
            json += "1,";
        return json + last + "]}";
    };
    struct Case {
        std::string json;
        bool readable;
    };
    // 7.0 is a whole number and is taken, while 12.5 and the quoted 3 are not. 255999 and 256000
    // lie on either side of the upper bound.
    const Case cases[] = {
        {idsWith("0", 64), true},       {idsWith("255999", 64), true}, {idsWith("7.0", 64), true},
        {idsWith("1", 63), false},      {idsWith("256000", 64), false}, {idsWith("-1", 64), false},
        {idsWith("12.5", 64), false},   {idsWith("\"3\"", 64), false}, {"[1, 2]", false},
        {"{\"ids\": []}", false},       {"{\"token_ids\": 5}", false}, {"not json", false},
    };
    for (const Case& c : cases) {
        // Shows the last 30 characters, because the lists differ at their end. Shorter texts are
        // shown whole; without the size test the subtraction would wrap around.
        SCOPED_TRACE(c.json.substr(c.json.size() > 30 ? c.json.size() - 30 : 0));
        std::ofstream(folder / "ids.json", std::ios::trunc) << c.json;
        EXPECT_EQ(readReferenceTokenIds(folder / "ids.json").has_value(), c.readable);
    }
}

// The 196608 input values are three planes of 256 × 256, and the 768 outputs are three times 16 ×
// 16 blocks. Setting one plane apart from the others shows that the planes are kept in order.
TEST_F(SearchModelHolderTest, ImageEncoderAnswersTheBlockMeansOfItsInput)
{
    writeSearchModelFiles(m_folder.path());
    SearchModelHolder models = holder();
    ASSERT_EQ(models.loadVisionModel(), std::nullopt);
    EncoderSession model = std::get<VisionModelLoaded>(models.visionModelState()).model;
    std::vector<float> planes(kModelInputValues, 0.25f);
    // Fills the first plane alone, so the first output must be -0.5 while the last one, from the
    // third plane, stays 0.25.
    for (size_t i = 0; i < 256 * 256; ++i)
        planes[i] = -0.5f;
    const auto vector = testing::unwrap(SearchModelHolder::embedImage(*model, planes));
    ASSERT_EQ(vector.size(), 768u);
    EXPECT_FLOAT_EQ(vector[0], -0.5f);
    EXPECT_FLOAT_EQ(vector[767], 0.25f);

    // One value short: the size is checked before the run, and the answer is a text instead of a
    // vector.
    planes.pop_back();
    const ImageEmbeddingResult short_ = SearchModelHolder::embedImage(*model, planes);
    EXPECT_EQ(std::get<std::string>(short_), "the input has 196607 values, not 196608");
}

// An encoder whose graph gives no "embedding" output says so, not that its run failed.
TEST_F(SearchModelHolderTest, EncoderWithoutAnEmbeddingOutputSaysSo)
{
    const std::filesystem::path file = m_folder / "other.onnx";
    // The graph's output is called "logits". The input below has the full size, so the size check
    // cannot be what fails.
    ovelmere::testing::writeChannelMixModel(file, "logits", 4, {{1, 0, 0}}, {0});
    auto session = platform::ModelStore(m_folder.path()).load("other").session;
    ASSERT_TRUE(session);
    const std::vector<float> planes(kModelInputValues, 0.25f);
    const ImageEmbeddingResult answer = SearchModelHolder::embedImage(*session, planes);
    ASSERT_TRUE(std::holds_alternative<std::string>(answer));
    EXPECT_EQ(std::get<std::string>(answer), "the model returned no embedding");
}

// The two ways into the text encoder report errors differently: the static predictText names the
// exact fault, while embedText answers with the general user message and leaves details to the
// log.
TEST_F(SearchModelHolderTest, TextEncoderEmbedsOnlyOnceLoadedAndOnlyValidIds)
{
    writeSearchModelFiles(m_folder.path());
    SearchModelHolder models = holder();
    ovelmere::platform::testing::startLogLines();
    EXPECT_EQ(std::get<std::string>(models.embedText(testing::sanityTokenIds())), SearchModelHolder::kUserMessage);
    EXPECT_NE(ovelmere::platform::testing::takeLogLines().find(
                  "[semantic model] SigLIP 2 text embed refused: the text model is not loaded"),
              std::string::npos);

    ASSERT_EQ(models.loadTextModel(), std::nullopt);
    const auto embedded = models.embedText(testing::sanityTokenIds());
    ASSERT_TRUE(std::holds_alternative<std::vector<float>>(embedded));
    // Sums the squares in double, so the result shows whether the vector has length 1 and not the
    // rounding of the sum.
    double norm = 0;
    for (float value : std::get<std::vector<float>>(embedded))
        norm += double(value) * value;
    EXPECT_NEAR(norm, 1.0, 1e-5);

    std::vector<int32_t> ids(65, 1);
    // predictText is static and takes a session, so the encoder is loaded directly here, beside
    // the one the holder keeps.
    EncoderSession session = platform::ModelStore(m_folder.path()).load(kTextEncoderResource).session;
    EXPECT_EQ(std::get<std::string>(SearchModelHolder::predictText(*session, ids)), "the input has 65 token ids, not 64");
    // Back to 64 ids, so the length check passes and the next answer can come from the range
    // check.
    ids.pop_back();
    // The highest id is 255999, so this is the first value outside.
    ids[3] = 256000;
    EXPECT_EQ(std::get<std::string>(SearchModelHolder::predictText(*session, ids)), "a token id is outside the vocabulary");
    EXPECT_EQ(std::get<std::string>(models.embedText(ids)), SearchModelHolder::kUserMessage);
}

// For the text model even loadTextModel answers with the user message; the reason, the missing
// files, goes to the log. As with the vision model, this latch opens once the files are there.
TEST_F(SearchModelHolderTest, TextModelWithoutFilesAnswersOnlyTheUserMessageUntilTheyArePlaced)
{
    SearchModelHolder models = holder();
    ovelmere::platform::testing::startLogLines();
    EXPECT_EQ(models.loadTextModel(), "Search isn’t available on this computer right now.");
    EXPECT_NE(ovelmere::platform::testing::takeLogLines().find(
                  "[semantic model] SigLIP 2 text latched unavailable: the text model is missing from the application bundle"),
              std::string::npos);
    writeSearchModelFiles(m_folder.path());
    EXPECT_EQ(models.loadTextModel(), std::nullopt);
}

}  // namespace
}  // namespace ovelmere::search
