/*
 * Converts preference enums to and from the raw values kept in the store, and gives the names
 * shown for them. Numeric values are range-checked before they become an enum, and the policy
 * strings are matched against the list of policies. Functions ending in FromRaw report an unknown
 * value as nullopt, while those ending in ForStored replace it with a usable choice, so callers
 * pick how strict to be.
 */
#include "app/settings/PreferenceEnums.h"

#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

std::optional<TextSizePreference> textSizePreferenceFromRaw(int64_t raw)
{
    // The check has to come before the cast: casting 4 would give a value that no case in the
    // switches matches.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<TextSizePreference>(raw);
}

QString displayName(TextSizePreference size)
{
    switch (size) {
    case TextSizePreference::small: return QStringLiteral("Small");
    case TextSizePreference::medium: return QStringLiteral("Medium");
    case TextSizePreference::large: return QStringLiteral("Large");
    case TextSizePreference::extraLarge: return QStringLiteral("Extra Large");
    }
    // Reached just for a value outside the enumerators; the result is then a null QString.
    return {};
}

double uiTextScale(TextSizePreference size)
{
    return textScaleForPreference(rawValue(size));
}

// Stored 2 gives the scale of large, 1.4; stored 9 has no case, falls back to small and gives 1.1.
double uiTextScaleForStored(int64_t raw)
{
    return uiTextScale(textSizePreferenceFromRaw(raw).value_or(TextSizePreference::small));
}

// A scale of 1.1 gives 14.3 and 1.55 gives 20.15.
double settingsBaseFontSize(double scale)
{
    return 13 * scale;
}

std::optional<MediaTypePreference> mediaTypePreferenceFromRaw(int64_t raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<MediaTypePreference>(raw);
}

// Accepts every integer, unlike mediaTypePreferenceFromRaw: a stored 7 gives both here and nullopt
// there.
MediaTypePreference mediaTypeForStored(int64_t raw)
{
    if (raw == 0)
        return MediaTypePreference::stillsOnly;
    if (raw == 1)
        return MediaTypePreference::videosOnly;
    return MediaTypePreference::both;
}

QString displayName(MediaTypePreference media)
{
    switch (media) {
    case MediaTypePreference::stillsOnly: return QStringLiteral("Stills only");
    case MediaTypePreference::videosOnly: return QStringLiteral("Videos only");
    case MediaTypePreference::both: return QStringLiteral("Both");
    }
    return {};
}

std::optional<DateOrdering> dateOrderingFromRaw(int64_t raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<DateOrdering>(raw);
}

QString displayName(DateOrdering ordering)
{
    switch (ordering) {
    case DateOrdering::newestYearsNewestDates: return QStringLiteral("Newest years, newest dates");
    case DateOrdering::oldestYearsOldestDates: return QStringLiteral("Oldest years, oldest dates");
    case DateOrdering::newestYearsOldestDates: return QStringLiteral("Newest years, oldest dates");
    case DateOrdering::oldestYearsNewestDates: return QStringLiteral("Oldest years, newest dates");
    }
    return {};
}

// Compares with the strings rawValue writes, so reading and writing share one spelling. A new
// policy must be in allBackupCollisionPolicies too, or its stored string would not be recognized.
std::optional<BackupCollisionPolicyPreference> backupCollisionPolicyFromRaw(std::string_view raw)
{
    for (BackupCollisionPolicyPreference policy : allBackupCollisionPolicies)
        if (rawValue(policy) == raw)
            return policy;
    return std::nullopt;
}

// The views point at string literals, so they stay valid however long a caller keeps them.
std::string_view rawValue(BackupCollisionPolicyPreference policy)
{
    switch (policy) {
    case BackupCollisionPolicyPreference::currentWins: return "currentWins";
    case BackupCollisionPolicyPreference::ask: return "ask";
    case BackupCollisionPolicyPreference::backupWins: return "backupWins";
    }
    return "currentWins";
}

}  // namespace ovelmere
