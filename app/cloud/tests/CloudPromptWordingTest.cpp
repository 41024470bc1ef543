#include "app/cloud/CloudPromptWording.h"

#include <gtest/gtest.h>

namespace ovelmere {
namespace {

TEST(MaterializePrompt, TitlesMessagesAndButtonsForEachCase)
{
    struct Case {
        int64_t download, empty, unchecked;
        const char* lead;
        CloudPromptText prompt;
    };
    const Case cases[] = {
        {2, 1, 3, "About 5 MB will be downloaded from the cloud to this computer. ",
         {"Materialize 2 files?",
          "About 5 MB will be downloaded from the cloud to this computer. 1 other file is empty (0 bytes on disk) and "
          "can\u2019t be downloaded \u2014 it\u2019ll be skipped and listed in View \u25B8 Logging. Files already on "
          "this computer are skipped. 3 more files couldn\u2019t be checked, so Ovelmere left them alone.",
          {"Cancel", "Materialize"}, true}},
        {1, 2, 0, "",
         {"Materialize 1 file?",
          "2 other files are empty (0 bytes on disk) and can\u2019t be downloaded \u2014 they\u2019ll be skipped and "
          "listed in View \u25B8 Logging. Files already on this computer are skipped.",
          {"Cancel", "Materialize"}, true}},
        {0, 0, 0, "ignored", {"Nothing to materialize", "These files are already on this computer.", {"OK"}, false}},
        {0, 0, 1, "",
         {"Nothing to materialize", "1 file couldn\u2019t be checked, so Ovelmere left it alone.", {"OK"}, false}},
        {0, 1, 0, "",
         {"This file is empty and can\u2019t be downloaded",
          "They are 0 bytes on disk, so there is nothing stored in the cloud to fetch. Nothing was downloaded. They "
          "are listed in View \u25B8 Logging with their full paths.",
          {"OK"}, false}},
        {0, 2, 2, "",
         {"These 2 files are empty and can\u2019t be downloaded",
          "They are 0 bytes on disk, so there is nothing stored in the cloud to fetch. Nothing was downloaded. They "
          "are listed in View \u25B8 Logging with their full paths. 2 more files couldn\u2019t be checked, so "
          "Ovelmere left them alone.",
          {"OK"}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt.title);
        EXPECT_EQ(materializePrompt(c.download, c.lead, c.empty, c.unchecked), c.prompt);
    }
    EXPECT_EQ(uncheckedFilesSentence(0, true), "0 files couldn\u2019t be checked, so Ovelmere left them alone.");
    EXPECT_EQ(materializePrompt(1234, "", 0, 0).title, "Materialize 1234 files?") << "counts are never grouped";
}

}  // namespace
}  // namespace ovelmere
