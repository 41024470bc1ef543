/*
 * Turns the counts of finished copies, ZIPs, resized exports and culling passes into status lines,
 * each an icon name and one text. The export lines start with "done of total" and append failures,
 * cloud skips and other remarks, each bringing its own leading separator. The culling line is
 * built in two layers: `cullingSummaryCountsLine` picks the symbol, headline and counts, and
 * `cullingSummaryLine` adds the results and where to find them. The functions keep no state
 * between calls.
 */
#include "app/gallery/panes/GalleryResultLines.h"

#include <QStringList>

#include "app/cloud/CloudPromptWording.h"
#include "app/infrastructure/notices/ChosenItemNotices.h"

namespace ovelmere {

namespace {

const QString kSeparator = QStringLiteral(" · ");

QString counted(int64_t count)
{
    return QString::fromStdString(formattedCount(count));
}

// "1 photo marked", "2 photos marked".
QString countedNoun(int64_t count, const char* singular, const char* plural)
{
    // Only exactly 1 takes the singular; 0 takes the plural.
    return counted(count) + QLatin1Char(' ') + QString::fromUtf8(count == 1 ? singular : plural);
}

// The note carries the identity of the result it was made for. Without the comparison, a note from
// one copy or ZIP would also show up on the line of another.
QString rawOnlyPart(const std::string& resultID, const std::optional<SkippedRawOnlyNote>& note)
{
    if (!note || note->resultID != resultID)
        return {};
    const std::optional<QString> text = rawOnlySkippedNote(note->count);
    return text ? kSeparator + *text : QString();
}

}  // namespace

QString cloudSkipSuffix(int64_t onlineOnly, int64_t damaged, int64_t unchecked)
{
    // With no parts the suffix stays empty, so callers can append it without a test and no
    // separator is left dangling.
    QString suffix;
    for (const std::string& part : cloudSkipSummaryParts(onlineOnly, damaged, unchecked, true))
        suffix += kSeparator + QString::fromStdString(part);
    return suffix;
}

std::optional<QString> rawOnlySkippedNote(int64_t count)
{
    if (count < 1)
        return std::nullopt;
    return counted(count) + (count == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos")) +
           QStringLiteral(" without a JPEG skipped (JPEG only)");
}

GalleryResultLine copyResultLine(const CopyResultCounts& r, const std::optional<SkippedRawOnlyNote>& note)
{
    // With 8 of 10 copied, 1 failed and 1 identical, the text is "Copied 8 of 10 · 1 failed · 1
    // already there".
    QString text = QStringLiteral("Copied ") + counted(r.copiedCount) + QStringLiteral(" of ") + counted(r.totalSlots);
    if (r.failureCount > 0)
        text += kSeparator + counted(r.failureCount) + QStringLiteral(" failed");
    if (r.identicalAtDestinationSkipped >= 1)
        text += kSeparator + counted(r.identicalAtDestinationSkipped) + QStringLiteral(" already there");
    text += cloudSkipSuffix(r.sourceSkippedOnlineOnly, r.sourceSkippedDamaged, r.sourceSkippedUnchecked);
    text += rawOnlyPart(r.id, note);
    // Failures alone decide the symbol: files already there, cloud skips and RAW-only photos left
    // out do not turn it into a warning.
    return {r.failureCount == 0 ? kResultDoneSymbol : kResultWarningSymbol, text};
}

GalleryResultLine zipResultLine(const ZipResultCounts& r, const std::optional<SkippedRawOnlyNote>& note)
{
    QString text = QStringLiteral("Zipped ") + counted(r.zippedCount) + QStringLiteral(" of ") + counted(r.totalSlots);
    if (r.failureCount > 0)
        text += kSeparator + counted(r.failureCount) + QStringLiteral(" failed");
    text += cloudSkipSuffix(r.sourceSkippedOnlineOnly, r.sourceSkippedDamaged, r.sourceSkippedUnchecked);
    if (r.finalizeError)
        text += QStringLiteral(" · zip failed");
    text += rawOnlyPart(r.id, note);
    // A ZIP can fail at the finalizing step with no single photo failed, so either condition gives
    // the warning. The text says just that the ZIP failed, without the error's own wording.
    const bool warning = r.failureCount > 0 || r.finalizeError.has_value();
    return {warning ? kResultWarningSymbol : kResultDoneSymbol, text};
}

GalleryResultLine resizedExportResultLine(const ResizedExportResultCounts& r)
{
    QString text = QStringLiteral("Exported ") + counted(r.exportedCount) + QStringLiteral(" of ") +
                   counted(r.totalSlots) + QStringLiteral(" resized");
    if (r.failureCount > 0)
        text += kSeparator + counted(r.failureCount) + QStringLiteral(" failed");
    text += cloudSkipSuffix(r.sourceSkippedOnlineOnly, r.sourceSkippedDamaged, r.sourceSkippedUnchecked);
    // Cancelling adds a word to the text; the symbol still follows the failure count.
    if (r.termination == ExportTermination::cancelled)
        text += QStringLiteral(" · cancelled");
    return {r.failureCount == 0 ? kResultDoneSymbol : kResultWarningSymbol, text};
}

GalleryResultLine cullingSummaryCountsLine(const CullingSummary& s, int64_t totalCandidateCount,
                                           const QString& stageText)
{
    // A failure outranks a cancellation when both are set, here and in the headline below.
    const QString symbol = s.failureMessage ? kResultWarningSymbol
                           : s.wasCancelled ? kResultCancelledSymbol
                                            : kResultDoneSymbol;
    const int64_t processed = s.analyzedCount + s.skippedCount + s.failedCount;
    // With nothing processed the text is a complete sentence without counts, ending in a full
    // stop. `cullingSummaryLine` relies on this and appends nothing to it.
    if (processed == 0) {
        if (s.failureMessage)
            return {symbol, QStringLiteral("Intelligent Culling stopped — ") + stageText +
                                (s.willResumeAtNextLaunch
                                     ? QStringLiteral(". It will resume at the next launch; check View ▸ Logging for "
                                                      "available details.")
                                     : QStringLiteral(". Check View ▸ Logging for available details."))};
        return {symbol, s.wasCancelled ? QStringLiteral("Intelligent Culling cancelled.")
                                       : QStringLiteral("No photos needed Intelligent Culling.")};
    }
    QString headline;
    if (s.failureMessage)
        headline = QStringLiteral("Intelligent Culling stopped (") + stageText +
                   (s.willResumeAtNextLaunch ? QStringLiteral(" — resumes at next launch; check View ▸ Logging)")
                                             : QStringLiteral(" — check View ▸ Logging)"));
    else
        headline = s.wasCancelled ? QStringLiteral("Intelligent Culling cancelled")
                                  : QStringLiteral("Intelligent Culling complete");
    // The total comes from outside the summary and can be smaller than the sum of its counts. With
    // 12 processed and a total of 10 the line says "10 of 10", not "12 of 10"; a total of 0 leaves
    // the 12 as it is and drops the "of" part.
    const int64_t shown = totalCandidateCount > 0 && totalCandidateCount < processed ? totalCandidateCount : processed;
    QString first = headline + QStringLiteral(": ") + counted(shown);
    if (totalCandidateCount >= 1)
        first += QStringLiteral(" of ") + counted(totalCandidateCount);
    // A clean pass reads, for example, "Intelligent Culling complete: 12 of 20 processed · 9
    // analyzed · 2 skipped · 1 failed"; the parts that are zero are left out.
    QStringList parts{first + QStringLiteral(" processed")};
    if (s.analyzedCount > 0)
        parts << counted(s.analyzedCount) + QStringLiteral(" analyzed");
    if (s.skippedCount > 0)
        parts << counted(s.skippedCount) + QStringLiteral(" skipped");
    if (s.failedCount > 0)
        parts << counted(s.failedCount) + QStringLiteral(" failed");
    return {symbol, parts.join(kSeparator)};
}

GalleryResultLine cullingSummaryLine(const CullingSummary& s, int64_t totalCandidateCount, const QString& stageText)
{
    GalleryResultLine line = cullingSummaryCountsLine(s, totalCandidateCount, stageText);
    // The same sum as `processed` in `cullingSummaryCountsLine`; the two tests must stay alike, or
    // parts would be joined to a finished sentence.
    if (s.analyzedCount + s.skippedCount + s.failedCount == 0)
        return line;
    // What the pass left to look at, and where: a finished pass always says it; one that
    // stopped says what it wrote before it stopped.
    const bool finished = !s.failureMessage && !s.wasCancelled;
    QStringList parts{line.text};
    // The wording for zero is reached only by a finished pass; a stopped one with no stacks says
    // nothing about them.
    if (finished || s.similarStackCount > 0)
        parts << (s.similarStackCount == 0
                      ? QStringLiteral("no similar-photo stacks made")
                      : countedNoun(s.similarStackCount, "similar-photo stack made", "similar-photo stacks made"));
    // The analyzed count doubles as the number of photos marked, so the same number appears in
    // both halves of the line.
    if (finished || s.analyzedCount > 0)
        parts << (s.analyzedCount == 0 ? QStringLiteral("no photos marked")
                                       : countedNoun(s.analyzedCount, "photo marked with a Focus Quality score",
                                                     "photos marked with a Focus Quality score"));
    // Directions are given just for what exists. With neither stacks nor marked photos the list
    // stays empty and the dash is left off too.
    QStringList places;
    if (s.similarStackCount > 0)
        places << QStringLiteral("see the stacks in Photos");
    if (s.analyzedCount > 0)
        places << QStringLiteral("find the marked photos with Query… ▸ Analysis ▸ Focus Quality");
    // Only the text is replaced; the symbol chosen with the counts stays.
    line.text = parts.join(kSeparator);
    if (!places.isEmpty())
        line.text += QStringLiteral(" — ") + places.join(QStringLiteral("; "));
    return line;
}

}  // namespace ovelmere
