/*
 * Cuts source locations out of failure texts so that users see only the message. stripOnce makes
 * one left-to-right pass over the text, stripSourceLocations repeats it until the text is stable,
 * and the result function applies that to a retry's messages.
 */
#include "vector_records/SourceLocations.h"

namespace ovelmere::core {
namespace {

// The extension of the core's own source files.
constexpr std::string_view kSourceExtension = ".cpp:";

// Compares ASCII directly, which avoids the locale and the undefined behaviour of std::isdigit on
// negative char values.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A double quote, a control character below U+0020 or a character from U+007F to U+009F
// (in UTF-8: 0x7F, or 0xC2 followed by 0x80-0x9F).
bool holdsForbiddenCharacter(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c < 0x20 || c == 0x7F)
            return true;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

// Turns "open failed, core/Db.cpp:42:7; retry" into "open failed; retry". `position` marks the end
// of the text already handled, and the search for a separator never goes back past it.
std::string stripOnce(std::string_view text)
{
    std::string out;
    size_t position = 0;
    for (;;) {
        const size_t found = text.find(kSourceExtension, position);
        if (found == std::string_view::npos)
            break;
        const size_t afterColon = found + kSourceExtension.size();
        size_t end = afterColon;
        while (end < text.size() && isDigit(text[end]))
            ++end;
        if (end == afterColon) {  // no line number: the match stays, and no location reaches back past it
            out.append(text.substr(position, afterColon - position));
            position = afterColon;
            continue;
        }
        // A colon is taken as the start of a column only if a digit follows, so the ": " after
        // "Db.cpp:42" survives.
        if (end + 1 < text.size() && text[end] == ':' && isDigit(text[end + 1])) {
            ++end;
            while (end < text.size() && isDigit(text[end]))
                ++end;
        }
        const std::string_view before = text.substr(position, found - position);
        // The last separator is used, so earlier comma-separated parts of the message are kept.
        const size_t separator = before.rfind(", ");
        if (separator == std::string_view::npos ||
            holdsForbiddenCharacter(text.substr(position + separator + 2, found - position - separator - 2))) {
            out.append(text.substr(position, afterColon - position));
            position = afterColon;
            continue;
        }
        out.append(text.substr(position, separator));
        position = end;
    }
    out.append(text.substr(position));
    return out;
}

}  // namespace

std::string stripSourceLocations(std::string_view text)
{
    std::string current(text);
    // A removal can join the pieces of another location: "x, a, b.cpp:1.cpp:2" becomes "x,
    // a.cpp:2" and then "x". The loop ends because a pass that changes the text also shortens it.
    for (;;) {
        std::string next = stripOnce(current);
        if (next == current)
            return next;
        current = std::move(next);
    }
}

FaceVectorDeleteRetryResult faceVectorDeleteRetryResultForUser(FaceVectorDeleteRetryResult result)
{
    result.message = stripSourceLocations(result.message);
    if (result.imageVectorCleanup)
        result.imageVectorCleanup->message = stripSourceLocations(result.imageVectorCleanup->message);
    return result;
}

}  // namespace ovelmere::core
