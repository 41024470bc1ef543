/*
 * Loads the help topics on a background queue and keeps the state of browsing and searching them.
 * The topics reach the main thread first and the search index follows; a topic asked for before
 * then is parked and opened on arrival. A move to a topic is recorded in the history, and the
 * current history entry then sets the selection and a scroll request. Links are split as text,
 * matched to a loaded topic and heading, and join the same path.
 */
#include "app/help/HelpWindowModel.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include "app/help/HelpHeadings.h"

namespace ovelmere::help {

namespace {

// Compared with the lowercased scheme from splitLink, so it must stay lowercase itself.
const QString kHelpScheme = QStringLiteral("ovelmere-help");

// Order counts as well as content: the same ids in another order are a change.
bool sameIds(const std::vector<HelpTopic>& a, const std::vector<HelpTopic>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id)
            return false;
    return true;
}

// The parts of a link that help reads, taken from the text as written (topic ids keep their
// letter case, which a parsed URL's host would not).
struct LinkParts {
    QString scheme;  // lowercased; empty when the link has none
    // Unset without "//" and also when nothing is left between "//" and the next slash.
    std::optional<QString> host;
    QString path;
    // Unset without a '#', but set and empty for a link that ends in one.
    std::optional<QString> fragment;
};

LinkParts splitLink(const QString& link)
{
    LinkParts parts;
    QString rest = link;
    // The fragment is cut off first, so a '?' or '/' inside it is not taken for part of the
    // address.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        parts.fragment = QUrl::fromPercentEncoding(rest.mid(hash + 1).toUtf8());
        rest = rest.left(hash);
    }
    const qsizetype query = rest.indexOf(u'?');
    if (query >= 0)
        rest = rest.left(query);
    static const QRegularExpression schemePattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const QRegularExpressionMatch match = schemePattern.match(rest);
    if (match.hasMatch()) {
        parts.scheme = match.captured(1).toLower();
        rest = rest.mid(match.capturedLength());
    }
    if (rest.startsWith(QStringLiteral("//"))) {
        rest = rest.mid(2);
        const qsizetype slash = rest.indexOf(u'/');
        QString authority = slash < 0 ? rest : rest.left(slash);
        rest = slash < 0 ? QString() : rest.mid(slash);
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0)
            authority = authority.mid(at + 1);
        // Decoded only after the cuts, so an encoded slash does not end the host early.
        if (!authority.isEmpty())
            parts.host = QUrl::fromPercentEncoding(authority.toUtf8());
    }
    parts.path = QUrl::fromPercentEncoding(rest.toUtf8());
    return parts;
}

}  // namespace

HelpWindowModel::HelpWindowModel(HelpTopicLoader loader, QObject* parent)
    : QObject(parent)
{
    // The model may be destroyed while the queue is still working. The results are therefore
    // posted to the application object, and the guarded pointer is tested on arrival in the main
    // thread.
    QPointer<HelpWindowModel> self(this);
    helpContentQueue().start([self, loader = std::move(loader)] {
        std::vector<HelpTopic> topics = loader.loadAllTopics();
        // Posted before the index is built, so the topics can be shown without waiting for it. The
        // lambda takes a copy, as the index still needs the local list.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, topics]() mutable {
                if (self)
                    self->applyLoadedTopics(std::move(topics));
            },
            Qt::QueuedConnection);
        HelpSearchIndex index(topics);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, index = std::move(index)]() mutable {
                if (self)
                    self->applySearchIndex(std::move(index));
            },
            Qt::QueuedConnection);
    });
}

