#include "app/editor/stores/EditorMaskBakeStore.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

namespace fs = std::filesystem;
using editing::MaskComponent;
using editing::MaskKind;

QImage testMask(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar((x * 255) / std::max(1, width - 1));
    return image;
}

std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored))
        found.push_back(entry.path().filename());
    return found;
}

using Clock = std::chrono::system_clock;

void touch(const fs::path& file, Clock::time_point when)
{
    std::ofstream(file) << "x";
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

const std::string kKey(64, 'a');

// Images are encoded with Qt's image plugins, which the application always has loaded.
class EditorMaskBakeStoreFiles : public ::testing::Test {
protected:
    void SetUp() override { ovelmere::testing::ensureApplication(); }
};

TEST_F(EditorMaskBakeStoreFiles, KeysThatNameNoFileLoadNothingAndSaveNothing)
{
    testing::TempDir dir;
    EditorMaskBakeStore store(dir.path() / "EditorMaskBakes");
    for (const std::string key : {"", "abc-def", "../aa", "aag"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(store.save(key, testMask(4, 4)).get());
        EXPECT_FALSE(store.load(key).get().has_value());
        store.remove(key);
    }
    store.drain().get();
    EXPECT_FALSE(fs::exists(dir.path() / "EditorMaskBakes"));
}

TEST_F(EditorMaskBakeStoreFiles, SaveReplacesTheBakeAndLeavesNoPartialFile)
{
    testing::TempDir dir;
    EditorMaskBakeStore store(dir.path() / "EditorMaskBakes");
    ASSERT_TRUE(store.save(kKey, testMask(8, 3)).get());
    const QImage second = testMask(5, 7);
    ASSERT_TRUE(store.save(kKey, second).get());

    EXPECT_EQ(entries(store.folder()), std::vector<fs::path>{kKey + ".png"});
    const std::optional<QImage> loaded = store.load(kKey).get();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->convertToFormat(QImage::Format_Grayscale8), second);

    store.remove(kKey);
    EXPECT_FALSE(store.load(kKey).get().has_value());
    EXPECT_TRUE(entries(store.folder()).empty());
}

TEST_F(EditorMaskBakeStoreFiles, AnUndecodableBakeLoadsAsNothing)
{
    testing::TempDir dir;
    EditorMaskBakeStore store(dir.path());
    std::ofstream(dir.path() / (kKey + ".png")) << "not a png";
    EXPECT_FALSE(store.load(kKey).get().has_value());
}

TEST(EditorMaskBakeStore, TheLaunchSweepRemovesOnlyStalePartialFiles)
{
    testing::TempDir dir;
    const fs::path folder = dir.path() / "EditorMaskBakes";
    fs::create_directories(folder);
    const Clock::time_point now = Clock::now();
    const std::string fresh = "0F4D7C62-1A2B-4C3D-8E9F-00112233AA01.png.partial";
    const std::string stale = "0F4D7C62-1A2B-4C3D-8E9F-00112233AA02.png.partial";
    touch(folder / fresh, now - std::chrono::seconds(30));
    touch(folder / stale, now - std::chrono::seconds(61));
    touch(folder / "not-a-uuid.png.partial", now - std::chrono::hours(2));
    touch(folder / (kKey + ".png"), now - std::chrono::hours(2));

    EditorMaskBakeStore store(folder);
    store.sweepAtLaunch([now] { return now; });
    store.drain().get();

    EXPECT_TRUE(fs::exists(folder / fresh));
    EXPECT_FALSE(fs::exists(folder / stale));
    EXPECT_TRUE(fs::exists(folder / "not-a-uuid.png.partial"));
    EXPECT_TRUE(fs::exists(folder / (kKey + ".png")));
}

TEST(EditorMaskBakeStore, OneLaunchRemovesAtMostFiveHundredPartialFiles)
{
    testing::TempDir dir;
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < 700; ++i)
        touch(dir.path() / (editing::Uuid::random().toString() + ".png.partial"), now - std::chrono::minutes(5));

    EditorMaskBakeStore store(dir.path());
    store.sweepAtLaunch([now] { return now; });
    store.drain().get();
    EXPECT_EQ(entries(dir.path()).size(), 200u);

    store.sweepAtLaunch([now] { return now; });
    store.drain().get();
    EXPECT_TRUE(entries(dir.path()).empty()) << "the next launch removes the rest";
}

