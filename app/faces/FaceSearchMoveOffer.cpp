/*
 * Builds the offer to move faces that a face search left with other people to the person it was
 * saved under. makeFaceSearchMoveOffer picks the faces, ownerGroups counts them per owner and
 * moveOfferMessage words the result. The lists of saved people are merged and filtered separately,
 * but by the same name key, so case and spacing do not tell two names apart. The functions share
 * no state.
 */
#include "app/faces/FaceSearchMoveOffer.h"

#include <algorithm>
#include <map>

#include <QCollator>
#include <QLocale>


namespace ovelmere::faces {
namespace {

// Keeps the order of first sight: 5, 3, 5, 1 gives 5, 3, 1. The search is linear for each id, so
// the cost grows with the square of the list.
std::vector<int64_t> firstOccurrences(const std::vector<int64_t>& ids)
{
    std::vector<int64_t> unique;
    for (int64_t id : ids)
        if (std::find(unique.begin(), unique.end(), id) == unique.end())
            unique.push_back(id);
    return unique;
}

// Under the C locale, names by hand: case-insensitive, runs of digits by their value (the
// collator's numeric mode is missing there).
int plainNameCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            QString digitsA = a.mid(i, endA - i), digitsB = b.mid(j, endB - j);
            // Leading zeros go, but one digit stays, so "007" equals "7" and "000" still counts as
            // "0".
            while (digitsA.size() > 1 && digitsA.front() == QLatin1Char('0'))
                digitsA.remove(0, 1);
            while (digitsB.size() > 1 && digitsB.front() == QLatin1Char('0'))
                digitsB.remove(0, 1);
            // Without leading zeros the longer run is the larger number, so "12" follows "9".
            // Nothing is converted to an integer, so long runs cannot overflow.
            if (digitsA.size() != digitsB.size())
                return digitsA.size() < digitsB.size() ? -1 : 1;
            if (const int order = digitsA.compare(digitsB); order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        if (const int order = QString::compare(a.mid(i, 1), b.mid(j, 1), Qt::CaseInsensitive); order != 0)
            return order;
        ++i;
        ++j;
    }
    // What is left is compared, not the full lengths, because equal digit runs can differ in
    // length: "a07" and "a7" tie, while "Ann" comes before "Anna".
    return (a.size() - i) == (b.size() - j) ? 0 : (a.size() - i) < (b.size() - j) ? -1 : 1;
}

// Names as the file manager sorts them: the locale's comparison, case-insensitive, runs of
// digits by their value.
int standardNameCompare(const QString& a, const QString& b)
{
    // This is the application's default locale. The locale passed to makeFaceSearchMoveOffer
    // shapes the counts, not this order.
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return plainNameCompare(a, b);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b);
}

}  // namespace

// "  Anna   LEE " becomes "anna lee"; a name of white space alone gives an empty key.
std::string personNameKey(const std::string& name)
{
    const QString text = QString::fromStdString(name);
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.push_back(std::exchange(word, {}));
        } else {
            word.push_back(c);
        }
    }
    // The last word has no white space after it to push it in the loop.
    if (!word.isEmpty())
        words.push_back(word);
    return words.join(QLatin1Char(' ')).toLower().toStdString();
}

std::vector<FaceSearchSavedPerson> mergeSavedPeopleByName(const std::vector<FaceSearchSavedPerson>& people)
{
    // The map sorts by key, so this list remembers the order in which the names first appeared.
    std::vector<std::string> keys;
    std::map<std::string, FaceSearchSavedPerson> stored;
    for (const FaceSearchSavedPerson& person : people) {
        const std::string key = personNameKey(person.personName);
        if (key.empty())
            continue;
        const auto found = stored.find(key);
        if (found == stored.end()) {
            keys.push_back(key);
            FaceSearchSavedPerson first = person;
            // The first entry's own list may hold repeats. Removing them here lets the loop below
            // check only the faces it adds.
            first.facesLeftWithOthers = firstOccurrences(person.facesLeftWithOthers);
            stored.emplace(key, std::move(first));
            continue;
        }
        FaceSearchSavedPerson& kept = found->second;
        for (int64_t face : person.facesLeftWithOthers)
            if (std::find(kept.facesLeftWithOthers.begin(), kept.facesLeftWithOthers.end(), face)
                == kept.facesLeftWithOthers.end())
                kept.facesLeftWithOthers.push_back(face);
        // Entries with ids 0, 7 and 9 under one key end with id 7 and the name spelled as in that
        // entry; once a positive id is held, later entries add only faces.
        if (kept.personID <= 0) {
            kept.personID = person.personID;
            kept.personName = person.personName;
        }
    }
    std::vector<FaceSearchSavedPerson> merged;
    for (const std::string& key : keys)
        merged.push_back(stored[key]);
    return merged;
}

