#pragma once

#include <vector>

#include <QSet>
#include <QString>
#include <QStringList>

#include "app/help/HelpTopic.h"

namespace ovelmere::help {

// The words of a text, in order with repeats: folded for case and diacritics under the current
// locale, lowercased, cut into runs of letters and numbers (by grapheme cluster).
QStringList searchTokens(const QString& text);

// Word search over the loaded topics. Built once, off the main thread; not changed afterwards.
class HelpSearchIndex {
public:
    static constexpr int kTitleWeight = 100;
    static constexpr int kSummaryWeight = 20;
    static constexpr int kShortestPrefix = 4;

    explicit HelpSearchIndex(const std::vector<HelpTopic>& topics);

    // Topics holding every word of the query (a word of 4 characters or more also matches
    // words that begin with it), best first. A query without words finds nothing.
    std::vector<HelpTopic> search(const QString& query) const;

private:
    struct Field {
        QSet<QString> exact;
        QStringList distinct;
    };
    struct Entry {
        HelpTopic topic;
        Field title;
        Field summary;
        Field all;
    };

    static Field makeField(const QStringList& words);
    static bool matches(const QString& word, const Field& field);

    std::vector<Entry> m_entries;
};

}  // namespace ovelmere::help
