/*
 * Checks how a file name is split into a stem and a lower-cased extension, and how an extension is
 * matched to an image kind. One test runs a table of names through parseFilename; the other calls
 * the classifying and lowering functions and the extension lists directly. The tests share no
 * state.
 */
#include "catalogue/FileName.h"

#include <gtest/gtest.h>

namespace ovelmere::core {
namespace {

TEST(ParseFilename, SplitsAtTheLastDot)
{
    struct Case {
        const char* name;
        const char* stem;
        const char* extension;
        ImageKind kind;
    };
    // The stem keeps its case and its earlier dots while the extension is lowered: Été.ÉXT gives
    // Été and éxt.
    const Case cases[] = {
        {"IMG_0001.JPG", "IMG_0001", "jpg", ImageKind::jpeg},
        {"archive.tar.gz", "archive.tar", "gz", ImageKind::other},
        {".profile", ".profile", "metype", ImageKind::other},
        {"notes.", "notes.", "metype", ImageKind::other},
        {"README", "README", "metype", ImageKind::other},
        {"", "metype", "metype", ImageKind::other},
        {"photo.DNG", "photo", "dng", ImageKind::dng},
        {"DSC_1.Nef", "DSC_1", "nef", ImageKind::raw},
        {"x.HIF", "x", "hif", ImageKind::heif},
        {"Été.ÉXT", "Été", "éxt", ImageKind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedFilename parsed = parseFilename(c.name);
        EXPECT_EQ(parsed.stem, c.stem);
        EXPECT_EQ(parsed.extensionLower, c.extension);
        EXPECT_EQ(parsed.kind, c.kind);
    }
}

TEST(ClassifyExtension, ComparesTheWholeLowerCasedText)
{
    EXPECT_EQ(classifyExtension("HEIF"), ImageKind::heif);
    EXPECT_EQ(classifyExtension("TIF"), ImageKind::tiff);
    EXPECT_EQ(classifyExtension("T\u0130F"), ImageKind::other) << "a dotted capital I lowers to i and a combining dot";
    EXPECT_EQ(lowerCaseUtf8("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2") << "a final sigma";
    // The literal is split after \xFF because A, B and C are hex digits and would otherwise be
    // read as part of the escape.
    EXPECT_EQ(lowerCaseUtf8("\xFF" "ABC"), "\xFF" "abc") << "bytes that are not UTF-8 stay";
    EXPECT_EQ(classifyExtension(".jpg"), ImageKind::other);
    EXPECT_EQ(classifyExtension(""), ImageKind::other);
    EXPECT_EQ(classifyExtension("png"), ImageKind::png);
    EXPECT_EQ(classifyExtension("psd"), ImageKind::psd);
    EXPECT_EQ(jpegExtensions(), (std::vector<std::string>{"jpg", "jpeg"}));
    // Vectors compare element by element, so a changed order fails too.
    EXPECT_EQ(rawExtensions(), (std::vector<std::string>{"nef", "cr2", "cr3", "arw", "raf", "rw2", "orf"}));
    EXPECT_EQ(imageKindName(ImageKind::tiff), "tiff");
}

}  // namespace
}  // namespace ovelmere::core
