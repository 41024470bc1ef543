#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovelmere {

// The content of one question: the title is the alert's text, the message its informative text,
// the buttons are added in order (the first is the default).
struct CloudPromptText {
    std::string title{};
    std::string message{};
    std::vector<std::string> buttons{};
    bool offersDownload = false;
    bool operator==(const CloudPromptText&) const = default;
};

// Whether to download library or catalog previews stored online only; the second button
// ("Download previews") is the consent. A negative byte count or INT64_MAX means the size is not
// known. Counts grouped in the user's locale.
CloudPromptText cloudPreviewDownloadPrompt(int64_t count, int64_t byteCount, bool isLibrary);

// One sentence on library or catalog previews stored online only; the count grouped in the user's locale.
std::string cloudPreviewOutcomeLine(int64_t count, bool downloaded, bool isLibrary);

}  // namespace ovelmere
