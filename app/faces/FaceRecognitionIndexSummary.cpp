/*
 * Judges the outcome of one face index run and puts it into words. The counters that the run
 * leaves in the summary decide whether it proves the index complete, and the same counters become
 * the title, body and warning flag of an alert. The text is built apart from the message box, so
 * it can be had without a widget.
 */
#include "app/faces/FaceRecognitionIndexSummary.h"

#include <algorithm>
#include <string>

#include <QMessageBox>

#include "app/faces/FaceIndexReports.h"

namespace ovelmere::faces {

int64_t FaceRecognitionIndexSummary::failureTotal() const
{
    // modelUnavailableFaceCount stays out of the sum because embeddingFailedCount already includes
    // those faces.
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
    // Each candidate must be either embedded or failed, and each embedded face must be stored.
    // With 10 candidates, 8 embedded and 2 crop failures, a stored count of 8 passes and 7 does
    // not. Clamping before the cast keeps a negative count from turning into a huge unsigned one.
    if (embeddedCount + failures != candidates || storedCount != uint64_t(std::max<int64_t>(embeddedCount, 0)))
        return false;
    if (storeStatus == "stored" || storeStatus == "up_to_date")
        return true;
    // An empty store proves completeness only when there were faces and all of them failed, such
    // as 3 candidates with 3 decode failures.
    return storeStatus == "empty" && candidateCount >= 1 && failures == candidates;
}

FaceIndexSummaryAlertText summaryAlertText(const FaceRecognitionIndexSummary& summary)
{
    const auto line = [](const char* label, auto value) { return std::string(label) + " " + std::to_string(value); };
    std::string body = outcomeNote(summary.wasCancelled, summary.storeStatus, summary.modelUnavailableFaceCount);
    body += line("Candidate faces:", summary.candidateCount) + "\n";
    body += line("Embeddings stored:", summary.embeddedCount) + "\n";
    body += line("Missing thumbnails:", summary.missingThumbnailCount) + "\n";
    body += line("Missing source records:", summary.missingSourceCount) + "\n";
    body += line("Decode failed:", summary.decodeFailedCount) + "\n";
    body += line("Crop failed:", summary.cropFailedCount) + "\n";
    body += line("Embedding failed:", summary.embeddingFailedCount) + "\n";
    body += "Vector store status: " + summary.storeStatus + "\n";
    body += line("Vectors already in the index:", summary.totalStoredCount);
    body += "\n\n" + summary.storeMessage;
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
    // Runs a nested event loop, so other events are still handled before this returns.
    alert.exec();
}

}  // namespace ovelmere::faces