TEST(EditorMaskBakeStore, TheKeyHashesShapesAndSignatureButNoIdentifier)
{
    MaskComponent gradient(MaskKind::linearGradient);
    MaskComponent brush(MaskKind::brush);
    brush.mode = editing::MaskCombineMode::subtract;
    brush.brushStrokes.emplace_back(std::vector<editing::MaskBrushPoint>{{0.25, 0.5}, {0.75, 0.5}}, 0.05, 0.5, 1.0, false);
    const std::vector<MaskComponent> components{gradient, brush};

    // Pinned: a change of the JSON text, its number format or the digest unfreezes every
    // stored layer, so it must show up here first.
    const std::optional<std::string> key = EditorMaskBakeStore::bakeKey(components, "photo.jpg|1|2|3x4");
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, "e63435994e619316b9225109e1880aea705c1bb78630e0bd0d381361d59aacd4");

    std::vector<MaskComponent> renamed = components;
    for (MaskComponent& component : renamed) {
        component.id = editing::Uuid::random();
        for (editing::MaskBrushStroke& stroke : component.brushStrokes)
            stroke.id = editing::Uuid::random();
    }
    EXPECT_EQ(EditorMaskBakeStore::bakeKey(renamed, "photo.jpg|1|2|3x4"), key);
    EXPECT_NE(EditorMaskBakeStore::bakeKey(components, "photo.jpg|1|2|3x5"), key);
    std::vector<MaskComponent> moved = components;
    moved[0].endY = 0.81;
    EXPECT_NE(EditorMaskBakeStore::bakeKey(moved, "photo.jpg|1|2|3x4"), key);

    EXPECT_FALSE(EditorMaskBakeStore::bakeKey({}, "photo.jpg").has_value());
    moved[0].feather = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(EditorMaskBakeStore::bakeKey(moved, "photo.jpg").has_value());
}

TEST(CanonicalJsonText, SortsKeysAndWritesShortestNumbers)
{
    const editing::Json value = editing::Json::parse(R"({"b":1.0,"a":[0.1,-0.0,1e21,3],"c":{"z":"q\"\n","y":true,"x":null}})");
    EXPECT_EQ(canonicalJsonText(value), R"({"a":[0.1,-0,1e+21,3],"b":1,"c":{"x":null,"y":true,"z":"q\"\n"}})");
}

TEST(EditorMaskBakeStore, ComponentIDReadsTheFirstSixteenBytesOfTheKey)
{
    EXPECT_EQ(EditorMaskBakeStore::componentID("abc").toString(), "AB000000-0000-0000-0000-000000000000");
    EXPECT_EQ(EditorMaskBakeStore::componentID("0123456789abcdef0123456789ABCDEFffff").toString(),
              "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_EQ(EditorMaskBakeStore::componentID("a-b").toString(), "AB000000-0000-0000-0000-000000000000");
}

TEST(EditorMaskBakeStore, FrozenSummaryNamesTheFirstThreeKinds)
{
    const auto components = [](std::vector<MaskKind> kinds) {
        std::vector<MaskComponent> list;
        for (MaskKind kind : kinds)
            list.emplace_back(kind);
        return list;
    };
    EXPECT_EQ(EditorMaskBakeStore::frozenSummary({}), "Nothing");
    EXPECT_EQ(EditorMaskBakeStore::frozenSummary(components({MaskKind::sky})), "1 component · Sky");
    EXPECT_EQ(EditorMaskBakeStore::frozenSummary(components({MaskKind::sky, MaskKind::water, MaskKind::brush})),
              "3 components · Sky → Water → Brush");
    EXPECT_EQ(EditorMaskBakeStore::frozenSummary(
                  components({MaskKind::sky, MaskKind::water, MaskKind::brush, MaskKind::land, MaskKind::brush})),
              "5 components · Sky → Water → Brush…");
}

}  // namespace
}  // namespace ovelmere
