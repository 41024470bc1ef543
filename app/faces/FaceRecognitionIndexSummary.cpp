#include "app/faces/FaceRecognitionIndexSummary.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <QMessageBox>

#include "app/faces/FaceIndexReports.h"

namespace ovelmere::faces {
namespace {

// How the builder's store message ends when face records could not be read and were left out.
constexpr std::string_view kRecordsLeftOutPhrase = "could not be read from the catalog";

std::string counted(int64_t count, const char* one, const char* many)
{
    return std::to_string(std::max<int64_t>(count, 0)) + " " + (count == 1 ? one : many);
}

// "This build looked at 4 faces and added 3 to the face index. 1 could not be added: 1 had no thumbnail."
std::string buildSentence(const FaceRecognitionIndexSummary& summary)
{
    std::string text = "This build looked at " + counted(summary.candidateCount, "face", "faces") + " and added "
                     + std::to_string(std::max<int64_t>(summary.embeddedCount, 0)) + " to the face index.";
    struct Part {
        int64_t count;
        const char* words;
    };
    const Part parts[] = {
        {summary.missingThumbnailCount, "had no thumbnail to read the face from"},
        {summary.missingSourceCount, "belonged to photos no longer in the catalog"},
        {summary.decodeFailedCount, "could not be read from their photo"},
        {summary.cropFailedCount, "could not be cut out of their photo"},
        {summary.embeddingFailedCount, "could not be recognized"},
    };
    std::vector<std::string> named;
    for (const Part& part : parts)
        if (part.count >= 1)
            named.push_back(std::to_string(part.count) + " " + part.words);
    if (named.empty())
        return text;
    text += " " + std::to_string(summary.failureTotal()) + " could not be added: ";
    for (size_t i = 0; i < named.size(); ++i)
        text += (i == 0 ? "" : i + 1 == named.size() ? " and " : ", ") + named[i];
    return text + ".";
}

std::string readySentence(uint64_t total)
{
    return std::to_string(total) + (total == 1 ? " face is" : " faces are") + " ready for face search.";
}

}  // namespace

int64_t FaceRecognitionIndexSummary::failureTotal() const
{
    return missingThumbnailCount + missingSourceCount + decodeFailedCount + cropFailedCount + embeddingFailedCount;
}

bool FaceRecognitionIndexSummary::isVerifiedComplete() const
{
    if (!workSetVerified || wasCancelled || modelUnavailableFaceCount != 0)
        return false;
    const int64_t failures = std::max<int64_t>(missingThumbnailCount + missingSourceCount + decodeFailedCount
                                                   + cropFailedCount + std::max<int64_t>(embeddingFailedCount, 0),
                                               0);
    const int64_t candidates = std::max<int64_t>(candidateCount, 0);
    if (embeddedCount + failures != candidates || storedCount != uint64_t(std::max<int64_t>(embeddedCount, 0)))
        return false;
    if (storeStatus == "stored" || storeStatus == "up_to_date")
        return true;
    return storeStatus == "empty" && candidateCount >= 1 && failures == candidates;
}

FaceIndexSummaryAlertText summaryAlertText(const FaceRecognitionIndexSummary& summary)
{
    std::string body = outcomeNote(summary.wasCancelled, summary.storeStatus, summary.modelUnavailableFaceCount);
    std::vector<std::string> sentences;
    if (summary.storeStatus == "work_set_unreadable")
        sentences.push_back(summary.storeMessage);
    else if (summary.storeStatus == "up_to_date")
        sentences.push_back("The face index is up to date.");
    else if (summary.storeStatus == "work_set_incomplete")
        sentences.push_back("Everything Ovelmere could read is already in the face index, but some face records could "
                            "not be read from the catalog, so face search may be missing some faces.");
    if (summary.candidateCount >= 1)
        sentences.push_back(buildSentence(summary));
    if (summary.totalStoredCount >= 1)
        sentences.push_back(readySentence(summary.totalStoredCount));
    const bool sound = isSoundStoreStatus(summary.storeStatus);
    if (sound && summary.storeStatus != "work_set_incomplete"
        && summary.storeMessage.find(kRecordsLeftOutPhrase) != std::string::npos)
        sentences.push_back("Some face records could not be read from the catalog and were left out, so face search "
                            "may be missing some faces.");
    if (!sound && summary.storeStatus != "work_set_unreadable" && !summary.storeMessage.empty())
        sentences.push_back("What went wrong: " + summary.storeMessage);
    if (sentences.empty())
        sentences.push_back("No faces needed adding to the face index.");
    for (size_t i = 0; i < sentences.size(); ++i)
        body += (i ? " " : "") + sentences[i];
    return {.title = outcomeTitle(summary.wasCancelled, summary.storeStatus, summary.modelUnavailableFaceCount),
            .body = std::move(body),
            .isWarning = summary.failureTotal() != 0 || !isSoundStoreStatus(summary.storeStatus)};
}

void showSummaryAlert(QWidget* parent, const FaceRecognitionIndexSummary& summary)
{
    const FaceIndexSummaryAlertText text = summaryAlertText(summary);
    QMessageBox alert(text.isWarning ? QMessageBox::Warning : QMessageBox::Information,
                      QString::fromStdString(text.title), QString::fromStdString(text.title), QMessageBox::Ok, parent);
    alert.setInformativeText(QString::fromStdString(text.body));
    alert.setAccessibleName(QString::fromStdString(text.title));
    alert.exec();
}

}  // namespace ovelmere::faces
