/*
 * Checks UTF-8 validation, path escaping and the search for parent components with tables of
 * cases. Each malformed case breaks a different rule of UTF-8, and the well-formed ones include
 * text that escaping must still change.
 */
#include "platform/files/PathText.h"

#include <gtest/gtest.h>

using namespace ovelmere::platform;

TEST(PathText, EscapesWhatIsNotUtf8AndKeepsTheRest)
{
    struct Case { std::string bytes; bool utf8; const char* shown; };
    const Case cases[] = {
        {"/photos/a.jpg", true, "/photos/a.jpg"},
        {"/photos/caf\xC3\xA9.jpg", true, "/photos/caf\xC3\xA9.jpg"},
        {"/photos/bad\xFF.jpg", false, "/photos/bad\\xFF.jpg"},
        {"/photos/\xC3", false, "/photos/\\xC3"},                       // cut short
        {"/photos/\xC0\xAF.jpg", false, "/photos/\\xC0\\xAF.jpg"},       // overlong "/"
        {"/photos/\xED\xA0\x80.jpg", false, "/photos/\\xED\\xA0\\x80.jpg"},  // a surrogate
        {"/photos/\xF4\x90\x80\x80", false, "/photos/\\xF4\\x90\\x80\\x80"}, // past U+10FFFF
        {"/photos/\xF0\x9F\x93\xB7.jpg", true, "/photos/\xF0\x9F\x93\xB7.jpg"},
        {"/photos/line\nbreak.jpg", true, "/photos/line\\x0Abreak.jpg"},
        {"/photos/back\\xFF.jpg", true, "/photos/back\\\\xFF.jpg"},      // never mistaken for an escape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(isUtf8(c.bytes), c.utf8);
        EXPECT_EQ(escapedPathText(c.bytes), c.shown);
        // Whatever bytes go in, the escaped text must be valid UTF-8.
        EXPECT_TRUE(isUtf8(escapedPathText(c.bytes)));
    }
}

TEST(PathText, AParentComponentAnywhereClimbsOutOfTheFolder)
{
    struct Case {
        const char* path;
        bool climbs;
    };
    // Only a whole component of exactly two dots counts. "/..//x" splits into an empty component,
    // "..", another empty one and "x", so it climbs, while "..a" and "..." are ordinary names.
    const Case cases[] = {
        {"..", true},          {"../etc", true},     {"a/../b", true},   {"a/..", true},  {"/..//x", true},
        {"...", false},        {"a..b/c", false},    {"..a/b", false},   {"", false},     {"a/b/", false},
        {"./a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ovelmere::platform::climbsOutOfItsFolder(c.path), c.climbs);
    }
}
