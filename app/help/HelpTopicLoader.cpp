/*
 * Finds the help topic files under a resource root, parses them and returns them sorted for
 * display. loadAllTopics() drives the work: topicFilePaths() chooses the files, loadTopic()
 * decodes each one and normalizes its line ends, and parseHeader() separates the leading comment
 * lines from the body. Missing or malformed headers fall back to defaults, while a file that
 * cannot be read or is not valid UTF-8 is left out. Illustrations are looked up separately, by
 * file name in a similar list of directories.
 */
#include "app/help/HelpTopicLoader.h"

#include <algorithm>


#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include "app/help/HelpText.h"
#include "platform/files/ContentFile.h"

namespace ovelmere::help {

namespace {

constexpr int64_t kDefaultOrder = 1000;

std::optional<QByteArray> readWholeFile(const QString& path)
{
    auto file = platform::ContentFile::open(QFile::encodeName(path).toStdString());
    if (!file.ok())
        return std::nullopt;
    const std::optional<std::string> bytes = file.readRest();
    if (!bytes)
        return std::nullopt;
    return QByteArray::fromStdString(*bytes);
}

// Accepts an optional sign followed by ASCII digits, so "+5" gives 5 and "-3" gives -3. A lone
// sign, "12a" or a number too large for 64 bits gives the default order.
int64_t parseOrder(const QString& value)
{
    const QString text = trimHelpWhitespace(value);
    qsizetype digitsFrom = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (text.size() <= digitsFrom)
        return kDefaultOrder;
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return kDefaultOrder;
    bool ok = false;
    const qlonglong order = text.toLongLong(&ok, 10);
    return ok ? order : kDefaultOrder;
}

// Cuts at the last dot only, so "a.b.md" gives "a.b"; a name whose only dot comes first, such as
// ".md", is kept whole.
QString baseName(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? name : name.left(dot);
}

}  // namespace

// With one thread, tasks run one at a time. The pool is never deleted, so no destructor waits for
// its tasks at exit.
QThreadPool& helpContentQueue()
{
    static QThreadPool* queue = [] {
        auto* pool = new QThreadPool;  // lives until the process ends
        pool->setObjectName(QStringLiteral("help-content"));
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *queue;
}

HelpTopicLoader::HelpTopicLoader(QString resourceRoot)
    : m_root(std::move(resourceRoot))
{
}

// Needs a living QCoreApplication, because Qt derives the directory from it.
QString HelpTopicLoader::defaultResourceRoot()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
}

// The first entry stands for the root itself. Order matters: when two directories hold the same
// file name, the earlier one wins.
const QStringList& HelpTopicLoader::topicSubdirectories()
{
    static const QStringList list{QString(), QStringLiteral("Help/Topics"), QStringLiteral("Topics"),
                                  QStringLiteral("Help")};
    return list;
}

const QStringList& HelpTopicLoader::illustrationSubdirectories()
{
    static const QStringList list{QString(), QStringLiteral("Help/Images"), QStringLiteral("Images"),
                                  QStringLiteral("Help")};
    return list;
}

// Duplicates are judged by file name, not by topic id, so two differently named files declaring
// the same id are both returned.
QStringList HelpTopicLoader::topicFilePaths() const
{
    QStringList paths;
    QSet<QString> names;
    for (const QString& sub : topicSubdirectories()) {
        const QDir dir(sub.isEmpty() ? m_root : m_root + u'/' + sub);
        const QFileInfoList files =
            dir.entryInfoList({QStringLiteral("*.md")}, QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& file : files) {
            if (names.contains(file.fileName()))
                continue;
            names.insert(file.fileName());
            paths.append(file.filePath());
        }
    }
    return paths;
}

QString HelpTopicLoader::normalizeLineEndings(const QString& text)
{
    if (!text.contains(u'\r'))
        return text;
    QString result;
    result.reserve(text.size());
    // Remembers that the last character was a CR already written as LF, so the LF of a CRLF pair
    // is dropped: "a\r\nb\rc" becomes "a\nb\nc".
    bool afterCr = false;
    for (QChar c : text) {
        if (c == u'\r') {
            result.append(u'\n');
            afterCr = true;
            continue;
        }
        if (!(c == u'\n' && afterCr))
            result.append(c);
        afterCr = false;
    }
    return result;
}

// Reads comment lines until the first non-blank line that is not a complete one-line comment; the
// body starts there. Blank lines and comments without a colon are skipped. A repeated key keeps
// its last value.
HelpTopicLoader::Header HelpTopicLoader::parseHeader(const QString& text)
{
    Header header;
    const QStringList lines = text.split(u'\n');
    qsizetype first = 0;
    for (; first < lines.size(); ++first) {
        const QString line = trimHelpWhitespace(lines[first]);
        if (line.isEmpty())
            continue;
        if (!(line.startsWith(QStringLiteral("<!--")) && line.endsWith(QStringLiteral("-->"))))
            break;
        QString inner = line.mid(4);
        // In "<!-->" the opening and closing marks overlap, so only one character is left to chop.
        inner.chop(std::min<qsizetype>(3, inner.size()));
        inner = trimHelpWhitespace(inner);
        const qsizetype colon = inner.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = trimHelpWhitespace(QStringView(inner).left(colon)).toLower();
        // Splitting at the first colon keeps later ones: "<!-- Title: Crop: basics -->" stores
        // "Crop: basics" under "title".
        if (!key.isEmpty())
            header.values[key] = trimHelpWhitespace(QStringView(inner).mid(colon + 1));
    }
    header.body = lines.mid(first).join(u'\n');
    return header;
}

std::optional<QString> HelpTopicLoader::firstHeadingTitle(const QString& body)
{
    for (const QString& line : body.split(u'\n')) {
        const QString trimmed = trimHelpWhitespace(line);
        if (trimmed.startsWith(QStringLiteral("# ")))
            return trimHelpWhitespace(QStringView(trimmed).mid(2));
    }
    return std::nullopt;
}

std::optional<HelpTopic> HelpTopicLoader::loadTopic(const QString& path)
{
    const std::optional<QByteArray> bytes = readWholeFile(path);
    if (!bytes)
        return std::nullopt;
    // Stateless makes a character cut off at the end of the file count as an error instead of
    // being held for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so it must come before hasError().
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    // A byte order mark left in place would keep the first line from being recognised as a header
    // comment.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const Header header = parseHeader(normalizeLineEndings(text));
    const auto value = [&header](const char* key) -> std::optional<QString> {
        const auto found = header.values.find(QString::fromLatin1(key));
        if (found == header.values.end())
            return std::nullopt;
        return found->second;
    };

    HelpTopic topic;
    const QString base = baseName(path);
    // The fallbacks apply to absent headers only; one that is present with a blank value is used
    // as it is.
    topic.id = value("topic-id").value_or(base);
    topic.title = value("title").value_or(firstHeadingTitle(header.body).value_or(base));
    topic.order = value("order") ? parseOrder(*value("order")) : kDefaultOrder;
    topic.category = helpCategoryFromRawValue(value("category").value_or(QString())).value_or(HelpCategory::start);
    topic.summary = value("summary").value_or(QString());
    topic.body = header.body;
    return topic;
}

std::vector<HelpTopic> HelpTopicLoader::loadAllTopics() const
{
    std::vector<HelpTopic> topics;
    for (const QString& path : topicFilePaths())
        if (auto topic = loadTopic(path))
            topics.push_back(std::move(*topic));
    // Equal orders are settled by title, ignoring case, and remaining ties keep the file order
    // because the sort is stable. The sidebar groups inherit this order.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(topics.begin(), topics.end(), [&collator](const HelpTopic& a, const HelpTopic& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return collator.compare(a.title, b.title) < 0;
    });
    return topics;
}

// Directories in the reference are ignored, so "x/crop.png" and "crop.png" find the same file.
// Names without a base or an extension, such as ".png" or "crop.", are rejected before the disk is
// touched.
std::optional<QString> HelpTopicLoader::illustrationPath(const QString& reference) const
{
    const QString file = lastPathComponent(reference);
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot <= 0 || dot == file.size() - 1)
        return std::nullopt;
    for (const QString& sub : illustrationSubdirectories()) {
        const QString candidate = (sub.isEmpty() ? m_root : m_root + u'/' + sub) + u'/' + file;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

}  // namespace ovelmere::help
