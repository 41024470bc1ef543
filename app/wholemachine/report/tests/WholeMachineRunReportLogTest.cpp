/*
 * Checks how a finished report is cut into log events of at most 60 lines, each headed by a title
 * and its part number. Report parts come first, then the parts of the technical details, and an
 * empty text adds no event.
 */
#include "app/wholemachine/report/WholeMachineRunReportLog.h"

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

// There is no line break after the last line, so the text has exactly count lines and 60 stays
// within one part.
std::string numberedLines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? "\n" : "") + std::string("line ") + std::to_string(i);
    return text;
}

}  // namespace

TEST(WholeMachineRunReportLog, CutsTheReportIntoPartsOfSixtyLines)
{
    EXPECT_TRUE(wholeMachineReportParts("").empty());
    EXPECT_EQ(wholeMachineReportParts(numberedLines(60)).size(), 1u);
    const auto parts = wholeMachineReportParts(numberedLines(61));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].size(), 60u);
    EXPECT_EQ(parts[1], std::vector<std::string>{"line 61"});

    const auto events = wholeMachineRunReportEvents(numberedLines(61), "", true);
    ASSERT_EQ(events.size(), 2u);  // no technical event for an empty technical text
    EXPECT_EQ(events[0].reasonCode, "whole_machine_report");
    EXPECT_EQ(events[0].severity, OperationLogSeverity::info);
    EXPECT_FALSE(events[0].filePath);
    EXPECT_EQ(events[0].message.substr(0, events[0].message.find('\n')), "Ovelmere: Scan Everything Results, part 1 of 2");
    EXPECT_EQ(events[1].message, "Ovelmere: Scan Everything Results, part 2 of 2\nline 61");

    // The last argument picks the title: false names what was found, true the results.
    const auto look = wholeMachineRunReportEvents("a\nb", "t", false);
    ASSERT_EQ(look.size(), 2u);
    EXPECT_EQ(look[0].message, "Ovelmere: What Scan Everything Found, part 1 of 1\na\nb");
    EXPECT_EQ(look[1].reasonCode, "whole_machine_technical");
    EXPECT_EQ(look[1].message, "Ovelmere: What Scan Everything Found, technical details, part 1 of 1\nt");
}

TEST(WholeMachineRunReportLog, AnEmptyTextHasNoPartAndEveryPartReadsFileFacts)
{
    // An empty report logs no empty "part 1 of 1"; its technical details still go in.
    const auto onlyTechnical = wholeMachineRunReportEvents("", "t1\nt2", true);
    ASSERT_EQ(onlyTechnical.size(), 1u);
    EXPECT_EQ(onlyTechnical[0].message, "Ovelmere: Scan Everything Results, technical details, part 1 of 1\nt1\nt2");
    EXPECT_TRUE(wholeMachineRunReportEvents("", "", true).empty());

    // 130 report lines make parts of 60, 60 and 10, and the 2 technical lines one more, so four
    // events are checked.
    for (const OperationLogEvent& event : wholeMachineRunReportEvents(numberedLines(130), numberedLines(2), true))
        EXPECT_TRUE(event.readsFileFacts) << event.message.substr(0, event.message.find('\n'));
}