// Listeners to topicsChanged run while isLoading is still true, so a topic they open is parked and
// picked up further down.
void HelpWindowModel::applyLoadedTopics(std::vector<HelpTopic> topics)
{
    const bool changed = !sameIds(m_topics, topics);
    m_topics = std::move(topics);
    if (changed)
        emit topicsChanged();
    m_searchMemo.reset();
    // Must be cleared before the openTopic calls below, which would otherwise only park the id
    // again.
    if (m_isLoading) {
        m_isLoading = false;
        emit isLoadingChanged();
    }
    // The pending id is cleared before use; if no such topic was loaded, the home topic opens
    // instead.
    if (m_pendingTopicId) {
        const QString pending = *m_pendingTopicId;
        setPendingTopicId(std::nullopt);
        if (hasTopic(pending)) {
            openTopic(pending);
            return;
        }
    }
    if (const auto home = homeTopicId())
        openTopic(*home);
}

void HelpWindowModel::applySearchIndex(HelpSearchIndex index)
{
    m_searchIndex = std::move(index);
    emit searchIndexChanged();
    m_searchMemo.reset();
}

void HelpWindowModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

// A counter rather than a flag, so that each request is a change and sends the signal.
void HelpWindowModel::requestFind()
{
    ++m_findRequestGeneration;
    emit findRequestGenerationChanged();
}

void HelpWindowModel::openTopic(const QString& id)
{
    // A later request replaces the parked one, so the last topic asked for wins.
    if (m_isLoading) {
        setPendingTopicId(id);
        return;
    }
    if (m_selectedTopicId == id)
        return;
    navigate(id, -1);
}

// Unlike openTopic, this adds an entry even for the topic already shown, which lets links within a
// topic be undone with goBack.
void HelpWindowModel::navigate(const QString& topicId, int64_t block)
{
    if (!hasTopic(topicId))
        return;
    // Drops the entries ahead of the current one. With four entries and index 1, two are kept, the
    // new one makes three, and the index becomes 2; an index of -1 empties the list.
    m_history.resize(size_t(m_historyIndex + 1));
    m_history.push_back({topicId, block});
    // The index signal goes out while the count may still be the old one, so a view that shows
    // canGoForward needs both signals.
    setHistoryIndex(int64_t(m_history.size()) - 1);
    setHistoryCount(int64_t(m_history.size()));
    applyCurrentLocation();
}

void HelpWindowModel::goBack()
{
    if (m_historyIndex < 1)
        return;
    setHistoryIndex(m_historyIndex - 1);
    setSearchText(QString());
    applyCurrentLocation();
}

void HelpWindowModel::goForward()
{
    if (!canGoForward())
        return;
    setHistoryIndex(m_historyIndex + 1);
    setSearchText(QString());
    applyCurrentLocation();
}

void HelpWindowModel::goHome()
{
    setSearchText(QString());
    const auto home = homeTopicId();
    if (!home)
        return;
    // Already at home: only scrolls to the top, without a new history entry.
    if (m_selectedTopicId == *home) {
        setScrollRequest(HelpScrollRequest{*home, -1, QUuid::createUuid()});
        return;
    }
    openTopic(*home);
}

bool HelpWindowModel::canGoForward() const
{
    return m_historyIndex >= 0 && m_historyIndex + 1 < m_historyCount;
}

// Gives goBack and goForward the place to return to. A report about a topic that is no longer
// selected is dropped, so it cannot overwrite another entry's block.
void HelpWindowModel::rememberVisibleBlock(int64_t block, const QString& topicId)
{
    if (m_historyIndex < 0 || m_historyIndex >= int64_t(m_history.size()))
        return;
    if (m_selectedTopicId != topicId)
        return;
    m_history[size_t(m_historyIndex)].block = block;
}

std::optional<QString> HelpWindowModel::homeTopicId() const
{
    if (hasTopic(kHomeTopicId))
        return kHomeTopicId;
    if (m_topics.empty())
        return std::nullopt;
    return m_topics.front().id;
}

bool HelpWindowModel::isSearching() const
{
    return !m_searchText.trimmed().isEmpty();
}

std::vector<HelpTopic> HelpWindowModel::searchResults()
{
    if (!m_searchIndex)
        return {};
    // One result is kept, keyed by the untrimmed text, so adding a space searches again.
    if (m_searchMemo && m_searchMemo->first == m_searchText)
        return m_searchMemo->second;
    std::vector<HelpTopic> results = m_searchIndex->search(m_searchText);
    m_searchMemo = std::pair{m_searchText, results};
    return results;
}

