/*
 * Builds the texts of the cloud questions and reports from plain counts and flags, with no dialog
 * and no state. Each function picks singular or plural forms for its count and returns finished
 * strings; the question builders also fix the button order, on which the reading of the answer
 * depends. Counts pass either through the locale's grouping or through plain conversion, depending
 * on the text.
 */
#include "app/cloud/CloudPromptWording.h"

#include <limits>

#include <QLocale>

#include "app/infrastructure/files/FileByteCount.h"

namespace ovelmere {

namespace {

// Uses the default locale at the time of the call: 12345 becomes "12,345" in US English.
std::string groupedCount(int64_t count)
{
    return QLocale().toString(static_cast<qlonglong>(count)).toStdString();
}

}  // namespace

CloudPromptText cloudPreviewDownloadPrompt(int64_t count, int64_t byteCount, bool isLibrary)
{
    const bool single = count == 1;
    // Both marks of an unknown size must be caught before formatting, or the largest int64_t would
    // be shown as a real size.
    const std::string size = byteCount < 0 || byteCount == std::numeric_limits<int64_t>::max()
                                 ? std::string("size unavailable")
                                 : "about " + fileByteCountText(byteCount);
    const std::string pronoun = single ? "it" : "them";
    const std::string number = groupedCount(count);
    return {.title = "Download " + number + " " + (single ? "preview" : "previews") + "?",
            .message = number + " " + (single ? "preview image" : "preview images") + " for this " +
                       (isLibrary ? "library" : "catalog") + " " + (single ? "is" : "are") + " stored online only (" +
                       size + "). Ovelmere skipped " + pronoun + " so it wouldn\u2019t download " + pronoun +
                       " without asking. Downloading " + pronoun +
                       " now means thumbnails appear immediately; skipping means they\u2019ll be built from the "
                       "originals later.",
            .buttons = {"Skip them", "Download previews"},
            .offersDownload = true};
}

std::string cloudPreviewOutcomeLine(int64_t count, bool downloaded, bool isLibrary)
{
    const bool single = count == 1;
    return groupedCount(count) + " " + (isLibrary ? "library" : "catalog")
        + " " + (single ? "preview" : "previews") + " " + (single ? "is" : "are") + " stored online only "
        + (downloaded ? "and were downloaded on request."
                      : "and were skipped; their thumbnails will be built from the originals instead.");
}

// With a count of 1 and `standalone` true this gives "1 file couldn’t be checked, so Ovelmere left
// it alone."; with 3 and false it starts "3 more files" and ends in "them".
std::string uncheckedFilesSentence(int64_t count, bool standalone)
{
    const bool one = count == 1;
    return std::to_string(count) + (standalone ? " " : " more ") + (one ? "file" : "files") +
           " couldn\u2019t be checked, so Ovelmere left " + (one ? "it" : "them") + " alone.";
}

// Three cases, tested in order: something to download, nothing to download and nothing empty, and
// only empty files. Just the first offers a download; the other two leave `offersDownload` at its
// default of false and have a single "OK" button.
CloudPromptText materializePrompt(int64_t downloadCount, const std::string& leadText, int64_t emptyCount,
                                  int64_t uncheckedCount)
{
    if (downloadCount > 0) {
        std::string message = leadText;
        // Each optional sentence ends in a space because the fixed sentence is appended directly
        // after it.
        if (emptyCount == 1)
            message += "1 other file is empty (0 bytes on disk) and can\u2019t be downloaded \u2014 it\u2019ll be skipped "
                       "and listed in View \u25B8 Logging. ";
        else if (emptyCount > 1)
            message += std::to_string(emptyCount) +
                       " other files are empty (0 bytes on disk) and can\u2019t be downloaded \u2014 they\u2019ll be "
                       "skipped and listed in View \u25B8 Logging. ";
        message += "Files already on this computer are skipped.";
        if (uncheckedCount >= 1)
            message += " " + uncheckedFilesSentence(uncheckedCount, false);
        return {.title = "Materialize " + std::to_string(downloadCount) + (downloadCount == 1 ? " file?" : " files?"),
                .message = message,
                .buttons = {"Cancel", "Materialize"},
                .offersDownload = true};
    }
    // With unchecked files the message must not claim that everything is on this computer, so
    // their sentence replaces that claim and stands alone.
    if (emptyCount < 1)
        return {.title = "Nothing to materialize",
                .message = uncheckedCount < 1 ? std::string("These files are already on this computer.")
                                              : uncheckedFilesSentence(uncheckedCount, true),
                .buttons = {"OK"}};
    // For 3 empty and 2 unchecked files the title speaks of "These 3 files" and the message ends
    // with "2 more files couldn’t be checked, so Ovelmere left them alone."
    std::string message = "They are 0 bytes on disk, so there is nothing stored in the cloud to fetch. Nothing was "
                          "downloaded. They are listed in View \u25B8 Logging with their full paths.";
    if (uncheckedCount >= 1)
        message += " " + uncheckedFilesSentence(uncheckedCount, false);
    return {.title = emptyCount == 1 ? std::string("This file is empty and can\u2019t be downloaded")
                                     : "These " + std::to_string(emptyCount) + " files are empty and can\u2019t be downloaded",
            .message = message,
            .buttons = {"OK"}};
}

// Counts 1200, 0 and 3, grouped in US English, give "1,200 online-only skipped" and "3 unchecked
// skipped"; with no count above 0 the list is empty.
std::vector<std::string> cloudSkipSummaryParts(int64_t onlineOnly, int64_t damaged, int64_t unchecked, bool grouped)
{
    std::vector<std::string> parts;
    const auto add = [&](int64_t count, const char* ending) {
        if (count > 0)
            parts.push_back((grouped ? groupedCount(count) : std::to_string(count)) + ending);
    };
    add(onlineOnly, " online-only skipped");
    add(damaged, " damaged skipped");
    add(unchecked, " unchecked skipped");
    return parts;
}

}  // namespace ovelmere
