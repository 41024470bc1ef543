/*
 * Turns stored log values into the texts a reader sees: times, outcomes, reason codes, byte
 * counts, dates, path parts and culling progress. The functions keep no state between calls, apart
 * from constant tables and patterns. Input that does not parse is mostly shown as it came or as
 * kMissingValueText rather than reported as an error. Log times use the fixed C locale and a zone
 * given by the caller, while byte counts and file dates follow the default locale.
 */
#include "app/operationlog/records/OperationLogFormatting.h"

#include <cmath>
#include <string_view>

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace ovelmere {
namespace {

// Text without a point comes back whole, since substr() accepts npos as a length.
QString beforeFirstPoint(const std::string& text)
{
    return QString::fromStdString(text.substr(0, text.find('.')));
}

// The sign is taken first and the rest computed from the absolute value, so both parts stay
// positive: -12600 seconds is 210 minutes and gives -03:30. Leftover seconds are dropped.
QString offsetText(int offsetSeconds)
{
    const QChar sign = offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = std::abs(offsetSeconds) / 60;
    return QStringLiteral("%1%2:%3").arg(sign).arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10,
                                                                                              QLatin1Char('0'));
}

// No digit grouping, unlike byteCountText(): 1204 stays "1204".
QString number(uint64_t value)
{
    return QString::number(value);
}


// The Reason column's words for the codes the passes record; any other code is spelled out.
struct ReasonWords {
    std::string_view code;
    const char* words;
};

// reasonText() searches this from the top for an exact match. Several codes share a sentence, so
// the words cannot be turned back into a code.
constexpr ReasonWords kReasonWords[] = {
    {"thumbnail_build_files_set_aside", "Files were set aside without a thumbnail."},
    {"thumbnail_build_files_not_reached", "Files could not be reached."},
    {"thumbnail_build_thumbnails_not_saved", "Thumbnails could not be saved."},
    {"thumbnail_files_set_aside_not_listed", "More files were set aside than are listed."},
    {"thumbnail_files_not_reached_not_listed", "More files were not reached than are listed."},
    {"thumbnail_file_not_a_picture", "The file does not open as a picture."},
    {"thumbnail_picture_not_decoded", "The picture could not be decoded."},
    {"thumbnail_video_frame_not_made", "No frame could be taken from the video."},
    {"thumbnail_file_empty", "The file is empty."},
    {"thumbnail_original_only_in_icloud", "The original is not on this computer."},
    {"thumbnail_drive_not_connected", "The drive is not connected."},
    {"thumbnail_file_missing", "The file is not at its path."},
    {"thumbnail_no_access_to_file", "The file may not be opened."},
    {"thumbnail_file_could_not_be_read", "The file could not be read."},
    {"thumbnail_file_state_not_settled", "What is at the path is unclear."},
    {"thumbnail_could_not_be_saved", "The thumbnail could not be saved."},
    {"thumbnail_stamp_unstampable", "The thumbnail could not be dated."},
    {"file_import_record_unreadable", "The photo's record could not be read."},
    {"scan_return_unreadable", "A returning photo could not be read."},
    {"culling_skipped_cache_had_no_thumbnail", "The photo had no thumbnail."},
    {"culling_skipped_cache_thumbnail_unreadable", "The thumbnail could not be read."},
    {"culling_skipped_cache_thumbnail_readable", "Skipped, though its thumbnail reads."},
    {"culling_skipped_cache_not_checked", "Skipped; its thumbnail was not checked."},
    {"culling_skipped_not_listed", "More photos were skipped than are listed."},
    {"analysis_job_create_failed", "The job could not be started."},
    {"analysis_job_finalize_failed", "The job could not be closed."},
    {"focus_vision_unavailable", "Image analysis is not available."},
    {"focus_work_set_unavailable", "The photos to analyze could not be read."},
    {"focus_writeback_failed", "The results could not be saved."},
    {"focus_writeback_chunk_retried", "Saving the results was tried again."},
    {"focus_writeback_count_anomaly", "Fewer results were saved than expected."},
    {"face_recognition_index_skipped", "The face index was not built."},
    {"intelligent_culling_interrupted", "Intelligent Culling was interrupted."},
    {"similar_grouping_photos_set_aside", "Photos were left out of grouping."},
    {"similar_grouping_unverified", "Grouping could not be confirmed."},
    {"similar_grouping_candidates_unreadable", "The photos to group could not be read."},
    {"similar_grouping_comparison_or_save_unverified", "Grouping could not be confirmed."},
    {"similar_grouping_print_writes_unconfirmed", "Comparison prints were not confirmed."},
    {"similar_grouping_prints_incomplete", "Some photos have no comparison print."},
    {"similar_photo_final_grouping_skipped", "The last grouping step did not run."},
    {"similar_print_no_cached_thumbnail", "The photo had no thumbnail."},
    {"similar_print_thumbnail_unreadable", "The thumbnail could not be read."},
    {"similar_print_analysis_failed", "The photo could not be compared."},
    {"similar_print_could_not_be_encoded", "The photo could not be compared."},
    {"similar_print_timed_out", "Comparing the photo took too long."},
    {"similar_print_not_listed", "More photos were left out than are listed."},
    {"search_index_model_unavailable", "The search model is not available."},
    {"search_index_model_failing", "The search model kept failing."},
    {"search_index_thumbnail_missing", "The photo had no thumbnail."},
    {"search_index_thumbnail_unreadable", "The thumbnail could not be read."},
    {"search_index_embedding_failed", "The photo could not be indexed."},
    {"search_index_records_rejected", "Some index records were refused."},
    {"search_index_store_failed", "The search index could not be saved."},
    {"search_index_work_set_unreadable", "The photos to index could not be read."},
    {"search_index_interrupted", "The search index was interrupted."},
    {"search_index_automatic_off", "Automatic indexing is off."},
    {"face_index_store_failed", "The face index could not be saved."},
    {"face_index_work_set_unreadable", "The faces to index could not be read."},
    {"face_index_interrupted", "The face index was interrupted."},
    {"work_set_unreadable", "The faces to index could not be read."},
    {"work_set_incomplete", "Some face records could not be read."},
    {"up_to_date", "The face index is up to date."},
    {"negative_detection_no_thumbnail", "The photo had no thumbnail."},
    {"negative_detection_failed_photos", "Some photos could not be checked."},
    {"negative_detection_interrupted", "Film-negative detection was interrupted."},
    {"negative_detection_work_set_unreadable", "The photos to check could not be read."},
    {"negative_detection_writeback_failed", "The results could not be saved."},
    {"video_rotation_unreadable", "The video's rotation could not be read."},
    {"video_bitrate_unreadable", "The video's bitrate could not be read."},
    {"video_audio_channels_unreadable", "The audio channels could not be read."},
    {"video_audio_sample_rate_unreadable", "The audio sample rate could not be read."},
    {"video_audio_bitrate_unreadable", "The audio bitrate could not be read."},
    {"video_metadata_warning_overflow", "More video warnings than are listed."},
    {"metadata_read_failed", "The photo's details could not be read."},
    {"metadata_reader_unavailable", "Photo details cannot be read right now."},
    {"metadata_read_failure_overflow", "More details could not be read than are listed."},
    {"destination_occupied", "A file is already at the destination."},
};

// "some_reason_code" as "Some reason code."
QString spelledOut(const std::string& code)
{
    // Outer underscores become spaces and are trimmed away: "_disk_full_" gives "Disk full."
    QString text = QString::fromStdString(code).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    // A code that is empty or made of underscores leaves nothing, and text[0] below needs at least
    // one character.
    if (text.isEmpty())
        return kMissingValueText;
    text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}
}  // namespace

