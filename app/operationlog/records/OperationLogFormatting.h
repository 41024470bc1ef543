#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The texts every view of the operation log shares, so that one value reads the same in the
// run list, the events table, the entry sheet and the export. Pure functions.

// A missing value is shown as one em dash, never as an empty cell.
inline const QString kMissingValueText = QStringLiteral("\u2014");

// A stored time ("yyyy-MM-dd HH:mm:ss" in UTC, optionally a point and fraction digits).
std::optional<QDateTime> parseStoredTime(const std::string& text);
// "yyyy-MM-dd HH:mm:ss", with " +hh:mm" (never a letter) when `includingZone`.
QString formatTime(const QDateTime& time, const QTimeZone& zone, bool includingZone);
// A stored time in `zone`; an unparsable text up to its first point, unchanged.
QString displayTime(const std::string& stored, const QTimeZone& zone);
// The same with the zone; an unparsable text (up to its first point) followed by " UTC".
QString displayTimeWithZone(const std::string& stored, const QTimeZone& zone);
// The stored time text of a moment, with the fraction's trailing zeros (and a bare point) dropped.
std::string storedTimeText(int64_t millisecondsSince1970);

// "Running…" for none, the title of a known outcome token, any other text unchanged.
QString outcomeTitle(const std::optional<std::string>& outcome);
// "Interrupted" for a failed run whose summary begins with the word Interrupted; else the title.
QString outcomeLabel(const std::optional<std::string>& outcome, const std::optional<std::string>& summary);

// A reason code in words for the window: a short sentence for a code the passes record, the
// code's words otherwise ("Some reason code."). The stored code never changes.
QString reasonText(const std::string& code);

// A byte count in decimal units as file sizes are shown; 0 reads "0 bytes", never a word.
QString byteCountText(int64_t bytes);
// A file date text in the internet date-time form (whole seconds, a T, "Z" or an offset).
std::optional<QDateTime> parseFileDate(const std::string& iso);
// A day with its abbreviated month name, day and month in the order of the locale's short date
// format: "Mar 4" in the United States, "4 Mar" in Britain, "4. März" in Germany; with the year
// when `withYear`: "Mar 4, 2026", "4 Mar 2026", "2026 Mar 4" where the year comes first.
QString abbreviatedDateText(const QDate& date, const QLocale& locale, bool withYear);
// A file date text (ISO 8601 internet date-time) in the user's locale and time zone, a medium
// date and a short time ("Jan 31, 2026 at 10:05 AM"); none for none or an empty text; a text
// that is no such date unchanged.
std::optional<QString> fileDateText(const std::optional<std::string>& iso);
// The folder of a path ("/" for a file in the root); "—" for none, an empty path or a bare name.
QString folderText(const std::optional<std::string>& path);
// The last component of a path, or "—" without one.
QString fileNameText(const std::optional<std::string>& path);
// The live line of a culling run's progress, numbers without grouping.
QString cullingProgressLine(const coreapi::CullingSample& sample);

}  // namespace ovelmere
