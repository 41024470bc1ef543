/*
 * Turns the sums kept by ThumbnailTimingLog into English log lines. It has two entries:
 * intervalLine() for the stretch since the last line, and reportLines() for a whole run, which
 * gives a summary, then one line per group of files, then the slowest files. Both are called with
 * the log's mutex held, so they only build text from their arguments and keep no state. The small
 * text functions do the rounding, and each average is guarded against a count of zero.
 */
#include "app/thumbnails/timing/ThumbnailTimingReport.h"

#include <algorithm>
#include <cmath>

namespace ovelmere::ThumbnailTimingReport {

namespace {

const char* laneName(size_t lane) { return lane == 0 ? "wide lane" : "lane of three"; }

const char* resultName(ThumbnailTimingResult result)
{
    switch (result) {
    case ThumbnailTimingResult::made: return "made";
    case ThumbnailTimingResult::alreadyThere: return "already had a thumbnail";
    case ThumbnailTimingResult::notMade: return "not made";
    }
    return "";
}

const char* plural(int64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

std::string rate(int64_t count, uint64_t nanoseconds)
{
    if (nanoseconds == 0)
        return "0.0 a second";
    // tenthsText() expects tenths, so the factor is ten times the nanoseconds in a second: 30
    // files in 60 seconds give 5 tenths, "0.5 a second".
    return tenthsText(static_cast<double>(count) * 10'000'000'000.0 / static_cast<double>(nanoseconds)) + " a second";
}

// Average number of files in work: 6 seconds of busy time over a length of 3 seconds gives 20
// tenths, "2.0".
std::string atOnce(uint64_t busy, uint64_t length)
{
    if (length == 0)
        return "0.0";
    return tenthsText(static_cast<double>(busy) * 10.0 / static_cast<double>(length));
}

// The step sums of a group come from made files only, so this leaves out time spent on files
// already there or not made.
uint64_t bucketWork(const ThumbnailTimingBucket& bucket)
{
    return thumbnailWorkNanoseconds(bucket.stepNanoseconds);
}

// All the work a group cost, whatever the result, without waiting time. reportLines() sorts by it.
uint64_t bucketTotal(const ThumbnailTimingBucket& bucket)
{
    return saturatingAdd(saturatingAdd(bucketWork(bucket), bucket.alreadyThereNanoseconds), bucket.notMadeNanoseconds);
}

std::string bucketLine(const ThumbnailTimingBucketKey& key, const ThumbnailTimingBucket& bucket)
{
    std::string line = "Thumbnail timing, " + key.kind + " on " + key.volume + ", " +
                       laneName(static_cast<size_t>(key.lane)) + ": ";
    // This branch also keeps the averages in the other one from dividing by zero.
    if (bucket.made < 1) {
        line += "none made.";
    } else {
        const auto made = static_cast<uint64_t>(bucket.made);
        line += groupedCount(bucket.made) + " made, " + megabytesText(bucket.bytes) + "; " +
                millisecondsText(bucketWork(bucket) / made) + " of work each (longest " +
                millisecondsText(bucket.longestWorkNanoseconds) + "), " +
                millisecondsText(bucket.stepNanoseconds[0] / made) + " waiting for a turn each. " +
                "Of the work, each on average: ";
        std::vector<std::string> entries;
        // Begins at 1 because step 0 has already been given as the waiting time.
        for (int step = 1; step < kThumbnailTimingSteps; ++step) {
            const uint64_t sum = bucket.stepNanoseconds[static_cast<size_t>(step)];
            if (sum == 0)
                continue;
            // This step is averaged over the files that needed it, not over all made. With 10 made
            // and 2 full decodes of 800 ms together, it reads 400 ms where the plain average would
            // be 80 ms.
            if (step == 4) {
                entries.push_back(std::string("full decode ") +
                                  (bucket.fullDecodes >= 1
                                       ? millisecondsText(sum / static_cast<uint64_t>(bucket.fullDecodes))
                                       : std::string("none")) +
                                  " (for the " + groupedCount(bucket.fullDecodes) + " that needed one)");
            } else {
                entries.push_back(std::string(kThumbnailTimingStepLabels[step]) + " " + millisecondsText(sum / made));
            }
        }
        for (size_t i = 0; i < entries.size(); ++i)
            line += (i > 0 ? ", " : "") + entries[i];
        line += ".";
        const int64_t small = bucket.embeddedTooSmallUnder400 + bucket.embeddedTooSmall400AndOver;
        // Left out when no made file in the group had its embedded preview tried, as the sentence
        // would hold only zeros.
        if (bucket.embeddedUsed + bucket.embeddedNone + small >= 1)
            line += " Embedded preview: used for " + groupedCount(bucket.embeddedUsed) + ", too small for " +
                    groupedCount(small) + " (" + groupedCount(bucket.embeddedTooSmallUnder400) + " under 400 pixels, " +
                    groupedCount(bucket.embeddedTooSmall400AndOver) + " of 400 or more), none in " +
                    groupedCount(bucket.embeddedNone) + ".";
    }
    if (bucket.alreadyThere >= 1)
        line += " " + groupedCount(bucket.alreadyThere) + " already had a thumbnail (" +
                millisecondsText(bucket.alreadyThereNanoseconds / static_cast<uint64_t>(bucket.alreadyThere)) +
                " each to check).";
    if (bucket.notMade >= 1)
        line += " " + groupedCount(bucket.notMade) + " not made (" +
                millisecondsText(bucket.notMadeNanoseconds / static_cast<uint64_t>(bucket.notMade)) + " each).";
    return line;
}

std::string slowLine(const ThumbnailTimingSlowFile& slow, size_t number, size_t count)
{
    const ThumbnailTimingSample& sample = slow.sample;
    std::string steps;
    // Unlike the work figure, this list includes step 0, so its times can add up to more than the
    // work named at the front of the line.
    for (int step = 0; step < kThumbnailTimingSteps; ++step) {
        const uint64_t time = sample.stepNanoseconds[static_cast<size_t>(step)];
        if (time == 0)
            continue;
        if (!steps.empty())
            steps += ", ";
        steps += std::string(kThumbnailTimingStepLabels[step]) + " " + millisecondsText(time);
    }
    std::string note;
    switch (sample.embedded.kind) {
    case ThumbnailEmbeddedPreview::Kind::used:
        note = "; embedded preview used (" + groupedCount(sample.embedded.longEdge) + " pixels)";
        break;
    case ThumbnailEmbeddedPreview::Kind::tooSmall:
        note = "; embedded preview too small (" + groupedCount(sample.embedded.longEdge) + " pixels)";
        break;
    case ThumbnailEmbeddedPreview::Kind::none: note = "; no embedded preview"; break;
    case ThumbnailEmbeddedPreview::Kind::notTried: break;
    }
    return "Thumbnail timing, slowest " + std::to_string(number) + " of " + std::to_string(count) + ": " +
           millisecondsText(slow.workNanoseconds) + " of work, " + resultName(sample.result) + ", " +
           laneName(static_cast<size_t>(sample.lane)) + ", " + megabytesText(sample.fileBytes) + ": " + steps + note +
           ". File: " + sample.path;
}

}  // namespace

std::string groupedCount(int64_t value)
{
    // Negated as an unsigned number, because the smallest int64_t has no positive counterpart and
    // negating it directly would overflow.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one
        // before the 2 and one before the 5, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return value < 0 ? "-" + text : text;
}

// Cuts off and never rounds up: 59.9 seconds is "59 s", 95 seconds "1 min 35 s", and 3,725 seconds
// "1 h 2 min" with the last 5 seconds dropped.
std::string durationText(uint64_t ns)
{
    const uint64_t seconds = ns / 1'000'000'000ULL;
    if (ns <= 59'999'999'999ULL)
        return std::to_string(seconds) + " s";
    if (ns <= 3'599'999'999'999ULL)
        return std::to_string(ns / 60'000'000'000ULL) + " min " + std::to_string(seconds % 60) + " s";
    return groupedCount(static_cast<int64_t>(ns / 3'600'000'000'000ULL)) + " h " + std::to_string((seconds % 3600) / 60) +
           " min";
}

std::string tenthsText(double tenths)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    if (!(tenths > 0) || !std::isfinite(tenths))
        return "0.0";
    // The cap keeps the rounded value within int64_t. An input of 12345 tenths gives "1,234.5".
    const auto n = static_cast<int64_t>(std::llround(std::min(tenths, 1e15)));
    return groupedCount(n / 10) + "." + std::to_string(n % 10);
}

std::string millisecondsText(uint64_t ns)
{
    // Rounds halves up from the remainder, because adding half a unit first could overflow near
    // the top of the range: 1,499,999 ns is "1 ms" and 1,500,000 ns is "2 ms".
    if (ns >= 1'000'000)
        return groupedCount(static_cast<int64_t>(ns / 1'000'000 + (ns % 1'000'000 > 499'999 ? 1 : 0))) + " ms";
    // One decimal below a millisecond: 949,999 ns gives "0.9 ms". From 950,000 ns on the division
    // would give 10 and the text "0.10 ms", so that range has its own return below.
    if (ns < 950'000)
        return "0." + std::to_string((ns + 50'000) / 100'000) + " ms";
    return "1.0 ms";
}

std::string megabytesText(uint64_t bytes)
{
    // Counts a megabyte as 1,000,000 bytes, while describeFile() divides by 2^20: a file of
    // 52,428,800 bytes is "52 MB" here and "50 MB" there.
    return groupedCount(static_cast<int64_t>(bytes / 1'000'000 + (bytes % 1'000'000 > 499'999 ? 1 : 0))) + " MB";
}

std::optional<std::string> intervalLine(const std::array<ThumbnailTimingLaneCount, 2>& lanes, int64_t alreadyThere,
                                        int64_t notMade, uint64_t elapsed)
{
    // Nothing finished in the interval means no line, even if files are still in work.
    if (lanes[0].made <= 0 && lanes[1].made <= 0 && alreadyThere <= 0 && notMade < 1)
        return std::nullopt;
    std::vector<std::string> parts;
    for (size_t lane = 0; lane < 2; ++lane) {
        const ThumbnailTimingLaneCount& count = lanes[lane];
        // A lane that made nothing is still named when it had files in work, so a long file does
        // not make it vanish from the line.
        if (count.made <= 0 && count.busyNanoseconds == 0)
            continue;
        // Divided by the whole interval, idle time included, unlike the figure in reportLines(),
        // which covers active time only.
        const std::string inWork = "about " + atOnce(count.busyNanoseconds, elapsed) + " in work at once";
        if (count.made >= 1) {
            const auto made = static_cast<uint64_t>(count.made);
            parts.push_back(std::string(laneName(lane)) + " made " + groupedCount(count.made) + " (" +
                            rate(count.made, elapsed) + ", " + inWork + ", " + millisecondsText(count.workNanoseconds / made) +
                            " of work each, " + millisecondsText(count.waitingNanoseconds / made) +
                            " waiting for a turn each)");
        } else {
            parts.push_back(std::string(laneName(lane)) + " made none (" + inWork + ")");
        }
    }
    if (alreadyThere >= 1)
        parts.push_back(groupedCount(alreadyThere) + " already had a thumbnail");
    if (notMade >= 1)
        parts.push_back(groupedCount(notMade) + " not made");
    std::string line = "Thumbnail timing, last " + durationText(elapsed) + ": ";
    for (size_t i = 0; i < parts.size(); ++i)
        line += (i > 0 ? "; " : "") + parts[i];
    return line + ".";
}

std::vector<std::string> reportLines(const ThumbnailTimingTotals& totals, uint64_t elapsed, bool stoppedEarly)
{
    const int64_t made = totals.lanes[0].made + totals.lanes[1].made;
    const int64_t files = made + totals.alreadyThere + totals.notMade;
    // A run in which no file was recorded produces no report at all.
    if (files < 1)
        return {};
    std::vector<std::string> lines;
    std::string summary = std::string("Thumbnail timing, the two lanes together") +
                          (stoppedEarly ? " (stopped before the end)" : "") + ": ";
    summary += groupedCount(files) + " " + plural(files, "file", "files") + " in " + durationText(elapsed) + "; ";
    summary += groupedCount(made) + " " + plural(made, "thumbnail", "thumbnails") + " made (" + rate(made, elapsed) +
               " over that time); ";
    summary += groupedCount(totals.alreadyThere) + " already had one (" +
               (totals.alreadyThere < 1
                    ? std::string("none")
                    : millisecondsText(totals.alreadyThereNanoseconds / static_cast<uint64_t>(totals.alreadyThere))) +
               " each to check); ";
    summary += groupedCount(totals.notMade) + " not made (" +
               (totals.notMade < 1 ? std::string("none")
                                   : millisecondsText(totals.notMadeNanoseconds / static_cast<uint64_t>(totals.notMade))) +
               " each).";
    for (size_t lane = 0; lane < 2; ++lane) {
        const ThumbnailTimingLaneCount& count = totals.lanes[lane];
        // Skips a lane only if it made nothing and never had a file in work.
        if (count.made <= 0 && count.activeNanoseconds == 0)
            continue;
        // Here the divisor is the active time, so idle gaps do not dilute the figure: 8 seconds
        // busy within 4 active ones reads "2.0", even if the lane's span was 10 seconds.
        summary += std::string(" The ") + laneName(lane) + " made " + groupedCount(count.made) + " in " +
                   durationText(count.spanNanoseconds) + ": a file in work for " + durationText(count.activeNanoseconds) +
                   " of that, about " + atOnce(count.busyNanoseconds, count.activeNanoseconds) + " in work at once then";
        if (count.made >= 1) {
            const auto each = static_cast<uint64_t>(count.made);
            summary += ", " + millisecondsText(count.workNanoseconds / each) + " of work each, " +
                       millisecondsText(count.waitingNanoseconds / each) + " waiting for a turn each";
        }
        summary += ".";
    }
    lines.push_back(summary);

    // Copied out of the map because a map cannot be sorted by its values.
    std::vector<std::pair<ThumbnailTimingBucketKey, ThumbnailTimingBucket>> buckets(totals.buckets.begin(),
                                                                                    totals.buckets.end());
    // Groups that cost the most time come first. Kind, volume and lane settle ties, which keeps
    // the order the same from one report to the next.
    std::sort(buckets.begin(), buckets.end(), [](const auto& a, const auto& b) {
        const uint64_t left = bucketTotal(a.second);
        const uint64_t right = bucketTotal(b.second);
        if (left != right)
            return left > right;
        return std::tie(a.first.kind, a.first.volume, a.first.lane) < std::tie(b.first.kind, b.first.volume, b.first.lane);
    });
    for (size_t i = 0; i < buckets.size() && i < 40; ++i)
        lines.push_back(bucketLine(buckets[i].first, buckets[i].second));
    // Groups past the first 40 are summed into one line, so 43 groups give 40 lines and "3 more
    // groups" with their number of files.
    if (buckets.size() > 40) {
        const auto rest = static_cast<int64_t>(buckets.size() - 40);
        int64_t restFiles = 0;
        for (size_t i = 40; i < buckets.size(); ++i)
            restFiles += buckets[i].second.made + buckets[i].second.alreadyThere + buckets[i].second.notMade;
        lines.push_back("Thumbnail timing: " + groupedCount(rest) + " " + plural(rest, "more group", "more groups") +
                        " of file type and drive, " + groupedCount(restFiles) + " " + plural(restFiles, "file", "files") +
                        " in all, not listed.");
    }
    // The list arrives already sorted by work, longest first, so the position plus one is the
    // rank.
    for (size_t i = 0; i < totals.slowest.size(); ++i)
        lines.push_back(slowLine(totals.slowest[i], i + 1, totals.slowest.size()));
    return lines;
}

}  // namespace ovelmere::ThumbnailTimingReport
