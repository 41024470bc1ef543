/*
 * Words the confirmations for deleting keywords and for re-pointing a folder, then shows them as
 * modal alerts. A builder fills a spec with text, button titles and the index of the confirming
 * title; makeAlert turns it into a message box and run reports the clicked title's index, which
 * the caller compares with confirmIndex. For keywords, the paths are first reduced to normalised
 * person names, so that the text can say whether names also leave face search. Title order ties
 * all of this together: the default button, the confirming index and the result of run depend on
 * it.
 */
#include "app/launch/DestructiveConfirmation.h"

#include <set>

#include <QMessageBox>
#include <QPushButton>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "app/infrastructure/notices/ChosenItemNotices.h"

namespace ovelmere {
namespace {

constexpr char32_t kSeparator = 0x1F;
constexpr char32_t kCapitalSigma = 0x03A3;

std::u32string toUtf32(const std::string& text)
{
    // ICU holds UTF-16, so a scalar above U+FFFF takes two units and the index moves by 1 or 2.
    // Malformed UTF-8 becomes U+FFFD instead of failing.
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::u32string scalars;
    for (int32_t index = 0; index < unicode.length();) {
        const UChar32 scalar = unicode.char32At(index);
        scalars.push_back(static_cast<char32_t>(scalar));
        index += U16_LENGTH(scalar);
    }
    return scalars;
}

bool isCased(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_CASED);
}

bool isCaseIgnorable(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_CASE_IGNORABLE);
}

bool isWhiteSpace(char32_t scalar)
{
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

// Final_Sigma: a cased letter before (skipping case-ignorables) and none after.
bool isFinalSigma(const std::u32string& text, size_t at)
{
    bool casedBefore = false;
    // The decrement sits in the test so that the unsigned index stops after 0; a sigma at position
    // 0 skips the loop and is not final.
    for (size_t index = at; index-- > 0;) {
        if (isCaseIgnorable(text[index]))
            continue;
        casedBefore = isCased(text[index]);
        break;
    }
    if (!casedBefore)
        return false;
    for (size_t index = at + 1; index < text.size(); ++index) {
        if (isCaseIgnorable(text[index]))
            continue;
        // The first scalar that is not case-ignorable decides. In "ΟΔΟΣ" nothing follows the
        // sigma, so it becomes ς; in "ΣΑ" nothing cased precedes it, so it becomes σ.
        return !isCased(text[index]);
    }
    return true;
}

}  // namespace

