#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "app/help/HelpSearchIndex.h"
#include "app/help/HelpTopic.h"
#include "app/help/HelpTopicLoader.h"

namespace ovelmere::help {

// One history entry: a topic and a block index (-1 is the top of the topic).
struct HelpLocation {
    QString topicId{};
    int64_t block = -1;
    friend bool operator==(const HelpLocation&, const HelpLocation&) = default;
};

// A request to the topic view to show a place; a new token for each request, so that asking
// twice for the same place scrolls twice.
struct HelpScrollRequest {
    QString topicId{};
    int64_t block = -1;
    QUuid token{};
    friend bool operator==(const HelpScrollRequest&, const HelpScrollRequest&) = default;
};

// The state of one help window: topics, selection, history, search. Main thread only. Each
// observed property has its own change signal, emitted only when the value really changed; the
// pending topic has none, as only the model reads it when the topics arrive.
class HelpWindowModel : public QObject {
    Q_OBJECT
public:
    inline static const QString kHomeTopicId = QStringLiteral("help-home");

    // Starts reading the topics and building the search index on the help-content queue.
    explicit HelpWindowModel(HelpTopicLoader loader, QObject* parent = nullptr);

    const std::vector<HelpTopic>& topics() const { return m_topics; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& selectedTopicId() const { return m_selectedTopicId; }
    const std::optional<HelpScrollRequest>& scrollRequest() const { return m_scrollRequest; }
    const QString& searchText() const { return m_searchText; }
    int64_t findRequestGeneration() const { return m_findRequestGeneration; }
    const std::optional<QString>& pendingTopicId() const { return m_pendingTopicId; }
    const std::vector<HelpLocation>& history() const { return m_history; }
    int64_t historyIndex() const { return m_historyIndex; }
    int64_t historyCount() const { return m_historyCount; }
    bool hasSearchIndex() const { return m_searchIndex.has_value(); }

    void setSearchText(const QString& text);
    void requestFind();

    void openTopic(const QString& id);
    void navigate(const QString& topicId, int64_t block);
    void goBack();
    void goForward();
    void goHome();
    bool canGoForward() const;
    void rememberVisibleBlock(int64_t block, const QString& topicId);
    std::optional<QString> homeTopicId() const;
    bool isSearching() const;
    // The search of the current text, memoised by the exact text; empty until the index exists.
    std::vector<HelpTopic> searchResults();
    std::vector<HelpTopic> topics(HelpCategory category) const;
    // The selected topic: the first topic with the selected id, if any.
    const HelpTopic* selectedTopic() const;

    // Follows a help link as written. False when the system should open it (web and mail links);
    // true when help dealt with it, also when it led nowhere.
    bool handleLink(const QString& link);

signals:
    void topicsChanged();
    void isLoadingChanged();
    void selectedTopicIdChanged(const std::optional<QString>& previous);
    void scrollRequestChanged();
    void searchTextChanged();
    void findRequestGenerationChanged();
    void historyIndexChanged();
    void historyCountChanged();
    void searchIndexChanged();

private:
    void applyLoadedTopics(std::vector<HelpTopic> topics);
    void applySearchIndex(HelpSearchIndex index);
    void applyCurrentLocation();
    void setSelectedTopicId(std::optional<QString> id);
    void setScrollRequest(std::optional<HelpScrollRequest> request);
    void setPendingTopicId(std::optional<QString> id);
    void setHistoryIndex(int64_t index);
    void setHistoryCount(int64_t count);
    bool hasTopic(const QString& id) const;

    std::vector<HelpTopic> m_topics;
    bool m_isLoading = true;
    std::optional<QString> m_selectedTopicId;
    std::optional<HelpScrollRequest> m_scrollRequest;
    QString m_searchText;
    int64_t m_findRequestGeneration = 0;
    std::optional<QString> m_pendingTopicId;
    std::vector<HelpLocation> m_history;
    int64_t m_historyIndex = -1;
    int64_t m_historyCount = 0;
    std::optional<HelpSearchIndex> m_searchIndex;
    std::optional<std::pair<QString, std::vector<HelpTopic>>> m_searchMemo;
};

}  // namespace ovelmere::help
