#pragma once

// A real catalogue with photos, cached thumbnails and stored search-index embeddings, and the
// service's collaborators, for the tests of this folder.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "EditingCore/NegativeDetection/testing/SyntheticFilmImages.h"
#include "app/negatives/NegativeDetectionRun.h"
#include "app/negatives/NegativeEngine.h"
#include "app/negatives/NegativeProbeScoring.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/ovelmerecore/testing/CataloguedJpegs.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::negatives::testing {

enum class Look { colorNegative, blackAndWhiteNegative, positive };

// Runs the event loop until `done` holds or `seconds` pass; answers `done()`.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 20)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// What a trained probe would say, with weights that read dimension 0 as "negative".
inline std::vector<double> testProbeWeights()
{
    std::vector<double> weights(kProbeDimension, 0.0);
    weights[0] = 14.0;
    return weights;
}

inline editing::NegativeVerdict facelessDetect(const platform::RgbImageView& image,
                                               const editing::NegativeDetectionMetadata& metadata)
{
    const editing::NegativeVisionReader reader = [](const platform::RgbImageView&) {
        return std::optional<editing::NegativeVisionReading>(editing::NegativeVisionReading{});
    };
    return editing::NegativeDetector::detect(image, metadata, reader, false);
}

class NegativeCatalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "AppNegativesTests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    void SetUp() override
    {
        ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string())));
    }

    // Catalogues photos (the files themselves never exist: the pass reads thumbnails only).
    std::vector<int64_t> addPhotos(const std::vector<std::string>& paths)
    {
        return ovelmere::testing::catalogueJpegs(paths);
    }

    static void writeThumbnail(const std::string& path, Look look)
    {
        using namespace ovelmere::testing;
        const TestImage image = look == Look::colorNegative          ? colorNegativeScan(192, 128, 10)
                                : look == Look::blackAndWhiteNegative ? blackAndWhiteNegativeScan(192, 128, 10)
                                                                      : positiveScene(192, 128);
        QImage picture(image.width, image.height, QImage::Format_RGB888);
        for (int y = 0; y < image.height; ++y)
            std::memcpy(picture.scanLine(y), image.pixels.data() + size_t(y) * size_t(image.width) * 3,
                        size_t(image.width) * 3);
        const std::filesystem::path file = ThumbnailCacheBuilder::cacheURL(path);
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
    }

    // Stores a search-index embedding: dimension 0 for negatives, 1 for positives.
    static void storeEmbeddings(const std::vector<int64_t>& ids, bool negative)
    {
        std::vector<coreapi::ImageEmbeddingRecord> records;
        for (int64_t id : ids) {
            std::vector<float> vector(kProbeDimension, 0.0f);
            vector[negative ? 0 : 1] = 1.0f;
            vector[2] = 0.01f;
            coreapi::ImageEmbeddingRecord record;
            record.imageId = id;
            record.modelName = kSearchModelName;
            record.modelVersion = kSearchModelVersion;
            record.preprocessingVersion = kSearchPreprocessingVersion;
            record.embeddingDimension = static_cast<uint32_t>(kProbeDimension);
            record.vector.resize(vector.size() * 4);
            std::memcpy(record.vector.data(), vector.data(), record.vector.size());
            records.push_back(std::move(record));
        }
        auto storing = coreapi::upsertImageEmbeddings(std::move(records), {});
        const coreapi::ImageEmbeddingStoreResult stored = QCoro::waitFor(storing);
        ASSERT_EQ(stored.stored, ids.size()) << stored.error.value_or("");
    }

    // One photo per look, with its thumbnail and embedding.
    std::vector<int64_t> addJudgedPhotos(const std::vector<Look>& looks, const std::string& prefix = "/photos/p")
    {
        std::vector<std::string> paths;
        for (size_t i = 0; i < looks.size(); ++i)
            paths.push_back(prefix + std::to_string(i) + ".jpg");
        const std::vector<int64_t> ids = addPhotos(paths);
        EXPECT_EQ(ids.size(), looks.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            writeThumbnail(paths[i], looks[i]);
            storeEmbeddings({ids[i]}, looks[i] != Look::positive);
        }
        return ids;
    }

    static std::vector<std::string> keywordsOf(int64_t id)
    {
        std::vector<std::string> labels;
        for (const coreapi::KeywordRow& row : QCoro::waitFor(coreapi::keywordsForImage(id)))
            if (!row.hiddenAt)
                labels.push_back(row.label);
        std::sort(labels.begin(), labels.end());
        return labels;
    }

    std::optional<coreapi::OperationLogRun> lastRun(const std::string& kind = "negative_detection")
    {
        for (const coreapi::OperationLogRun& run : QCoro::waitFor(coreapi::listOperationLogs(500)))
            if (run.kind == kind)
                return run;
        return std::nullopt;
    }

    std::vector<coreapi::OperationLogEntryRecord> entries(int64_t runId)
    {
        return QCoro::waitFor(coreapi::operationLogEntries(runId, std::nullopt, 500, 0));
    }

    NegativeRunSettings testRunSettings() const
    {
        NegativeRunSettings settings;
        settings.detect = facelessDetect;
        settings.probeWeights = testProbeWeights();
        settings.pausePoll = std::chrono::milliseconds(20);
        return settings;
    }

    // Collects printed lines; any thread.
    struct Lines {
        std::mutex lock;
        std::vector<std::string> lines;
        void add(const std::string& line)
        {
            std::lock_guard guard(lock);
            lines.push_back(line);
        }
        std::vector<std::string> starting(const std::string& prefix)
        {
            std::lock_guard guard(lock);
            std::vector<std::string> found;
            for (const std::string& line : lines)
                if (line.rfind(prefix, 0) == 0)
                    found.push_back(line);
            return found;
        }
    };

    ovelmere::testing::IsolatedUserFolders m_folders;
    platform::Preferences m_preferences{m_folders.root() / "preferences.json"};
    OperationLogNotifier m_notifier;
    NewJobAdmission m_admission;
    CullingProgressTracker m_culling{m_notifier, {}};
    OperationLogRecorder m_recorder{m_notifier, m_admission, m_culling};
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

}  // namespace ovelmere::negatives::testing
