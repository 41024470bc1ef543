#include "app/operationlog/records/OperationLogFormatting.h"

#include <cmath>

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace ovelmere {
namespace {

QString beforeFirstPoint(const std::string& text)
{
    return QString::fromStdString(text.substr(0, text.find('.')));
}

QString offsetText(int offsetSeconds)
{
    const QChar sign = offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    const int minutes = std::abs(offsetSeconds) / 60;
    return QStringLiteral("%1%2:%3").arg(sign).arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10,
                                                                                              QLatin1Char('0'));
}

QString number(uint64_t value)
{
    return QString::number(value);
}

}  // namespace

std::optional<QDateTime> parseStoredTime(const std::string& text)
{
    // Date and time apart: read as one local wall time, a moment in a daylight-saving gap would shift.
    const QString cut = beforeFirstPoint(text);
    if (cut.size() != 19 || cut.at(10) != QLatin1Char(' '))
        return std::nullopt;
    const QDate date = QDate::fromString(cut.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(cut.mid(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

QString formatTime(const QDateTime& time, const QTimeZone& zone, bool includingZone)
{
    const QDateTime local = time.toTimeZone(zone);
    QString text = QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (includingZone)
        text += QLatin1Char(' ') + offsetText(local.offsetFromUtc());
    return text;
}

QString displayTime(const std::string& stored, const QTimeZone& zone)
{
    if (const auto time = parseStoredTime(stored))
        return formatTime(*time, zone, false);
    return beforeFirstPoint(stored);
}

QString displayTimeWithZone(const std::string& stored, const QTimeZone& zone)
{
    if (const auto time = parseStoredTime(stored))
        return formatTime(*time, zone, true);
    return beforeFirstPoint(stored) + QStringLiteral(" UTC");
}

std::string storedTimeText(int64_t millisecondsSince1970)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(millisecondsSince1970, QTimeZone::utc());
    std::string text = QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

QString outcomeTitle(const std::optional<std::string>& outcome)
{
    if (!outcome)
        return QStringLiteral("Running\u2026");
    if (*outcome == "completed")
        return QStringLiteral("Completed");
    if (*outcome == "cancelled")
        return QStringLiteral("Cancelled");
    if (*outcome == "failed")
        return QStringLiteral("Failed");
    return QString::fromStdString(*outcome);
}

QString outcomeLabel(const std::optional<std::string>& outcome, const std::optional<std::string>& summary)
{
    static const QString word = QStringLiteral("Interrupted");
    if (outcome == "failed" && summary) {
        const QString text = QString::fromStdString(*summary);
        if (text.startsWith(word) && (text.size() == word.size() || !text.at(word.size()).isLetterOrNumber()))
            return word;
    }
    return outcomeTitle(outcome);
}

QString byteCountText(int64_t bytes)
{
    const QLocale locale;
    if (std::llabs(bytes) < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : locale.toString(qlonglong(bytes)) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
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
        const QString point = locale.decimalPoint();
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
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    return parsed.isValid() ? std::optional(parsed) : std::nullopt;
}

std::optional<QString> fileDateText(const std::optional<std::string>& iso)
{
    if (!iso || iso->empty())
        return std::nullopt;
    const std::optional<QDateTime> parsed = parseFileDate(*iso);
    if (!parsed)
        return QString::fromStdString(*iso);
    const QDateTime local = parsed->toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}

QString folderText(const std::optional<std::string>& path)
{
    if (!path || path->empty())
        return kMissingValueText;
    std::string folder = *path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder == "/")
        return QStringLiteral("/");
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return kMissingValueText;
    folder = slash == 0 ? "/" : folder.substr(0, slash);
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
    if (slash != std::string::npos && name.size() > 1)
        name = name.substr(slash + 1);
    return QFile::decodeName(QByteArray::fromStdString(name));
}

QString cullingProgressLine(const coreapi::CullingSample& sample)
{
    QString line = QString::fromStdString(sample.stage) + QStringLiteral(". Examined ") + number(sample.examined)
                   + QStringLiteral(" of ") + number(sample.focusTotal) + QStringLiteral(" photos, ")
                   + number(sample.analyzed) + QStringLiteral(" analyzed, ") + number(sample.skipped)
                   + QStringLiteral(" skipped, ") + number(sample.failed) + QStringLiteral(" failed.");
    if (sample.groupCandidates)
        line += QLatin1Char(' ') + number(*sample.groupCandidates) + QStringLiteral(" grouping candidates.");
    if (sample.featurePrints)
        line += QLatin1Char(' ') + number(*sample.featurePrints) + QStringLiteral(" comparison prints.");
    if (sample.groupMembers)
        line += QLatin1Char(' ') + number(*sample.groupMembers) + QStringLiteral(" group members.");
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
