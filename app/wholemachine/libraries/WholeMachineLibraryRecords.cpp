/*
 * Turns library records into JSON and into the texts shown to the user, and tracks whether a job
 * is running. A candidate's ineligibility takes precedence over its other details, and its two
 * texts differ only in the "SKIPPED: " prefix. The job state counts nested jobs and signals only
 * when the count leaves or returns to zero.
 */
#include "app/wholemachine/libraries/WholeMachineLibraryRecords.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace ovelmere {

namespace {

std::string lowered(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold in non-ASCII text.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Must match the start of the dataless text in eligibilityText, or skipReason would leave the
// prefix in.
constexpr const char* kSkippedPrefix = "SKIPPED: ";

}  // namespace

QJsonObject WholeMachineDiscoveredLibrary::toJson() const
{
    return QJsonObject{{"path", QString::fromStdString(path)},
                       {"kind", QString::fromStdString(kind)},
                       {"classification", QString::fromStdString(classification)},
                       {"volumeName", QString::fromStdString(volumeName)},
                       {"isDatalessSkip", isDatalessSkip},
                       {"reachableOnlyViaSymlink", reachableOnlyViaSymlink}};
}

std::optional<WholeMachineDiscoveredLibrary> WholeMachineDiscoveredLibrary::fromJson(const QJsonObject& object)
{
    // Types are checked first because QJsonValue would otherwise turn a missing or mistyped value
    // into an empty string or false, and a damaged record would pass as a real one.
    for (const char* key : {"path", "kind", "classification", "volumeName"})
        if (!object.value(key).isString())
            return std::nullopt;
    for (const char* key : {"isDatalessSkip", "reachableOnlyViaSymlink"})
        if (!object.value(key).isBool())
            return std::nullopt;
    return WholeMachineDiscoveredLibrary{.path = object.value("path").toString().toStdString(),
                                         .kind = object.value("kind").toString().toStdString(),
                                         .classification = object.value("classification").toString().toStdString(),
                                         .volumeName = object.value("volumeName").toString().toStdString(),
                                         .isDatalessSkip = object.value("isDatalessSkip").toBool(),
                                         .reachableOnlyViaSymlink = object.value("reachableOnlyViaSymlink").toBool()};
}

// Expects the extension with its dot, in any case: ".LRCAT" is a Lightroom catalog, while "lrcat"
// is unsupported.
WholeMachineLibraryKind wholeMachineLibraryKind(const std::string& kindString)
{
    const std::string kind = lowered(kindString);
    if (kind == ".lrcat")
        return WholeMachineLibraryKind::lightroomCatalog;
    if (kind == ".photoslibrary")
        return WholeMachineLibraryKind::applePhotosLibrary;
    return WholeMachineLibraryKind::unsupported;
}

std::string WholeMachineIneligibility::eligibilityText() const
{
    switch (reason) {
    case Reason::sourceUnavailable: return "It cannot be read until its drive can. " + sourceReason;
    case Reason::dataless:
        return "SKIPPED: not downloaded to this computer right now. Ovelmere will not download it; run this again once it "
               "is local.";
    case Reason::unsupportedKind: return "Detected, but iPhoto and Aperture libraries are not supported.";
    case Reason::noLongerPresent: return "No longer on disk, it was there when the scan looked.";
    }
    return {};
}

std::string WholeMachineIneligibility::skipReason() const
{
    std::string text = eligibilityText();
    // rfind with position 0 matches only at the very start, so the same words later in a text,
    // such as in sourceReason, are kept.
    if (text.rfind(kSkippedPrefix, 0) == 0)
        text.erase(0, std::char_traits<char>::length(kSkippedPrefix));
    return text;
}

// An ineligible candidate shows only its reason. Otherwise the notes follow the classification, as
// in "Catalog · in Pictures · reached through a shortcut".
std::string WholeMachineLibraryCandidate::detailText() const
{
    if (ineligibility)
        return ineligibility->eligibilityText();
    std::vector<std::string> parts{classification};
    if (isPhotosLibraryInPictures)
        parts.emplace_back("in Pictures");
    if (isBackupCopy)
        parts.emplace_back("a Lightroom Backups copy, not ticked automatically");
    if (isDuplicateCopy)
        parts.emplace_back("a duplicate/conflicted copy, not ticked automatically");
    if (reachableOnlyViaSymlink)
        parts.emplace_back("reached through a shortcut");
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? kWholeMachineSeparator : "") + parts[i];
    return text;
}

WholeMachineJobState& WholeMachineJobState::shared()
{
    // Built on the first call and kept until the program exits.
    static WholeMachineJobState state;
    return state;
}

// Each call needs a matching leave(). The depth is raised before the signal, so a slot that reads
// it sees the new value.
void WholeMachineJobState::enter()
{
    ++m_depth;
    if (!std::exchange(m_isRunning, true))
        emit isRunningChanged(true);
}

void WholeMachineJobState::leave()
{
    // The depth stops at zero, so an extra leave() cannot cancel out a later enter().
    m_depth = std::max(0, m_depth - 1);
    const bool running = m_depth > 0;
    // Going from depth 2 to 1 emits nothing; going from 1 to 0 emits false.
    if (std::exchange(m_isRunning, running) != running)
        emit isRunningChanged(running);
}

}  // namespace ovelmere
