/*
 * Decides what becomes of callers waiting on a build: whether an observer is handed on at a clean
 * finish, and whether a preparation must read the whole library for them. Both decisions work on
 * the values passed in; the second also records in the caller's reading what the request stands
 * for.
 */
#include "app/thumbnails/builder/ThumbnailCompletionObserver.h"

namespace ovelmere {

std::optional<ThumbnailCompletionObserver> settleObserver(ThumbnailCompletionObserver observer, bool catalogueRun,
                                                          bool runHadFileFailure)
{
    // Comes before the verification test, so a failed return is handed on even without a ticket
    // and with its verified flag untouched.
    if (observer.scanReturnFailure)
        return observer;
    const bool unverified = !observer.verified || (observer.requiresVerifiedPass && catalogueRun && runHadFileFailure);
    if (!unverified)
        return observer;
    if (!observer.ticket)
        return std::nullopt;
    observer.verified = false;
    return observer;
}

bool mustReadWholeLibrary(const std::vector<ThumbnailCompletionObserver>& completions, bool whole, bool coveredNow,
                          LibraryReading& reading)
{
    // The first observer that needs a verified pass and is verified, or failed its returns on a
    // whole request, decides.
    for (const ThumbnailCompletionObserver& observer : completions) {
        if (!observer.requiresVerifiedPass)
            continue;
        if (observer.verified) {
            // A partial request needs just coveredNow; a whole one also needs the library loaded.
            if ((whole && !reading.wholeLibraryLoaded) || !coveredNow)
                return true;
            reading.verificationCovered = true;
            reading.coversWholeCatalogue = reading.coversWholeCatalogue || whole;
            return false;
        }
        if (observer.scanReturnFailure && whole) {
            if (!reading.wholeLibraryLoaded || !coveredNow)
                return true;
            reading.coversWholeCatalogue = true;
            reading.verificationCovered = true;
            return false;
        }
    }
    // Reached when no observer decided. It is written even if the check below then asks for a
    // read.
    reading.verificationCovered = coveredNow;
    if (!whole)
        return false;
    if (!reading.wholeLibraryLoaded)
        return true;
    reading.coversWholeCatalogue = true;
    return false;
}

}  // namespace ovelmere
