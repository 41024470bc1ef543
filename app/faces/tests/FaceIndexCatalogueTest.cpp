// The face index over a real catalogue: the face-api demo photos, their faces found by the
// face detector and written through the focus writeback, embedded by the shipped net.
#include <map>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/faces/tests/FaceTestSupport.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/ml/ModelStore.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/vision/FaceRectangleDetector.h"

namespace ovelmere::faces {
namespace {

// The gallery's Narrow breadth on this net's scale.
constexpr double kNarrow = 0.975;

// The id and faces stay empty until catalogue() fills them. Faces keep the detector's order, so a
// box's position here equals the faceIndex written to the catalogue.
struct CataloguedPhoto {
    std::string name;
    cv::Mat bgr;  // the thumbnail's pixels
    int64_t id = 0;
    std::vector<platform::VisionRect> faces{};
};

// Gives a test its own catalogue of seven photos. Positions 0 to 5 in m_photos are the demo
// samples and position 6 is the altered copy of position 1; the tests pick photos by these
// positions, so the order they are added in matters.
class FaceIndexCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because waiting on a core task below runs a Qt event loop, which needs an
        // application object.
        testing::ensureApplication();
        m_preferences = std::make_unique<platform::Preferences>(m_folders.root() / "preferences.json");
        auto opening = coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string());
        ASSERT_TRUE(QCoro::waitFor(opening));
        for (int sample = 1; sample <= 6; ++sample) {
            cv::Mat bgr = cv::imread(std::string(OVELMERE_TEST_FACE_API_DEMO) + "/sample" + std::to_string(sample) + ".jpg");
            // imread reports a missing or unreadable file by returning an empty image instead of
            // throwing, so this stops before the resize divides by its width.
            ASSERT_FALSE(bgr.empty());
            // The height follows the aspect ratio and is cut to a whole number: a 1600 by 1067
            // photo becomes 800 by 533. The literal 800.0 keeps the division in floating point.
            cv::resize(bgr, bgr, cv::Size(800, int(800.0 * bgr.rows / bgr.cols)), 0, 0, cv::INTER_AREA);
            m_photos.push_back({"sample" + std::to_string(sample) + ".jpg", bgr});
        }
        // A resized, re-encoded copy of the second photo.
        cv::Mat smaller;
        // Scaling from 800 to 560 pixels wide keeps the proportions, so a face should lie at
        // nearly the same fraction of the width and height in both photos. The box comparison in
        // the search test depends on that.
        cv::resize(m_photos[1].bgr, smaller, cv::Size(560, int(560.0 * m_photos[1].bgr.rows / m_photos[1].bgr.cols)), 0,
                   0, cv::INTER_AREA);
        std::vector<uchar> encoded;
        cv::imencode(".jpg", smaller, encoded, {cv::IMWRITE_JPEG_QUALITY, 70});
        // Going through JPEG at quality 70 changes the pixel values as well as the size, so the
        // copy's faces cannot give vectors identical to the original's by construction.
        m_photos.push_back({"sample2 copy.jpg", cv::imdecode(encoded, cv::IMREAD_COLOR)});
        // Runs last because it reads the whole photo list. An ASSERT that fails inside it returns
        // from that function alone, but googletest still skips the test body after a fatal failure
        // during SetUp.
        catalogue();
    }

    // Names a photo without writing a file there. The catalogue row and the cached thumbnail are
    // both derived from this path, so they must go on using the same function.
    std::string pathOf(const CataloguedPhoto& photo) const { return (m_folders.root() / "photos" / photo.name).string(); }

    // Ingests every photo in one call to get the ids, then saves a thumbnail and detects faces
    // photo by photo, and finally writes all focus results in one call.
    void catalogue()
    {
        std::vector<coreapi::ImageMetadata> metadata;
        for (const CataloguedPhoto& photo : m_photos) {
            coreapi::ImageMetadata entry;
            entry.filePath = pathOf(photo);
            entry.fileName = photo.name;
            entry.fileExtension = "jpg";
            // No photo file stands behind the entry, so its size and times are fixed values.
            entry.fileSize = 1000;
            entry.createdTimestamp = entry.modifiedTimestamp = 1700000000;
            metadata.push_back(entry);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(metadata));
        const coreapi::IngestMetadataResult ingested = QCoro::waitFor(ingesting);
        // Ids are matched to photos by position below, so a shorter list must stop here.
        ASSERT_EQ(ingested.imageIds.size(), m_photos.size());
        const platform::ModelStore models(OVELMERE_TEST_MODELS_DIR);
        platform::FaceRectangleDetector detector(models);
        std::vector<coreapi::FocusAnalysisResult> results;
        for (size_t index = 0; index < m_photos.size(); ++index) {
            CataloguedPhoto& photo = m_photos[index];
            photo.id = ingested.imageIds[index];
            cv::Mat rgb;
            // OpenCV holds pixels as BGR, while the QImage format and the detector input below are
            // given RGB.
            cv::cvtColor(photo.bgr, rgb, cv::COLOR_BGR2RGB);
            // QImage borrows the buffer of rgb without copying it, so rgb has to outlive the
            // image. The row length is passed because QImage would otherwise assume rows padded to
            // four bytes.
            QImage thumbnail(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888);
            const auto cached = ThumbnailCacheBuilder::cacheURL(pathOf(photo));
            std::filesystem::create_directories(cached.parent_path());
            // PNG is lossless, so the cached thumbnail holds the same pixels the detector is given
            // next and the boxes fit it exactly.
            ASSERT_TRUE(thumbnail.save(QString::fromStdString(cached.string()), "PNG"));
            const auto found = detector.detect({rgb.data, rgb.cols, rgb.rows, rgb.step, 3});
            ASSERT_TRUE(found) << detector.lastError();
            coreapi::FocusAnalysisResult result;
            result.id = photo.id;
            result.focusScore = 100;
            result.focusBasis = "face";
            // facesOf() asks for records by this same constant, so the two must stay in step.
            result.algorithmVersion = kFaceDetectionAlgorithmVersion;
            result.analysisRunId = "FIXTURE";
            result.status = "complete";
            result.faceCount = uint32_t(found->size());
            for (size_t face = 0; face < found->size(); ++face) {
                const platform::VisionRect& box = (*found)[face].boundingBox;
                photo.faces.push_back(box);
                // The face's position in the detector's result becomes its index, so three faces
                // are stored as 0, 1 and 2.
                result.faceObservations.push_back({.faceIndex = uint32_t(face),
                                                   .boundingBoxX = box.x,
                                                   .boundingBoxY = box.y,
                                                   .boundingBoxWidth = box.width,
                                                   .boundingBoxHeight = box.height,
                                                   .detectionConfidence = (*found)[face].confidence});
                ++m_faceTotal;
            }
            results.push_back(result);
        }
        auto writing = coreapi::updateFocusAnalysisResults(std::move(results));
        // The update count is in photos, seven here, not in faces.
        EXPECT_EQ(QCoro::waitFor(writing).updated, m_photos.size());
    }

    // Sets just the preferences, the model state and the two output hooks. The core hooks are left
    // alone, so the build works on the catalogue opened in SetUp. Only the address of the state is
    // passed, so it must outlive the builder; the tests declare it first.
    std::unique_ptr<FaceRecognitionIndexBuilder> makeBuilder(FaceModelLoadState& state)
    {
        FaceIndexBuilderServices services{.preferences = *m_preferences};
        services.passEnvironment.modelState = &state;
        services.log = [this](const std::string& line, bool) { m_log.push_back(line); };
        services.standardOutput = [](const std::string&) {};
        return std::make_unique<FaceRecognitionIndexBuilder>(std::move(services));
    }

    // Turns the callback of start() into a return value. If no completion arrives within 300
    // seconds the expectation fails and a default summary is returned, so the caller's checks go
    // on without reading an empty optional.
    FaceRecognitionIndexSummary build(FaceRecognitionIndexBuilder& builder)
    {
        std::optional<FaceRecognitionIndexSummary> summary;
        builder.start([&](const FaceRecognitionIndexSummary& value) { summary = value; });
        EXPECT_TRUE(testing::waitUntil([&] { return summary.has_value(); }, std::chrono::seconds(300)));
        return summary.value_or(FaceRecognitionIndexSummary{});
    }

    std::vector<coreapi::FaceObservationRecord> facesOf(int64_t id)
    {
        auto reading = coreapi::faceObservationsForImageIds({id}, kFaceDetectionAlgorithmVersion);
        return QCoro::waitFor(reading);
    }

    // Used as the search scope. It covers all seven photos, so a wrong match in an unrelated photo
    // can show up.
    std::vector<int64_t> allIDs() const
    {
        std::vector<int64_t> ids;
        for (const CataloguedPhoto& photo : m_photos)
            ids.push_back(photo.id);
        return ids;
    }

    // Declared first and so destroyed last, after the preferences whose file lies inside it.
    ovelmere::testing::IsolatedUserFolders m_folders;
    std::unique_ptr<platform::Preferences> m_preferences;
    std::vector<CataloguedPhoto> m_photos;
    // Counts the copy's faces too: 22 in the six samples plus 3 in the copy makes 25 when the
    // expected detections hold.
    int64_t m_faceTotal = 0;
    std::vector<std::string> m_log;
};