namespace DestructiveConfirmPolicy {

std::u32string normalizedPersonName(const std::u32string& name)
{
    std::u32string lowered;
    for (size_t index = 0; index < name.size(); ++index) {
        // Scalars are lowered one at a time, so ICU never sees the neighbours that the sigma rule
        // needs. The context is read from the unchanged input, not from the lowered text.
        if (name[index] == kCapitalSigma) {
            lowered.push_back(isFinalSigma(name, index) ? U'\u03C2' : U'\u03C3');
            continue;
        }
        // The full mapping: one scalar may become several (İ becomes i and a combining dot).
        icu::UnicodeString one(static_cast<UChar32>(name[index]));
        // The root locale keeps the result independent of the user's language; under Turkish rules
        // "I" would become a dotless ı and names would stop matching.
        one.toLower(icu::Locale::getRoot());
        for (int32_t at = 0; at < one.length();) {
            const UChar32 scalar = one.char32At(at);
            lowered.push_back(static_cast<char32_t>(scalar));
            at += U16_LENGTH(scalar);
        }
    }
    return lowered;
}

// Trims the path, splits it at the separator and accepts one or two levels under an exact,
// case-sensitive "People". Anything else gives nullopt, including an empty or blank person level.
// "People", U+001F, "  Ana   LEE " gives the name "ana lee".
std::optional<PersonKeywordScope> PersonKeywordScope::of(const std::string& keywordPath)
{
    std::u32string path = toUtf32(keywordPath);
    size_t begin = 0;
    size_t end = path.size();
    // U+001F does not have the Unicode White_Space property, so trimming cannot remove a
    // separator: "People" with a trailing separator stays two levels and is rejected below, not
    // taken for everyone.
    while (begin < end && isWhiteSpace(path[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(path[end - 1]))
        --end;
    path = path.substr(begin, end - begin);
    // Starts with one empty piece, so front() and back() are valid even for an empty path.
    std::vector<std::u32string> pieces{{}};
    for (char32_t scalar : path) {
        if (scalar == kSeparator)
            pieces.emplace_back();
        else
            pieces.back().push_back(scalar);
    }
    if (pieces.front() != U"People")
        return std::nullopt;
    if (pieces.size() == 1)
        return PersonKeywordScope{.everyone = true};
    if (pieces.size() > 2)
        return std::nullopt;
    std::u32string joined;
    std::u32string word;
    // The added space ends the last word; without it that word would never reach joined. Runs of
    // white space shrink to one space, so differently spaced names compare equal.
    for (char32_t scalar : pieces[1] + U' ') {
        if (!isWhiteSpace(scalar)) {
            word.push_back(scalar);
            continue;
        }
        if (word.empty())
            continue;
        joined += (joined.empty() ? U"" : U" ") + word;
        word.clear();
    }
    if (joined.empty())
        return std::nullopt;
    return PersonKeywordScope{.name = normalizedPersonName(joined)};
}

DestructiveConfirmSpec keywordDeletion(const std::vector<std::string>& labels, int64_t rowCount,
                                       const std::vector<std::string>& paths,
                                       const std::vector<std::string>& otherPaths)
{
    DestructiveConfirmSpec confirm;
    confirm.messageText = labels.size() == 1 ? "Delete keyword \"" + labels.front() + "\"?"
                                          : "Delete " + std::to_string(labels.size()) + " keywords?";
    confirm.informativeText = "This permanently removes " + std::to_string(rowCount) + " keyword row"
                           + (rowCount == 1 ? "" : "s")
                           + " from the catalog, including descendant keyword paths. Photos and files on disk are "
                             "not deleted.";
    // Names still carried by a path in otherPaths. Deleting one of several paths for a person
    // therefore does not announce that the name goes.
    std::set<std::u32string> kept;
    for (const std::string& path : otherPaths)
        if (auto scope = PersonKeywordScope::of(path); scope && !scope->everyone)
            kept.insert(scope->name);
    bool everyone = false;
    // A set, so paths that differ only in case or spacing count as one person. If paths name Ana
    // and Ben and otherPaths still names Ben, only Ana remains and the singular sentence is used.
    std::set<std::u32string> removed;
    for (const std::string& path : paths) {
        auto scope = PersonKeywordScope::of(path);
        if (!scope)
            continue;
        if (scope->everyone)
            everyone = true;
        else if (!kept.contains(scope->name))
            removed.insert(scope->name);
    }
    if (everyone || removed.size() > 1)
        confirm.informativeText += " These people's names are removed from face search too.";
    else if (removed.size() == 1)
        confirm.informativeText += " The person's name is removed from face search too.";
    confirm.titles = {"Cancel", "Delete"};
    // Indexes titles, so it must change whenever their order does.
    confirm.confirmIndex = 1;
    return confirm;
}

// The counts only fill the text; none is compared here, so the caller decides when a match is
// close but not exact.
DestructiveConfirmSpec folderRelocation(int64_t found, int64_t expected, int64_t cataloged)
{
    return {.messageText = "This looks close, but not exact",
            .informativeText = "Found " + formattedCount(found) + " of " + formattedCount(expected)
                               + " expected photos at this location. Re-pointing rewrites the recorded location of "
                               + formattedCount(cataloged) + " cataloged photos and videos and can't be undone.",
            .isCritical = false,
            .titles = {"Pick Another Folder", "Re-point Anyway", "Cancel"},
            .confirmIndex = 1};
}

}  // namespace DestructiveConfirmPolicy

// The result is owned by the unique_ptr although it also has a parent, so it must be released
// before that parent is destroyed.
std::unique_ptr<QMessageBox> DestructiveConfirmSpec::makeAlert(QWidget* parent) const
{
    auto alert = std::make_unique<QMessageBox>(isCritical ? QMessageBox::Critical : QMessageBox::Warning,
                                               QString::fromStdString(messageText), QString::fromStdString(messageText),
                                               QMessageBox::NoButton, parent);
    alert->setInformativeText(QString::fromStdString(informativeText));
    alert->setAccessibleName(QString::fromStdString(messageText));
    for (const std::string& title : titles) {
        // Sharing one role keeps buttons() in the order of titles instead of grouping them by
        // role; run relies on that.
        QPushButton* button = alert->addButton(QString::fromStdString(title), QMessageBox::AcceptRole);
        if (alert->buttons().size() == 1)
            alert->setDefaultButton(button);
        // Escape answers Cancel only; with no such button it does nothing, so it never picks another choice.
        if (title == "Cancel")
            alert->setEscapeButton(button);
    }
    return alert;
}

int DestructiveConfirmSpec::run(QWidget* parent) const
{
    const std::unique_ptr<QMessageBox> alert = makeAlert(parent);
    const QList<QAbstractButton*> buttons = alert->buttons();
    alert->exec();
    const qsizetype index = buttons.indexOf(alert->clickedButton());
    // Without a clicked button the answer is -1, which matches no confirmIndex set by the builders
    // here, so closing the alert does not confirm.
    return alert->clickedButton() ? static_cast<int>(index) : -1;
}

}  // namespace ovelmere
