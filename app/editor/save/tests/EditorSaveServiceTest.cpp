#include "app/editor/save/EditorSaveService.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/editor/save/EditorSaveImageResizer.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct SidecarFixture {
    testing::TempDir dir;
    platform::Preferences preferences{dir.path() / "preferences.json"};
    EditorSaveRecoveryJournal journal{preferences};
    EditorSaveRecoveryRecord record;

    SidecarFixture()
    {
        record.id = QUuid::createUuid();
        record.destinationPath = (dir.path() / "Beach.tif").string();
        EXPECT_TRUE(journal.upsertRecord(record));
    }
    EditorSaveSidecarRequest request(const fs::path& file) const
    {
        return {file.string(), fs::exists(file), writer::existingFileIdentity(file).identity};
    }
};

TEST(EditorSaveService, WritesTheEightKeysAndRecordsTheProofBeforeInstalling)
{
    SidecarFixture f;
    const fs::path sidecar = f.dir.path() / "Beach.tif.ovelmere.json";
    const auto built = EditorSaveService::makeSidecar({}, "/photos/in/Beach.NEF", f.record.destinationPath);
    EditorSaveService::writeSidecarNow(built, f.request(sidecar), f.record.id, f.journal);

    const std::string text = contents(sidecar);
    EXPECT_NE(text.find("\\/photos\\/in\\/Beach.NEF"), std::string::npos);  // slashes escaped
    const nlohmann::json parsed = nlohmann::json::parse(text);
    ASSERT_EQ(parsed.size(), 8u);
    EXPECT_EQ(parsed["sidecarVersion"], 1);
    EXPECT_EQ(parsed["outputColorProfile"], "sRGB IEC61966-2.1");
    EXPECT_EQ(parsed["renderedWithAlgorithmVersion"], "log-density-v4");
    EXPECT_EQ(parsed["sourceFileName"], "Beach.NEF");
    EXPECT_EQ(parsed["exportFileName"], "Beach.tif");
    EXPECT_EQ(parsed["sourcePath"], "/photos/in/Beach.NEF");
    EXPECT_TRUE(parsed["recipe"].is_object());
    EXPECT_EQ(parsed["exportedAt"].get<std::string>().size(), 20u);  // 2025-03-14T09:26:53Z

    const auto proof = f.journal.record(f.record.id)->sidecarContentProof;
    ASSERT_TRUE(proof);
    EXPECT_EQ(*proof, writer::contentProof(sidecar));
}

TEST(EditorSaveService, ARefusedProofInstallsNothing)
{
    SidecarFixture f;
    const fs::path sidecar = f.dir.path() / "Beach.tif.ovelmere.json";
    { std::ofstream(sidecar) << "old"; }
    const EditorSaveSidecarRequest request = f.request(sidecar);
    const auto built = EditorSaveService::makeSidecar({}, "/photos/Beach.NEF", f.record.destinationPath);
    EXPECT_THROW(EditorSaveService::writeSidecarNow(built, request, QUuid::createUuid(), f.journal),
                 EditorSaveService::RecoveryProofError);
    EXPECT_EQ(contents(sidecar), "old");
    for (const auto& entry : fs::directory_iterator(f.dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ovelmere-replace-")) << entry.path();
}

TEST(EditorSaveService, ASidecarEditedAfterTheNameWasChosenIsLeftAlone)
{
    SidecarFixture f;
    const fs::path sidecar = f.dir.path() / "Beach.tif.ovelmere.json";
    { std::ofstream(sidecar) << "old"; }
    const EditorSaveSidecarRequest request = f.request(sidecar);
    { std::ofstream(sidecar) << "edited by hand"; }
    const auto built = EditorSaveService::makeSidecar({}, "/photos/Beach.NEF", f.record.destinationPath);
    EXPECT_THROW(EditorSaveService::writeSidecarNow(built, request, f.record.id, f.journal), writer::InstallationError);
    EXPECT_EQ(contents(sidecar), "edited by hand");

    EXPECT_EQ(EditorSaveService::invalidateUnchangedSidecarNow(request).kind,
              EditorSaveService::SidecarInvalidationOutcome::Kind::leftUntouched);
    EXPECT_TRUE(fs::exists(sidecar));
    const EditorSaveSidecarRequest current = f.request(sidecar);
    fs::permissions(sidecar, fs::perms::owner_read, fs::perm_options::remove);  // status change only
    EXPECT_EQ(EditorSaveService::invalidateUnchangedSidecarNow(current).kind,
              EditorSaveService::SidecarInvalidationOutcome::Kind::removed);
    EXPECT_FALSE(fs::exists(sidecar));
    EXPECT_EQ(EditorSaveService::invalidateUnchangedSidecarNow(current).kind,
              EditorSaveService::SidecarInvalidationOutcome::Kind::leftUntouched);
}

TEST(EditorSaveImageResizer, NeverEnlargesAndKeepsTheAspect)
{
    const platform::RasterImage image = platform::RasterImage::make(400, 300, platform::PixelType::uint8);
    const auto same = EditorSaveImageResizer::resizedIfNeededNow(image, 401);
    ASSERT_TRUE(std::holds_alternative<platform::RasterImage>(same));
    EXPECT_EQ(std::get<platform::RasterImage>(same).width, 400);

    const auto smaller = EditorSaveImageResizer::resizedIfNeededNow(image, 100);
    ASSERT_TRUE(std::holds_alternative<platform::RasterImage>(smaller));
    const auto& resized = std::get<platform::RasterImage>(smaller);
    EXPECT_EQ(resized.width, 100);
    EXPECT_EQ(resized.height, 75);
    EXPECT_EQ(resized.pixelType, platform::PixelType::uint16);

    EXPECT_EQ(EditorSaveImageResizer::targetSize(3, 1000, 10), std::make_pair(1, 10));  // short edge at least 1
    EXPECT_EQ(EditorSaveImageResizer::targetSize(1000, 5, 100), std::make_pair(100, 1));  // 0.5 rounds away from zero
    EXPECT_EQ(std::get<EditorSaveImageResizer::ResizeError>(EditorSaveImageResizer::resizedIfNeededNow(image, 0)),
              EditorSaveImageResizer::ResizeError::unusableImage);
}

}  // namespace
}  // namespace ovelmere