std::optional<QDateTime> parseStoredTime(const std::string& text)
{
    // Date and time apart: read as one local wall time, a moment in a daylight-saving gap would shift.
    const QString cut = beforeFirstPoint(text);
    // The form is 10 characters of date, a space and 8 of time, 19 in all. A fraction was cut off
    // before, so "2026-03-04 10:00:00.5" passes, while a "T" in the middle does not.
    if (cut.size() != 19 || cut.at(10) != QLatin1Char(' '))
        return std::nullopt;
    const QDate date = QDate::fromString(cut.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(cut.mid(11), QStringLiteral("HH:mm:ss"));
    // The length test lets through values such as 2026-02-30 or 25:00:00; they are caught here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Stored times carry no zone of their own and are read as UTC.
    return QDateTime(date, time, QTimeZone::utc());
}

QString formatTime(const QDateTime& time, const QTimeZone& zone, bool includingZone)
{
    // The offset is taken from the converted moment, so it follows daylight saving at that time
    // and not today's. 10:00:00 UTC in a zone at +05:45 reads 15:45:00 +05:45.
    const QDateTime local = time.toTimeZone(zone);
    // The C locale keeps plain digits whatever the user's language.
    QString text = QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (includingZone)
        text += QLatin1Char(' ') + offsetText(local.offsetFromUtc());
    return text;
}

QString displayTime(const std::string& stored, const QTimeZone& zone)
{
    if (const auto time = parseStoredTime(stored))
        return formatTime(*time, zone, false);
    // Text that does not parse is shown without conversion, cut at its first point.
    return beforeFirstPoint(stored);
}

QString displayTimeWithZone(const std::string& stored, const QTimeZone& zone)
{
    if (const auto time = parseStoredTime(stored))
        return formatTime(*time, zone, true);
    // Nothing was converted here, so the text is labelled UTC and not with the zone's offset.
    return beforeFirstPoint(stored) + QStringLiteral(" UTC");
}

// The inverse of parseStoredTime() down to whole seconds; that function drops the fraction written
// here.
std::string storedTimeText(int64_t millisecondsSince1970)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(millisecondsSince1970, QTimeZone::utc());
    std::string text = QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    // Trailing zeros of the fraction go first: 1500 ms ends in "01.500" and becomes "01.5". For 0
    // ms the loop stops at the point, which protects the zeros of the seconds, and the point is
    // removed next.
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

QString outcomeTitle(const std::optional<std::string>& outcome)
{
    // A run without an outcome is taken as still going.
    if (!outcome)
        return QStringLiteral("Running\u2026");
    if (*outcome == "completed")
        return QStringLiteral("Completed");
    if (*outcome == "cancelled")
        return QStringLiteral("Cancelled");
    if (*outcome == "failed")
        return QStringLiteral("Failed");
    // An unknown outcome is shown as stored rather than hidden.
    return QString::fromStdString(*outcome);
}

// Separates interrupted runs from other failures. They are stored as "failed" too, and just the
// first word of the summary tells them apart, as in ImportInterruptionNotice::kInterruptedText.
QString outcomeLabel(const std::optional<std::string>& outcome, const std::optional<std::string>& summary)
{
    static const QString word = QStringLiteral("Interrupted");
    if (outcome == "failed" && summary) {
        const QString text = QString::fromStdString(*summary);
        // The word must end there: "Interrupted, the app quit" matches through its comma,
        // "Interruptedly" does not. The size is compared first, so at() never reads past a summary
        // that is just the word.
        if (text.startsWith(word) && (text.size() == word.size() || !text.at(word.size()).isLetterOrNumber()))
            return word;
    }
    return outcomeTitle(outcome);
}

QString reasonText(const std::string& code)
{
    for (const ReasonWords& known : kReasonWords)
        if (known.code == code)
            return QString::fromUtf8(known.words);
    // A code missing from the table still gives a readable sentence.
    return spelledOut(code);
}

// Decimal units, with 1000 bytes to a kilobyte. 999 gives "999 bytes" and 1600 gives "2 KB".
QString byteCountText(int64_t bytes)
{
    const QLocale locale;
    if (std::llabs(bytes) < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : locale.toString(qlonglong(bytes)) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Already in kilobytes, which is why unit 0 is KB.
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // Whole kilobytes, one decimal for megabytes, two from gigabytes on.
    while (std::abs(value) >= 999.5 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    QString digits = locale.toString(value, 'f', decimals);
    if (decimals > 0) {  // 2.0 MB reads 2 MB
        // The point comes from the locale, as the digits do; a fixed "." would miss the comma in
        // "2,0".
        const QString point = locale.decimalPoint();
        // Zeros are dropped up to the point, so 2.50 becomes 2.5 and 2.00 becomes "2.", whose
        // point is removed next. Whole kilobytes skip this block, so 120 KB keeps its zero.
        while (digits.endsWith(QLatin1Char('0')) && digits.contains(point))
            digits.chop(1);
        if (digits.endsWith(point))
            digits.chop(point.size());
    }
    return digits + QLatin1Char(' ') + QLatin1String(units[unit]);
}

std::optional<QDateTime> parseFileDate(const std::string& iso)
{
    const QString text = QString::fromStdString(iso);
    // Stricter than Qt's ISO parser, which also takes text without a zone and reads it as local
    // time. Seconds and a zone are required and fractions refused; the output of isoUtcText()
    // fits.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    // The pattern checks digits, not ranges, so a month of 13 fails here.
    return parsed.isValid() ? std::optional(parsed) : std::nullopt;
}

// Gives a date with a short month name in the locale's own order. Three orders are told apart:
// year first, day before month, and month first as the fallback.
QString abbreviatedDateText(const QDate& date, const QLocale& locale, bool withYear)
{
    // Qt has no date skeletons: the order of day, month and year is read from the short format,
    // skipping its quoted literals.
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    // -1 means the field was not found. Otherwise these hold the position of the field's first
    // letter, and the comparisons below rely on that.
    qsizetype day = -1, month = -1, year = -1;
    bool quoted = false, pointAfterDay = false;
    for (qsizetype index = 0; index < format.size(); ++index) {
        const QChar letter = format.at(index);
        // Letters inside quotes are literal text; a quoted "d" must not count as the day.
        if (letter == QLatin1Char('\''))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (letter == QLatin1Char('d') && day < 0) {
            day = index;
            // Steps over the whole run of d's to see what follows. In "dd.MM.yy" that is a point,
            // so the result is written "d. MMM".
            qsizetype end = index;
            while (end < format.size() && format.at(end) == QLatin1Char('d'))
                ++end;
            pointAfterDay = end < format.size() && format.at(end) == QLatin1Char('.');
        } else if (letter == QLatin1Char('M') && month < 0)
            month = index;
        else if (letter == QLatin1Char('y') && year < 0)
            year = index;
    }
    QString pattern;
    // A format like "yyyy/MM/dd" lands here. "dd/MM/yyyy" takes the next branch and "M/d/yy" the
    // last.
    if (year >= 0 && (month < 0 || year < month) && (day < 0 || year < day))
        pattern = withYear ? QStringLiteral("yyyy MMM d") : QStringLiteral("MMM d");
    else if (day >= 0 && month >= 0 && day < month)
        pattern = (pointAfterDay ? QStringLiteral("d. MMM") : QStringLiteral("d MMM"))
                  + (withYear ? QStringLiteral(" yyyy") : QString());
    else
        pattern = withYear ? QStringLiteral("MMM d, yyyy") : QStringLiteral("MMM d");
    return locale.toString(date, pattern);
}

// Three results: none for an absent or empty date, the raw text for one that does not parse, and a
// local date and time otherwise.
std::optional<QString> fileDateText(const std::optional<std::string>& iso)
{
    if (!iso || iso->empty())
        return std::nullopt;
    const std::optional<QDateTime> parsed = parseFileDate(*iso);
    if (!parsed)
        return QString::fromStdString(*iso);
    // Converted before the date is taken, since the local day can differ from the UTC day.
    const QDateTime local = parsed->toLocalTime();
    const QLocale locale;
    const QString joint = locale.language() == QLocale::English ? QStringLiteral(" at ") : QStringLiteral(", ");
    return abbreviatedDateText(local.date(), locale, true) + joint + locale.toString(local.time(), QLocale::ShortFormat);
}

// The parent folder of a path: "/a/b/" gives "/a" and "/a" gives "/". A bare name without a slash
// has no folder to show.
QString folderText(const std::optional<std::string>& path)
{
    if (!path || path->empty())
        return kMissingValueText;
    std::string folder = *path;
    // Trailing slashes go first, or the last slash would be the end of the path itself. The size
    // test keeps the root "/" from becoming empty.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/")
        return QStringLiteral("/");
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return kMissingValueText;
    // A slash at position 0 means the parent is the root; substr(0, 0) would give an empty text.
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    // The path is raw bytes from the file system, so Qt's file-name decoding is used for display.
    return QFile::decodeName(QByteArray::fromStdString(folder));
}

QString fileNameText(const std::optional<std::string>& path)
{
    if (!path || path->empty())
        return kMissingValueText;
    std::string name = *path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const size_t slash = name.rfind('/');
    // The root is left as "/"; cutting after its slash would leave an empty name. A path without a
    // slash is already the name.
    if (slash != std::string::npos && name.size() > 1)
        name = name.substr(slash + 1);
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// Builds one line from the five counts that are present in every sample, then appends a sentence
// for each optional count that was given.
QString cullingProgressLine(const coreapi::CullingSample& sample)
{
    QString line = QString::fromStdString(sample.stage) + QStringLiteral(". Examined ") + number(sample.examined)
                   + QStringLiteral(" of ") + number(sample.focusTotal) + QStringLiteral(" photos, ")
                   + number(sample.analyzed) + QStringLiteral(" analyzed, ") + number(sample.skipped)
                   + QStringLiteral(" skipped, ") + number(sample.failed) + QStringLiteral(" failed.");
    // These tests ask whether a count is present, not whether it is above zero, so a reported 0 is
    // still written.
    if (sample.groupCandidates)
        line += QLatin1Char(' ') + number(*sample.groupCandidates) + QStringLiteral(" grouping candidates.");
    if (sample.featurePrints)
        line += QLatin1Char(' ') + number(*sample.featurePrints) + QStringLiteral(" comparison prints.");
    if (sample.groupMembers)
        line += QLatin1Char(' ') + number(*sample.groupMembers) + QStringLiteral(" group members.");
    // Done and total are optional separately: 3 and 10 give "3 of 10 comparisons.", 3 alone "3
    // comparisons.", and 10 as the total alone "10 comparisons planned."
    if (sample.comparisons && sample.comparisonTotal)
        line += QLatin1Char(' ') + number(*sample.comparisons) + QStringLiteral(" of ") + number(*sample.comparisonTotal)
                + QStringLiteral(" comparisons.");
    else if (sample.comparisons)
        line += QLatin1Char(' ') + number(*sample.comparisons) + QStringLiteral(" comparisons.");
    else if (sample.comparisonTotal)
        line += QLatin1Char(' ') + number(*sample.comparisonTotal) + QStringLiteral(" comparisons planned.");
    return line;
}

}  // namespace ovelmere
