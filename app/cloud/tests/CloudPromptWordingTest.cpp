/*
 * Checks the exact texts shown around cloud downloads: the materialize prompt, the preview prompt
 * and outcome line, and the fragments of a skip summary. The functions build their text from
 * counts and flags alone, so the tests compare whole strings, including singular and plural forms.
 * Only the second test sets a default locale, because some of its numbers are grouped.
 */
#include "app/cloud/CloudPromptWording.h"

#include <QLocale>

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
    // The number to download picks the form of the prompt: above zero it asks, with Cancel and a
    // true last field; at zero it only informs, with OK. In that second form empty files take over
    // the title, and the lead is dropped, as the "ignored" row shows. Unchecked files read "3 more
    // files" after a count of other files and "1 file" when they stand alone.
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
    // Zero takes the plural form, and with true the word "more" is left out.
    EXPECT_EQ(uncheckedFilesSentence(0, true), "0 files couldn\u2019t be checked, so Ovelmere left them alone.");
    EXPECT_EQ(materializePrompt(1234, "", 0, 0).title, "Materialize 1234 files?") << "counts are never grouped";
}

TEST(CloudWording, PreviewOutcomeAndSkipFragmentsGroupOnlyWhereAsked)
{
    // A default-constructed QLocale holds the current default, which is put back at the end so
    // that later tests in the process are not affected.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The size of -1 is unknown; the count in the title is grouped, unlike the one in the
    // materialize prompt.
    EXPECT_EQ(cloudPreviewDownloadPrompt(1234, -1, false).title, "Download 1,234 previews?");
    EXPECT_EQ(cloudPreviewOutcomeLine(3, false, false),
              "3 catalog previews are stored online only and were skipped; their thumbnails will be built from the "
              "originals instead.");
    EXPECT_EQ(cloudPreviewOutcomeLine(1, true, true), "1 library preview is stored online only and were downloaded on request.");

    using Parts = std::vector<std::string>;
    // The counts are online-only, damaged and unchecked, in that order. A zero count gives no
    // fragment, so three zeros give an empty list.
    EXPECT_EQ(cloudSkipSummaryParts(0, 2, 0, true), Parts{"2 damaged skipped"});
    EXPECT_EQ(cloudSkipSummaryParts(0, 0, 0, true), Parts{});
    EXPECT_EQ(cloudSkipSummaryParts(1234, 1, 5, true),
              (Parts{"1,234 online-only skipped", "1 damaged skipped", "5 unchecked skipped"}));
    // The last argument turns on digit grouping: the same 1234 reads 1,234 with true.
    EXPECT_EQ(cloudSkipSummaryParts(1234, 0, 5, false), (Parts{"1234 online-only skipped", "5 unchecked skipped"}));
    QLocale::setDefault(previous);
}

}  // namespace
}  // namespace ovelmere
