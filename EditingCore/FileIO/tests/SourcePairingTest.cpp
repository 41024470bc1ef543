/*
 * Checks how image files are listed, sorted and matched with the RAW file that shares their base
 * name. The listing tests put one-byte files in a temporary folder, run a collector on it and
 * compare the pairs as text, so order and pairing are checked together. The other tests take the
 * name comparison and the lookup of a single RAW sibling on their own, along with equality and
 * hashing of a pair.
 */
#include "EditingCore/FileIO/SourcePairing.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

namespace fs = std::filesystem;
using namespace NegativeImageLoader;
using testing::TempDir;

void touch(const fs::path& file)
{
    std::ofstream(file) << "x";
}

// Each source as "NAME" or "NAME+RAWNAME".
std::vector<std::string> describe(const std::vector<SourcePair>& pairs)
{
    std::vector<std::string> out;
    for (const SourcePair& pair : pairs)
        out.push_back(pair.sourceURL.filename().string() + (pair.rawURL ? "+" + pair.rawURL->filename().string() : ""));
    return out;
}

using Names = std::vector<std::string>;

TEST(SourcePairing, PairsJpegsWithTheirRawFilesInFileBrowserOrder)
{
    struct Case { const char* title; Names files; Names expected; };
    // Digit runs compare by value, so IMG_2 comes before IMG_10. A RAW file taken by a JPEG loses
    // its own entry, while IMG_8.CR2, passed over for the DNG, stays listed alone.
    const Case cases[] = {
        {"folder of a shoot", {"IMG_2.JPG", "IMG_2.NEF", "IMG_10.JPG", "scan.tif", ".hidden.jpg", "notes.txt"},
         {"IMG_2.JPG+IMG_2.NEF", "IMG_10.JPG", "scan.tif"}},
        {"only JPEGs pair", {"IMG_5.tif", "IMG_5.dng"}, {"IMG_5.dng", "IMG_5.tif"}},
        {"two JPEGs share one RAW", {"IMG_7.jpg", "IMG_7.JPEG", "IMG_7.CR2"}, {"IMG_7.JPEG+IMG_7.CR2", "IMG_7.jpg+IMG_7.CR2"}},
        {"two RAWs alone", {"IMG_8.CR2", "IMG_8.DNG"}, {"IMG_8.CR2", "IMG_8.DNG"}},
        {"the later RAW wins the JPEG", {"IMG_8.CR2", "IMG_8.DNG", "IMG_8.jpg"}, {"IMG_8.CR2", "IMG_8.jpg+IMG_8.DNG"}},
        {"empty folder", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh folder per case keeps the files of the previous case out of the listing.
        TempDir dir;
        for (const std::string& name : c.files)
            touch(dir / name);
        EXPECT_EQ(describe(collectImagePairs({dir.path()}).get()), c.expected);
    }
}

TEST(SourcePairing, TakesItemsAsGivenWithoutDroppingDuplicates)
{
    TempDir dir;
    touch(dir / "b.png");
    touch(dir / "a.heic");
    fs::create_directory(dir / "sub.jpg");  // a folder with a supported name is taken from a listing
    // The folder listing gives a.heic, b.png and sub.jpg, the explicit b.png adds the second
    // entry, and the two paths with no file behind them add nothing. The result is sorted, not in
    // argument order.
    EXPECT_EQ(describe(collectImagePairsNow({dir / "b.png", dir.path(), dir / "missing.jpg", dir / "readme.txt"})),
              (Names{"a.heic", "b.png", "b.png", "sub.jpg"}));
    EXPECT_TRUE(collectImagePairsNow({}).empty());
    EXPECT_TRUE(collectImagePairsNow({dir / "nothing-here"}).empty());
}

TEST(SourcePairing, OrdersNamesAsAFileBrowserDoes)
{
    struct Case { const char* a; const char* b; int order; };
    const Case cases[] = {
        {"IMG_2.JPG", "IMG_10.JPG", -1}, {"img_2.jpg", "IMG_2.JPG", 0}, {"scan9", "scan009", 0},
        {"a", "B", -1},                  {"frame 100", "frame 99", 1},  {"x1y2", "x1y10", -1},
        {"abc", "ab", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int order = compareFileNames(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since only its sign matters here.
        EXPECT_EQ((order > 0) - (order < 0), c.order);
    }
}

TEST(SourcePairing, FindsTheRawSiblingOfARenderedFile)
{
    TempDir dir;
    touch(dir / "photo.jpg");
    touch(dir / "photo.NEF");
    touch(dir / "other.jpg");
    touch(dir / "lower.png");
    touch(dir / "lower.arw");
    EXPECT_EQ(rawSibling(dir / "photo.jpg"), dir / "photo.NEF");
    EXPECT_EQ(rawSibling(dir / "lower.png"), dir / "lower.arw");
    EXPECT_EQ(rawSibling(dir / "photo.NEF"), std::nullopt);
    EXPECT_EQ(rawSibling(dir / "other.jpg"), std::nullopt);

    // The RAW path takes part in equality, and equal pairs must hash alike to work as keys in
    // unordered containers.
    const SourcePair a{"/x/a.jpg", fs::path("/x/a.nef")};
    const SourcePair b{"/x/a.jpg", std::nullopt};
    EXPECT_NE(a, b);
    EXPECT_EQ(std::hash<SourcePair>{}(a), std::hash<SourcePair>{}(SourcePair{"/x/a.jpg", fs::path("/x/a.nef")}));
}

}  // namespace
}  // namespace ovelmere::editing
