/*
 * Decides when the end notices of copy, zip and resized exports appear and go. A new result shows
 * its notice, a missing one hides it, and `changed` tells the view to read the flags again. A
 * notice either hides itself after a delay or stays until it is dismissed or its result is
 * cleared.
 */
#include "app/gallery/panes/GalleryExportEndStates.h"

#include <QPointer>
#include <QTimer>

namespace ovelmere {

GalleryExportEndStates::GalleryExportEndStates(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

SkippedRawOnlyNote GalleryExportEndStates::noteFor(Kind kind, const GalleryExportResult& result) const
{
    // Without the callback the note carries a count of zero.
    const int64_t count =
        m_services.takeSkippedRawOnly ? m_services.takeSkippedRawOnly(kind, result.destination) : 0;
    return {.resultID = result.id, .count = count};
}

// Takes a pointer to the member flag, so one timer routine serves all three notices.
void GalleryExportEndStates::hideLater(bool GalleryExportEndStates::*flag)
{
    QPointer self(this);
    QTimer::singleShot(autoHideMilliseconds, this, [self, flag] {
        if (!self)
            return;
        self->*flag = false;
        emit self->changed();
    });
}

void GalleryExportEndStates::copyResultDidChange(const std::optional<GalleryExportResult>& result)
{
    if (!result) {
        m_copyVisible = false;
        emit changed();
        return;
    }
    m_copySkipped = noteFor(Kind::copy, *result);
    m_copyVisible = true;
    // A copy with failures stays up so they can be read.
    if (!result->hasFailures)
        hideLater(&GalleryExportEndStates::m_copyVisible);
    emit changed();
}

void GalleryExportEndStates::zipResultDidChange(const std::optional<GalleryExportResult>& result)
{
    if (!result) {
        m_zipVisible = false;
        emit changed();
        return;
    }
    m_zipSkipped = noteFor(Kind::zip, *result);
    m_zipVisible = true;
    // A zip is revealed and hidden later only if it was finalized, completed and holds something;
    // otherwise its notice stays.
    if (!result->finalizeFailed && result->completed && result->doneCount > 0) {
        if (m_services.reveal)
            m_services.reveal(result->destination);
        hideLater(&GalleryExportEndStates::m_zipVisible);
    }
    emit changed();
}

void GalleryExportEndStates::resizedResultDidChange(const std::optional<GalleryExportResult>& result)
{
    if (!result) {
        m_resizedVisible = false;
        emit changed();
        return;
    }
    m_resizedVisible = true;
    // Revealing and hiding are decided apart here: a completed export of 5 photos with failures
    // opens its destination, yet keeps its notice.
    if (result->completed && result->doneCount > 0 && m_services.reveal)
        m_services.reveal(result->destination);
    if (!result->hasFailures)
        hideLater(&GalleryExportEndStates::m_resizedVisible);
    emit changed();
}

void GalleryExportEndStates::dismissEndStates()
{
    // With nothing showing, no signal is sent.
    if (!m_copyVisible && !m_zipVisible && !m_resizedVisible)
        return;
    m_copyVisible = false;
    m_zipVisible = false;
    m_resizedVisible = false;
    emit changed();
}

}  // namespace ovelmere
