/*
 * Builds the list of names for a face from keywords and persons, which nameSuggestions can then
 * filter for each typed text without reading the catalogue again.
 */
#include "app/faces/FaceNameSuggestions.h"

#include <algorithm>
#include <set>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::faces {

QString trimmedText(const QString& text)
{
    return text.trimmed();
}

std::vector<QString> faceNameSuggestionLabels(const std::vector<coreapi::KeywordNode>& keywords,
                                              const std::vector<coreapi::PersonSummaryRecord>& persons)
{
    std::set<QString> names;
    const QChar separator(0x1F);
    for (const coreapi::KeywordNode& keyword : keywords) {
        // Empty parts count as levels, so "People", an empty level and a name make three and are
        // skipped; "People" alone makes one and is skipped too.
        const QStringList levels = QString::fromStdString(keyword.path).split(separator, Qt::KeepEmptyParts);
        if (levels.size() != 2 || levels[0] != QStringLiteral("People"))
            continue;
        const QString label = trimmedText(QString::fromStdString(keyword.label));
        if (!label.isEmpty())
            names.insert(label);
    }
    for (const coreapi::PersonSummaryRecord& person : persons) {
        const QString name = trimmedText(QString::fromStdString(person.personName));
        if (!name.isEmpty())
            names.insert(name);
    }
    std::vector<QString> sorted(names.begin(), names.end());
    // The set removes only exact duplicates, so "Anna" and "anna" both stay. They compare equal
    // here, and the stable sort keeps the set's order, "Anna" first.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()) < 0;
    });
    return sorted;
}

std::vector<QString> nameSuggestions(const std::vector<QString>& labels, const QString& text)
{
    const QString typed = trimmedText(text);
    if (typed.isEmpty())
        return labels;
    // Typing "an" against "an", "An" and "Anna" gives "An" and "Anna": the prefix ignores case,
    // the exclusion does not.
    const QString prefix = typed.toLower();
    std::vector<QString> matching;
    for (const QString& label : labels)
        if (label.toLower().startsWith(prefix) && label != typed)
            matching.push_back(label);
    return matching;
}

QCoro::Task<std::vector<QString>> loadFaceNameSuggestions()
{
    // Both requests are made before the first await, so the second does not wait for the first
    // answer.
    auto keywords = coreapi::keywordVocabulary();
    auto persons = coreapi::personSummaries();
    const std::vector<coreapi::KeywordNode> vocabulary = co_await keywords;
    const std::vector<coreapi::PersonSummaryRecord> people = co_await persons;
    co_return faceNameSuggestionLabels(vocabulary, people);
}

}  // namespace ovelmere::faces