TEST_F(FaceIndexCatalogueTest, ABuildStoresOneUnitVectorPerFaceAndASearchFindsTheSameFaceInACopy)
{
    std::vector<size_t> counts;
    for (size_t index = 0; index < 6; ++index)
        counts.push_back(m_photos[index].faces.size());
    EXPECT_EQ(counts, (std::vector<size_t>{3, 3, 3, 4, 5, 4})) << "faces the detector found in the demo photos";
    // Without any faces the count comparisons below would hold as zero against zero.
    ASSERT_GT(m_faceTotal, 0);

    FaceModelLoadState state({.modelsFolder = OVELMERE_TEST_MODELS_DIR});
    auto builder = makeBuilder(state);
    const FaceRecognitionIndexSummary first = build(*builder);
    EXPECT_EQ(first.storeStatus, "stored") << first.storeMessage;
    EXPECT_EQ(first.candidateCount, m_faceTotal);
    EXPECT_EQ(first.embeddedCount, m_faceTotal);
    EXPECT_EQ(first.failureTotal(), 0);
    EXPECT_TRUE(first.isVerifiedComplete());
    const std::string version = faceEmbeddingModelMetadata().modelVersion;
    // Asks the core directly, so the stored rows are checked apart from the summary's own figures.
    auto counting = coreapi::faceEmbeddingCount(version, "expanded_square_v1");
    EXPECT_EQ(QCoro::waitFor(counting), uint64_t(m_faceTotal));
    EXPECT_EQ(summaryAlertText(first).title, "Face recognition index build complete");
    EXPECT_FALSE(m_preferences->boolValue(kFaceIndexPassPending));

    const FaceRecognitionIndexSummary second = build(*builder);
    EXPECT_EQ(second.storeStatus, "up_to_date");
    EXPECT_EQ(second.storeMessage, "Face recognition index is already up to date.");
    EXPECT_EQ(second.totalStoredCount, uint64_t(m_faceTotal));

    // Each face of the second photo, searched at Narrow, finds its own face in the copy and no
    // face of another photo.
    const int64_t original = m_photos[1].id;
    const int64_t copy = m_photos[6].id;
    const auto copyFaces = facesOf(copy);
    // The copy must show as many faces as the original before a match can be asked of every seed.
    ASSERT_EQ(copyFaces.size(), m_photos[1].faces.size());
    for (const coreapi::FaceObservationRecord& seed : facesOf(original)) {
        SCOPED_TRACE("face " + std::to_string(seed.faceIndex));
        auto searching = coreapi::faceEmbeddingSearchChecked({seed.id}, allIDs(), version, "expanded_square_v1", 0, kNarrow);
        const coreapi::FaceEmbeddingSearchResult found = QCoro::waitFor(searching);
        ASSERT_TRUE(found.ok) << found.errorMessage.value_or("");
        // The loop checks the matches it is given and would pass on an empty list; this flag makes
        // the missing match a failure.
        bool copyMatched = false;
        for (const coreapi::FaceSearchMatchRecord& match : found.matches) {
            EXPECT_TRUE(match.imageId == original || match.imageId == copy)
                << "photo " << match.imageId << " face " << match.faceIndex << " cosine " << match.cosine;
            if (match.imageId != copy)
                continue;
            // The same face: the copy's box lies where the seed's box lies.
            const auto& face = *std::find_if(copyFaces.begin(), copyFaces.end(),
                                             [&](const auto& f) { return f.id == match.faceObservationId; });
            // Boxes are compared as fractions of the photo: 0.03 allows 24 pixels at a width of
            // 800.
            EXPECT_NEAR(face.boundingBoxX, seed.boundingBoxX, 0.03);
            EXPECT_NEAR(face.boundingBoxY, seed.boundingBoxY, 0.03);
            copyMatched = true;
        }
        EXPECT_TRUE(copyMatched);
    }
}

