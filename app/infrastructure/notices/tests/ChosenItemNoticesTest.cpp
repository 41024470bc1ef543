/*
 * Checks the wording of the chosen-item notices and the layout of their sections. The words are
 * tested as single forms and inside whole sentences, since a form can be right alone and still
 * read wrong in its place.
 */
#include "app/infrastructure/notices/ChosenItemNotices.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

// Names are numbered from 0, so "/p/31" is the 32nd path and the last one a section lists.
std::vector<std::string> paths(int count)
{
    std::vector<std::string> list;
    for (int index = 0; index < count; ++index)
        list.push_back("/p/" + std::to_string(index));
    return list;
}

}  // namespace

TEST(ChosenItemNotices, WordsReadRightForOneAndManyAllAndSome)
{
    struct Case { int64_t count, total; const char* subject; const char* object; const char* them; const char* was; };
    // One row for each mix of one or many with all or some, which covers every subject the
    // constructor can choose.
    const Case cases[] = {
        {1, 1, "The chosen item", "the chosen item", "it", "was"},
        {1, 2, "One chosen item", "one chosen item", "it", "was"},
        {3, 3, "The chosen items", "the chosen items", "them", "were"},
        {2, 5, "Some chosen items", "some chosen items", "them", "were"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        const ChosenItemWords words(c.count, c.total);
        EXPECT_EQ(words.subject, c.subject);
        EXPECT_EQ(words.object, c.object);
        EXPECT_EQ(words.them, c.them);
        EXPECT_EQ(words.was, c.was);
    }
    // Builds a full sentence from the parts, which also covers `they` and `their`, the two forms
    // the table leaves out.
    const ChosenItemWords late(1, 2);
    EXPECT_EQ(late.subject + " did not answer in time, so " + late.they + " " + late.was
                  + " not imported. Choose " + late.them + " again with File > Import when " + late.their
                  + " drive answers.",
              "One chosen item did not answer in time, so it was not imported. Choose it again with File > Import "
              "when its drive answers.");
    EXPECT_EQ(couldNotImportJustNowSentence(ChosenItemWords(2, 2), "a scan is running"),
              "The chosen items could not be imported just now, because a scan is running. Choose them again with "
              "File > Import when that is done.");
}

TEST(ChosenItemNotices, SectionsListAtMost32PathsThenHowManyMore)
{
    // formattedCount follows the default locale, so it is fixed here to get "1,250" on any
    // machine. The setting applies to the whole process and stays after this test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::vector<std::string> sections;
    appendChosenItemsSection("Not taken by the unfinished import", paths(40), sections);
    appendChosenItemsSection("Did not answer in time", paths(2), sections);
    ASSERT_EQ(sections.size(), 2u);
    // The heading gives the full 40, not the 32 paths shown.
    EXPECT_TRUE(sections[0].starts_with("Not taken by the unfinished import (40)\n/p/0\n"));
    EXPECT_TRUE(sections[0].ends_with("\n/p/31\n8 more."));
    EXPECT_EQ(sections[1], "Did not answer in time (2)\n/p/0\n/p/1");
    EXPECT_EQ(formattedCount(1250), "1,250");
}