std::vector<FaceSearchSavedPerson> keepSavedPeople(const std::vector<FaceSearchSavedPerson>& people,
                                                   const std::set<std::string>& nameKeys)
{
    std::vector<FaceSearchSavedPerson> kept;
    // The set must hold keys made by personNameKey; a raw "Anna Lee" in it would match nobody.
    for (const FaceSearchSavedPerson& person : people)
        if (nameKeys.contains(personNameKey(person.personName)))
            kept.push_back(person);
    return kept;
}

std::vector<std::pair<std::string, int64_t>> ownerGroups(const std::vector<FaceLeftWithOwner>& owners)
{
    struct Group {
        int64_t id;
        std::string name;
        int64_t count;
    };
    std::vector<Group> groups;
    for (const FaceLeftWithOwner& owner : owners) {
        // Grouping goes by id, so two owners with the same name remain two entries. The name comes
        // from the owner's first record.
        auto found = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.id == owner.ownerPersonID; });
        if (found == groups.end())
            groups.push_back({owner.ownerPersonID, owner.ownerName, 1});
        else
            ++found->count;
    }
    std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        if (a.count != b.count)
            return a.count > b.count;
        const int order = standardNameCompare(QString::fromStdString(a.name), QString::fromStdString(b.name));
        if (order != 0)
            return order < 0;
        // Ids are unique among the groups, so this last step settles every tie and the order does
        // not depend on the input.
        return a.id < b.id;
    });
    std::vector<std::pair<std::string, int64_t>> result;
    for (const Group& group : groups)
        result.emplace_back(group.name, group.count);
    return result;
}

QString formattedFaceCount(int64_t count, const QLocale& locale)
{
    QLocale grouped = locale;
    // Grouping is switched on even if the caller's locale omits it, so an English locale shows
    // 1234 as 1,234.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    const QString text = grouped.toString(qlonglong(count));
    return text.isEmpty() ? QString::number(count) : text;
}

std::string moveOfferMessage(int64_t count, const std::vector<std::pair<std::string, int64_t>>& groups,
                             const QLocale& locale)
{
    const auto entry = [&](const std::pair<std::string, int64_t>& group) {
        return QString::fromStdString(group.first) + QLatin1Char(' ') + formattedFaceCount(group.second, locale);
    };
    QStringList entries;
    // Six owners are still listed in full, because five and "and 1 more" would save no entry.
    // Seven owners give five names and "and 2 more", where the number counts people, not faces.
    if (groups.size() <= 6) {
        for (const auto& group : groups)
            entries.push_back(entry(group));
    } else {
        for (size_t index = 0; index < 5; ++index)
            entries.push_back(entry(groups[index]));
        entries.push_back(QStringLiteral("and ") + formattedFaceCount(int64_t(groups.size()) - 5, locale)
                          + QStringLiteral(" more"));
    }
    // Two groups give, for example, "3 of these faces are already named as someone else (Ben 2,
    // Cara 1)."
    return (formattedFaceCount(count, locale) + QStringLiteral(" of these faces ")
            + (count == 1 ? QStringLiteral("is") : QStringLiteral("are"))
            + QStringLiteral(" already named as someone else (") + entries.join(QStringLiteral(", "))
            + QStringLiteral(")."))
        .toStdString();
}

std::optional<FaceSearchMoveOffer> makeFaceSearchMoveOffer(int64_t targetPersonID, const std::string& targetName,
                                                           const std::vector<int64_t>& faceObservationIDs,
                                                           const std::vector<FaceLeftWithOwner>& owners,
                                                           const std::set<int64_t>& explicitFaceObservationIDs,
                                                           const QLocale& locale)
{
    const std::string targetKey = personNameKey(targetName);
    std::map<int64_t, FaceLeftWithOwner> ownerByFace;
    // emplace keeps the first record if a face has several.
    for (const FaceLeftWithOwner& owner : owners)
        ownerByFace.emplace(owner.faceObservationID, owner);
    std::vector<FaceLeftWithOwner> left;
    for (int64_t face : faceObservationIDs) {
        if (explicitFaceObservationIDs.contains(face))
            continue;
        const auto owner = ownerByFace.find(face);
        if (owner == ownerByFace.end())
            continue;
        // With a stored target the id alone decides, so a different person of the same name still
        // counts as someone else. Without one, only the name key can tell that the owner is the
        // target.
        if (targetPersonID > 0 ? owner->second.ownerPersonID == targetPersonID
                               : personNameKey(owner->second.ownerName) == targetKey)
            continue;
        left.push_back(owner->second);
    }
    if (left.empty())
        return std::nullopt;
    const auto count = int64_t(left.size());
    FaceSearchMoveOffer offer{.targetName = targetName,
                              .messageText = moveOfferMessage(count, ownerGroups(left), locale),
                              .moveButtonTitle = (QStringLiteral("Move ") + formattedFaceCount(count, locale)
                                                  + QStringLiteral(" to ") + QString::fromStdString(targetName))
                                                     .toStdString()};
    // The ids come from the same list as the count, so the number on the button matches the faces
    // to be moved, in the order they were passed in.
    for (const FaceLeftWithOwner& face : left)
        offer.faceObservationIDs.push_back(face.faceObservationID);
    return offer;
}

}  // namespace ovelmere::faces