// An empty model folder makes every face fail for the same cause. Such a face counts both as
// model-unavailable and as failed, so both figures equal the total.
TEST_F(FaceIndexCatalogueTest, WithoutTheModelFileEveryFaceIsOwedForTheModel)
{
    ovelmere::testing::TempDir empty;
    std::vector<std::string> embedderLog;
    // The log callback refers to embedderLog, which is therefore declared before the state that
    // keeps the callback.
    FaceModelLoadState state({.modelsFolder = empty.path(),
                              .log = [&](const std::string& line) { embedderLog.push_back(line); }});
    auto builder = makeBuilder(state);
    const FaceRecognitionIndexSummary summary = build(*builder);
    EXPECT_EQ(summary.modelUnavailableFaceCount, m_faceTotal);
    EXPECT_EQ(summary.embeddingFailedCount, m_faceTotal);
    EXPECT_EQ(summary.embeddedCount, 0);
    EXPECT_TRUE(m_preferences->boolValue(kFaceIndexModelRetryOwed));
    EXPECT_TRUE(m_preferences->boolValue(kFaceIndexPassPending) == false) << "a sound run; the model retry is owed instead";
    EXPECT_EQ(embedderLog.size(), 1U) << "the missing-model line is logged once";
    EXPECT_EQ(summaryAlertText(summary).title, "Face recognition index build could not finish");
}

}  // namespace
}  // namespace ovelmere::faces
