/*
 * Cuts text into folded words and ranks topics by the words of a query. Topics and queries pass
 * through the same tokenizer, so words can be compared as plain strings. The constructor prepares
 * a word set for title, summary and whole topic; a search then requires each query word somewhere
 * in the topic and uses title and summary only for the score.
 */
#include "app/help/HelpSearchIndex.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace ovelmere::help {

namespace {

// Both string types hold UTF-16, so the units are copied as they are and the length is counted in
// code units, not characters.
icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Case folding and diacritic removal: canonical decomposition without the nonspacing marks,
// folded, lowercased for the locale and composed again.
icu::UnicodeString foldForSearch(const QString& text, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the normalizers, text is only lowercased and keeps its diacritics.
    if (U_FAILURE(status))
        return toIcu(text.toLower());
    icu::UnicodeString decomposed = nfd->normalize(toIcu(text), status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // "é" decomposes into "e" and a nonspacing accent, and only the "e" is kept. Spacing
        // marks, such as some vowel signs, stay.
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(c);
        // A code point outside the basic plane takes two UTF-16 units; a fixed step of 1 would
        // read its second half as a character.
        i += U16_LENGTH(c);
    }
    stripped.foldCase();
    stripped.toLower(locale);
    // Puts together again what decomposition split without a mark being dropped, such as Hangul
    // syllables.
    icu::UnicodeString composed = nfc->normalize(stripped, status);
    return U_FAILURE(status) ? stripped : composed;
}

bool isWordCharacter(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// User-perceived characters: a vowel sign or other mark kept by the fold counts with its letter.
qsizetype characterCount(const QString& word)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> graphemes(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getDefault(), status));
    // Falls back to counting code points, where a kept mark counts on its own.
    if (U_FAILURE(status) || !graphemes)
        return word.toUcs4().size();
    const icu::UnicodeString text = toIcu(word);
    graphemes->setText(text);
    qsizetype count = 0;
    graphemes->first();
    while (graphemes->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

}  // namespace

QStringList searchTokens(const QString& text)
{
    const icu::Locale locale = icu::Locale::getDefault();
    const icu::UnicodeString folded = foldForSearch(text, locale);
    QStringList words;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> graphemes(icu::BreakIterator::createCharacterInstance(locale, status));
    if (U_FAILURE(status) || !graphemes)
        return words;
    graphemes->setText(folded);
    icu::UnicodeString word;
    int32_t start = graphemes->first();
    for (int32_t end = graphemes->next(); end != icu::BreakIterator::DONE; start = end, end = graphemes->next()) {
        // The first code point decides for the whole cluster, so marks attached to a letter stay
        // in its word. "Café-Bar 2" gives "cafe", "bar" and "2".
        if (isWordCharacter(folded.char32At(start))) {
            word.append(folded, start, end - start);
        } else if (!word.isEmpty()) {
            words.append(fromIcu(word));
            word.remove();
        }
    }
    // A word that reaches the end of the text has no separator after it to close it.
    if (!word.isEmpty())
        words.append(fromIcu(word));
    return words;
}

// Each entry holds its own copy of the topic, so the index does not depend on the caller's vector
// afterwards.
HelpSearchIndex::HelpSearchIndex(const std::vector<HelpTopic>& topics)
{
    m_entries.reserve(topics.size());
    for (const HelpTopic& topic : topics) {
        const QStringList title = searchTokens(topic.title);
        const QStringList summary = searchTokens(topic.summary);
        const QStringList all = title + summary + searchTokens(topic.body);
        m_entries.push_back({topic, makeField(title), makeField(summary), makeField(all)});
    }
}

HelpSearchIndex::Field HelpSearchIndex::makeField(const QStringList& words)
{
    Field field;
    field.exact = QSet<QString>(words.begin(), words.end());
    // The same words as a list for the prefix scan. Their order is arbitrary, which does not
    // matter to a yes-or-no test.
    field.distinct = QStringList(field.exact.begin(), field.exact.end());
    return field;
}

// Tries the hash lookup first and scans for prefixes only for longer words: "conf" finds "config",
// while "con" finds only "con".
bool HelpSearchIndex::matches(const QString& word, const Field& field)
{
    if (field.exact.contains(word))
        return true;
    if (characterCount(word) < kShortestPrefix)
        return false;
    return std::any_of(field.distinct.begin(), field.distinct.end(),
                       [&word](const QString& candidate) { return candidate.startsWith(word); });
}

std::vector<HelpTopic> HelpSearchIndex::search(const QString& query) const
{
    const QStringList words = searchTokens(query);
    if (words.isEmpty())
        return {};
    struct Hit {
        // Points into m_entries, which a search does not change.
        const Entry* entry;
        int score;
        QString sortTitle;
    };
    std::vector<Hit> hits;
    for (const Entry& entry : m_entries) {
        // The words may be spread out: one in the title and another only in the body still make a
        // hit.
        const bool all = std::all_of(words.begin(), words.end(),
                                     [&entry](const QString& word) { return matches(word, entry.all); });
        if (!all)
            continue;
        // Two query words that are both in the title, with one also in the summary, score 100 +
        // 100 + 20 = 220. A topic matched only in its body stays at 0 but is still listed.
        int score = 0;
        for (const QString& word : words) {
            if (matches(word, entry.title))
                score += kTitleWeight;
            if (matches(word, entry.summary))
                score += kSummaryWeight;
        }
        // In decomposed form "É" begins with a plain "E" and sorts among the E titles instead of
        // after "Z". Made once per hit, not in each comparison.
        hits.push_back({&entry, score, entry.topic.title.normalized(QString::NormalizationForm_D)});
    }
    // Higher score first, then lower topic order, then title; hits equal in all three keep the
    // order of the entries.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.entry->topic.order != b.entry->topic.order)
            return a.entry->topic.order < b.entry->topic.order;
        return a.sortTitle < b.sortTitle;
    });
    std::vector<HelpTopic> result;
    result.reserve(hits.size());
    for (const Hit& hit : hits)
        result.push_back(hit.entry->topic);
    return result;
}

}  // namespace ovelmere::help