std::vector<HelpTopic> HelpWindowModel::topics(HelpCategory category) const
{
    std::vector<HelpTopic> result;
    for (const HelpTopic& topic : m_topics)
        if (topic.category == category)
            result.push_back(topic);
    return result;
}

// The pointer leads into m_topics and is valid only until the list is replaced.
const HelpTopic* HelpWindowModel::selectedTopic() const
{
    if (!m_selectedTopicId)
        return nullptr;
    for (const HelpTopic& topic : m_topics)
        if (topic.id == *m_selectedTopicId)
            return &topic;
    return nullptr;
}

bool HelpWindowModel::handleLink(const QString& link)
{
    const LinkParts parts = splitLink(link);
    if (parts.scheme == u"https" || parts.scheme == u"http" || parts.scheme == u"mailto")
        return false;
    std::optional<QString> topicId;
    if (parts.scheme == kHelpScheme) {
        topicId = parts.host;
    } else if (!parts.scheme.isEmpty()) {
        return true;
    } else if (!parts.path.isEmpty()) {
        // The file name without its last extension is the id: "guide/Export.md" gives "Export".
        QString name = parts.path.mid(parts.path.lastIndexOf(u'/') + 1);
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot >= 0)
            name = name.left(dot);
        topicId = name;
    } else {
        // A bare "#heading" stays in the selected topic.
        topicId = m_selectedTopicId;
    }
    if (!topicId)
        return true;
    const HelpTopic* topic = nullptr;
    for (const HelpTopic& candidate : m_topics)
        if (candidate.id == *topicId) {
            topic = &candidate;
            break;
        }
    if (!topic)
        return true;
    int64_t block = -1;
    if (parts.fragment && !parts.fragment->isEmpty()) {
        const std::vector<HelpHeading> list = headings(*topic);
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&parts](const HelpHeading& heading) { return heading.slug == *parts.fragment; });
        // An unknown heading returns before the search text or the history is touched.
        if (found == list.end())
            return true;
        block = found->index;
    }
    // Copied because the signals sent below run other code while the topic pointer leads into
    // m_topics.
    const QString id = topic->id;
    setSearchText(QString());
    navigate(id, block);
    return true;
}

// Needs a valid history index. The entry is copied, since a listener to the selection change may
// alter the history before the scroll request is made.
void HelpWindowModel::applyCurrentLocation()
{
    const HelpLocation location = m_history[size_t(m_historyIndex)];
    setSelectedTopicId(location.topicId);
    setScrollRequest(HelpScrollRequest{location.topicId, location.block, QUuid::createUuid()});
}

void HelpWindowModel::setSelectedTopicId(std::optional<QString> id)
{
    if (id == m_selectedTopicId)
        return;
    const std::optional<QString> previous = m_selectedTopicId;
    m_selectedTopicId = std::move(id);
    emit selectedTopicIdChanged(previous);
}

void HelpWindowModel::setScrollRequest(std::optional<HelpScrollRequest> request)
{
    if (request == m_scrollRequest)
        return;
    m_scrollRequest = std::move(request);
    emit scrollRequestChanged();
}

void HelpWindowModel::setPendingTopicId(std::optional<QString> id)
{
    m_pendingTopicId = std::move(id);
}

void HelpWindowModel::setHistoryIndex(int64_t index)
{
    if (index == m_historyIndex)
        return;
    m_historyIndex = index;
    emit historyIndexChanged();
}

void HelpWindowModel::setHistoryCount(int64_t count)
{
    if (count == m_historyCount)
        return;
    m_historyCount = count;
    emit historyCountChanged();
}

bool HelpWindowModel::hasTopic(const QString& id) const
{
    return std::any_of(m_topics.begin(), m_topics.end(), [&id](const HelpTopic& topic) { return topic.id == id; });
}

}  // namespace ovelmere::help
