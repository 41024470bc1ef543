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

// "N file(s) couldn’t be checked, so Ovelmere left it/them alone."; after another sentence about
// the same files ("standalone" false) it says "N more files". Counts plain.
std::string uncheckedFilesSentence(int64_t count, bool standalone);

// Whether to download the originals of a selection that are stored online only. `leadText` (the
// download size, ending in a space, or empty) opens the message when something can be downloaded;
// the second button ("Materialize") is the consent. Counts plain.
CloudPromptText materializePrompt(int64_t downloadCount, const std::string& leadText, int64_t emptyCount,
                                  int64_t uncheckedCount);

// What a report left in the cloud: "N online-only skipped", "N damaged skipped", "N unchecked
// skipped", in this order, each only for a count above 0. Counts grouped in the user's locale when
// `grouped`, plain otherwise. The caller joins the fragments.
std::vector<std::string> cloudSkipSummaryParts(int64_t onlineOnly, int64_t damaged, int64_t unchecked, bool grouped);

}  // namespace ovelmere
