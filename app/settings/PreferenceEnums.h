#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace ovelmere {

// "textSizePreference": the text size of the whole interface.
enum class TextSizePreference { small = 0, medium = 1, large = 2, extraLarge = 3 };
inline constexpr std::array<TextSizePreference, 4> allTextSizePreferences = {
    TextSizePreference::small, TextSizePreference::medium, TextSizePreference::large, TextSizePreference::extraLarge};
// 0...3 give their case; any other stored value none (readers then use `small`).
std::optional<TextSizePreference> textSizePreferenceFromRaw(int64_t raw);
QString displayName(TextSizePreference size);
// 1.1, 1.25, 1.4, 1.55: even the smallest is above 1.
double uiTextScale(TextSizePreference size);
// The scale a stored value gives, `small`'s for a value outside 0...3.
double uiTextScaleForStored(int64_t raw);
// The settings window's base font size: 13 × the scale.
double settingsBaseFontSize(double uiTextScale);

// "photosMediaTypeDefault" and "browseMediaTypeDefault".
enum class MediaTypePreference { stillsOnly = 0, videosOnly = 1, both = 2 };
inline constexpr std::array<MediaTypePreference, 3> allMediaTypePreferences = {
    MediaTypePreference::stillsOnly, MediaTypePreference::videosOnly, MediaTypePreference::both};
std::optional<MediaTypePreference> mediaTypePreferenceFromRaw(int64_t raw);
// How the gallery and the browse view read the stored value: 0 stills, 1 videos, anything else both.
MediaTypePreference mediaTypeForStored(int64_t raw);
QString displayName(MediaTypePreference media);

// "dateOrdering": the first half orders the years of the Dates sidebar, the second the months
// and days inside a year.
enum class DateOrdering { newestYearsNewestDates = 0, oldestYearsOldestDates = 1, newestYearsOldestDates = 2,
                          oldestYearsNewestDates = 3 };
inline constexpr std::array<DateOrdering, 4> allDateOrderings = {
    DateOrdering::newestYearsNewestDates, DateOrdering::oldestYearsOldestDates, DateOrdering::newestYearsOldestDates,
    DateOrdering::oldestYearsNewestDates};
std::optional<DateOrdering> dateOrderingFromRaw(int64_t raw);
QString displayName(DateOrdering ordering);

// "backupCollisionPolicy": what an additive restore does with a photo on both sides.
enum class BackupCollisionPolicyPreference { currentWins, ask, backupWins };
inline constexpr std::array<BackupCollisionPolicyPreference, 3> allBackupCollisionPolicies = {
    BackupCollisionPolicyPreference::currentWins, BackupCollisionPolicyPreference::ask,
    BackupCollisionPolicyPreference::backupWins};
// The whole stored string, letter case included; anything else gives none.
std::optional<BackupCollisionPolicyPreference> backupCollisionPolicyFromRaw(std::string_view raw);
std::string_view rawValue(BackupCollisionPolicyPreference policy);

constexpr int64_t rawValue(TextSizePreference size) { return static_cast<int64_t>(size); }
constexpr int64_t rawValue(MediaTypePreference media) { return static_cast<int64_t>(media); }
constexpr int64_t rawValue(DateOrdering ordering) { return static_cast<int64_t>(ordering); }

}  // namespace ovelmere
