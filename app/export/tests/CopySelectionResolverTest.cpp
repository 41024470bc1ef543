/*
 * Checks how a selection of photos is turned into the list of IDs to copy, and how the counts
 * around it are worded. A selection is resolved once, and the resolved form then answers several
 * copy scopes without classifying extensions again. The smaller tests cover splitting and pairing
 * of file names, the queue that holds notes about skipped photos until their run ends, and digit
 * grouping in command titles.
 */
#include "app/export/CopySelectionResolver.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "app/export/GroupedCountFormatter.h"

using namespace ovelmere;
using namespace ovelmere::CopySelectionResolver;

TEST(CopySelectionResolver, PartnersStacksAndJpegOnly)
{
    // 1 IMG_1.CR2 with its partner 2 IMG_1.JPG; 3 IMG_9.NEF alone; 4 a stack of 4, 5, 6; 7 elsewhere.
    Selection selection;
    selection.selectedIDs = {1, 3, 4};
    selection.stackRepresentatives = {4};
    selection.stackMembers = {{4, {4, 5, 6}}};
    selection.partnerIDs = {2, 7};
    selection.selectedRecords = {{1, "/r/IMG_1.CR2", "IMG_1.CR2"}, {3, "/r/IMG_9.NEF", "IMG_9.NEF"},
                                 {4, "/r/A.heic", "A.heic"}, {5, "/r/B.jpg", "B.jpg"}, {6, "/r/C.tif", "C.tif"}};
    // Photo 7 shares neither folder nor stem with a selected photo, so no RAW file claims it as
    // partner.
    selection.partnerRecords = {{2, "/r/IMG_1.JPG", "IMG_1.JPG"}, {7, "/elsewhere/Z.jpg", "Z.jpg"}};

    int classified = 0;
    // The classifier is passed in as a function, which lets the test count its calls.
    const Resolved resolved = resolve(selection, {.includePartners = true, .jpegOnly = true}, [&](const std::string& e) {
        ++classified;
        return isJpegOrHeifExtension(e);
    });
    EXPECT_EQ(classified, 5) << "once per distinct extension: cr2 nef heic jpg tif (JPG folds to jpg)";

    const CopyIDs top = copyIDs(resolved, StackScope::topPhotosOnly, false);
    EXPECT_EQ(top.ids, (std::vector<int64_t>{1, 2, 7, 3, 4}));  // a stray partner joins the first tuple
    const CopyIDs whole = copyIDs(resolved, StackScope::wholeStacks, false);
    EXPECT_EQ(whole.ids, (std::vector<int64_t>{1, 2, 7, 3, 4, 5, 6}));
    // This is the whole-stack list without 1, 3 and 6. Photo 1 is not counted as skipped, because
    // its partner 2 stands in for it.
    const CopyIDs jpegs = copyIDs(resolved, StackScope::wholeStacks, true);
    EXPECT_EQ(jpegs.ids, (std::vector<int64_t>{2, 7, 4, 5}));  // the RAW's JPEG partner, HEIF counts
    EXPECT_EQ(jpegs.skippedForJpegOnly, 2);                    // IMG_9.NEF and C.tif
    EXPECT_EQ(skippedNote(1, "1"), "1 photo without a JPEG skipped (JPEG only)");
    EXPECT_EQ(skippedNote(0, "0"), std::nullopt);
}

TEST(CopySelectionResolver, FileNamesAndKeys)
{
    struct Case {
        const char* name;
        const char* stem;
        std::optional<std::string> extension;
    };
    // Only the last dot splits a name, and only with text on both sides of it; the extension is
    // lower-cased while the stem keeps its case.
    const Case cases[] = {{"IMG_1.CR2", "IMG_1", "cr2"}, {".hidden", ".hidden", std::nullopt},
                          {"IMG.", "IMG.", std::nullopt}, {"a.b.JPG", "a.b", "jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitFileName(c.name).stem, c.stem);
        EXPECT_EQ(splitFileName(c.name).extension, c.extension);
    }
    // The zero byte between folder and stem cannot occur in a path, so two different pairs cannot
    // run together into one key.
    EXPECT_EQ(pairKey("/a/b/IMG_1.CR2", "IMG_1.CR2"), std::string("/a/b") + '\0' + "IMG_1");
    // Each pair is a photo and its stack. Photo 10 is listed in stacks 1 and 2 and counts for the
    // first, which leaves 12 alone in stack 2. 99 has no row and so gets no entry.
    EXPECT_EQ(stackMembersByID({{10, 1}, {11, 1}, {10, 2}, {12, 2}}, {10, 12, 99}),
              (std::map<int64_t, std::vector<int64_t>>{{10, {10, 11}}, {12, {12}}}));
}

TEST(CopySelectionResolver, SkipNotesAreTakenPerEngineAndDestination)
{
    SkipNoteQueue queue;
    queue.enqueue(SummaryEngine::copy, "/a", 1, true);
    queue.enqueue(SummaryEngine::zip, "/z.zip", 5, true);
    queue.enqueue(SummaryEngine::copy, "/b", 2, false);
    // A destination without a note takes nothing out, so all three notes are still waiting.
    EXPECT_EQ(queue.take(SummaryEngine::copy, "/never"), std::nullopt);
    EXPECT_EQ(queue.notes.size(), 3u);
    EXPECT_EQ(queue.take(SummaryEngine::copy, "/b"), 2);
    EXPECT_EQ(queue.notes.size(), 1u) << "earlier notes of the engine go too; the ZIP note stays";
    // Adding /y.zip with true displaces the waiting /z.zip note, whereas /b, added with false,
    // left /a in the queue.
    queue.enqueue(SummaryEngine::zip, "/y.zip", 3, true);
    EXPECT_EQ(queue.take(SummaryEngine::zip, "/z.zip"), std::nullopt);
    EXPECT_EQ(queue.take(SummaryEngine::zip, "/y.zip"), 3);
}

TEST(GroupedCountFormatter, GroupsDigitsInTitles)
{
    EXPECT_EQ(GroupedCountFormatter::string(1001), QStringLiteral("1,001"));
    EXPECT_EQ(GroupedCountFormatter::commandTitle(QStringLiteral("Copy with duplicates"), 1204, true),
              QStringLiteral("Copy with duplicates (1,204, JPEG only)"));
    EXPECT_EQ(GroupedCountFormatter::commandTitle(QStringLiteral("Copy to Zip…"), 3, false),
              QStringLiteral("Copy to Zip… (3)"));
    // A change of the user's locale is followed; the C locale groups too.
    const QLocale before;
    // The default locale belongs to the whole process, so it is put back at the end for the tests
    // that follow.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(GroupedCountFormatter::string(1204), QStringLiteral("1.204"));
    // Qt's C locale omits group separators by default, so the formatter cannot rely on the
    // locale's own setting here.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(GroupedCountFormatter::string(1204), QStringLiteral("1,204"));
    QLocale::setDefault(before);
}
