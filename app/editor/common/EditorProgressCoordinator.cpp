/*
 * Keeps the running operations in a map and derives from it the one presentation the window shows.
 * begin(), update(), finish() and end() edit the map and then call advance(), which picks the
 * operation to show, works out its fraction and signals only a real difference. A repeating timer
 * calls advance() too, so presentation delays and estimated fractions move on without new reports.
 * A finished operation stays in the map until a one-shot timer started by advance() removes it.
 */
#include "app/editor/common/EditorProgressCoordinator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ovelmere {

namespace {

// With no other call in between, the 220 ms delay is noticed at the first tick past it, about 240
// ms after the timer started.
constexpr auto kDriverInterval = std::chrono::milliseconds(80);

// The larger number wins whatever the start times: a save (100) displaces a mask flatten (90). A
// kind without a case of its own would rank at 0, below the rest.
int priority(EditorProgressKind kind)
{
    switch (kind) {
    case EditorProgressKind::segmentation: return 80;
    case EditorProgressKind::rangePreparation: return 70;
    case EditorProgressKind::maskFlatten: return 90;
    case EditorProgressKind::brushRecomposition: return 75;
    case EditorProgressKind::denoise:
    case EditorProgressKind::denoiseLocalized:
    case EditorProgressKind::sharpen: return 60;
    case EditorProgressKind::save: return 100;
    case EditorProgressKind::whiteBalance:
    case EditorProgressKind::loupe: return 50;
    }
    return 0;
}

}  // namespace

EditorProgressCoordinator::EditorProgressCoordinator(QObject* parent)
    : QObject(parent)
{
    m_driver.setInterval(kDriverInterval);
    connect(&m_driver, &QTimer::timeout, this, &EditorProgressCoordinator::advance);
}

bool EditorProgressCoordinator::ranLongEnough(const Operation& operation, std::chrono::steady_clock::time_point now) const
{
    // Inclusive, so with a zero delay the advance() inside begin() already shows the operation.
    return now - operation.startedAt >= m_presentationDelay;
}

double EditorProgressCoordinator::estimatedFraction(double elapsedSeconds, double expectedSeconds)
{
    const double e = std::max(elapsedSeconds, 0.0);
    // Keeps the division below defined when the expected duration is zero.
    const double x = std::max(expectedSeconds, 1e-9);
    if (e <= x)
        return std::min(0.9, 0.9 * e / x);
    // For 10 s expected, 5 s gives 0.45 and 10 s gives 0.9; tau is then 6.5 s, so 16.5 s gives
    // about 0.954. The 0.35 s floor keeps very short estimates from jumping straight to the cap.
    const double tau = std::max(0.65 * x, 0.35);
    return std::min(0.985, 0.9 + 0.085 * (1 - std::exp(-(e - x) / tau)));
}

EditorProgressToken EditorProgressCoordinator::insert(Operation operation)
{
    EditorProgressToken token;
    operation.order = ++m_begun;
    m_operations[token] = std::move(operation);
    // Starting an active timer would restart its interval, so frequent begins could hold back the
    // ticks of operations already running.
    if (!m_driver.isActive())
        m_driver.start();
    // May emit presentationChanged() before the caller has received the token.
    advance();
    return token;
}

EditorProgressToken EditorProgressCoordinator::begin(EditorProgressKind kind, EditorProgressMode mode, QString message,
                                                     QString completionMessage, std::chrono::milliseconds expectedDuration,
                                                     const std::optional<EditorProgressToken>& replacing)
{
    Operation operation{kind, mode, std::chrono::steady_clock::now(), expectedDuration, std::move(message),
                        std::move(completionMessage)};
    if (replacing)
        if (const auto found = m_operations.find(*replacing); found != m_operations.end()) {
            const Operation& replaced = found->second;
            // A finished predecessor hands nothing on: its fractions are 1 and would show the new
            // operation full from the start.
            if (replaced.kind == kind && !replaced.isComplete) {
                // An estimate therefore goes on counting from the first start, and the
                // presentation delay is not waited out again.
                operation.startedAt = replaced.startedAt;
                operation.reportedFraction = replaced.reportedFraction;
                operation.displayedFraction = replaced.displayedFraction;
                operation.wasPresented = replaced.wasPresented;
            }
            m_operations.erase(found);  // the refresh shows the successor, or nothing, in its place
        }
    return insert(std::move(operation));
}

void EditorProgressCoordinator::update(const std::optional<EditorProgressToken>& token, std::optional<QString> message,
                                       std::optional<double> fraction)
{
    if (!token)
        return;
    const auto found = m_operations.find(*token);
    if (found == m_operations.end() || found->second.isComplete)
        return;
    Operation& operation = found->second;
    if (fraction) {
        // Below 1 until finished; a report behind the current one (message included) is late.
        const double reported = std::isfinite(*fraction) ? std::clamp(*fraction, 0.0, 0.99) : operation.reportedFraction;
        // An equal fraction is not behind: a second report of 0.5 still brings its new message.
        if (reported < operation.reportedFraction) {
            advance();
            return;
        }
        operation.reportedFraction = reported;
    }
    if (message)
        operation.message = *message;
    advance();
}

void EditorProgressCoordinator::finish(const std::optional<EditorProgressToken>& token, std::optional<QString> message,
                                       EditorProgressOutcome outcome)
{
    if (!token)
        return;
    const auto found = m_operations.find(*token);
    if (found == m_operations.end() || found->second.isComplete)
        return;
    Operation& operation = found->second;
    if (outcome == EditorProgressOutcome::failure || operation.wasPresented ||
        ranLongEnough(operation, std::chrono::steady_clock::now())) {
        // Marked rather than erased, so advance() can show the completion. If a more urgent
        // operation is on screen, this one waits in the map and its hold begins only once it is
        // shown.
        operation.isComplete = true;
        operation.outcome = outcome;
        operation.reportedFraction = 1;
        operation.displayedFraction = 1;
        operation.message = message.value_or(operation.completionMessage);
    } else {
        m_operations.erase(found);  // a quick success nobody saw: nothing to show
    }
    advance();
}

void EditorProgressCoordinator::end(const std::optional<EditorProgressToken>& token)
{
    if (!token)
        return;
    m_operations.erase(*token);
    advance();
}

void EditorProgressCoordinator::reset()
{
    // A completion hold already under way still fires later; it then finds its token gone and
    // erases nothing.
    m_operations.clear();
    m_driver.stop();
    if (m_presentation) {
        m_presentation.reset();
        emit presentationChanged();
    }
}

void EditorProgressCoordinator::advance()
{
    const auto now = std::chrono::steady_clock::now();
    std::pair<const EditorProgressToken, Operation>* shown = nullptr;
    for (auto& entry : m_operations) {
        const Operation& operation = entry.second;
        // Once presented, an operation stays eligible even if the delay is lengthened afterwards.
        if (!operation.wasPresented && !ranLongEnough(operation, now))
            continue;
        // The most urgent kind; among equals the one begun last, whatever the tokens' order.
        const Operation* best = shown ? &shown->second : nullptr;
        if (!best || priority(operation.kind) > priority(best->kind) ||
            (priority(operation.kind) == priority(best->kind) &&
             (operation.startedAt > best->startedAt ||
              (operation.startedAt == best->startedAt && operation.order > best->order))))
            shown = &entry;
    }
    std::optional<EditorProgressPresentation> next;
    bool holdFinished = false;
    if (shown) {
        Operation& operation = shown->second;
        operation.wasPresented = true;
        if (operation.isComplete) {
            operation.displayedFraction = 1;
            // exchange() returns the old flag, so this is true only the first time the finished
            // operation is shown; later ticks do not start another hold.
            holdFinished = !std::exchange(operation.completionHoldStarted, true);
        } else {
            // Reported and staged operations both show the last reported fraction; only the
            // estimated mode reads the clock.
            const double target =
                operation.mode == EditorProgressMode::estimated
                    ? estimatedFraction(std::chrono::duration<double>(now - operation.startedAt).count(),
                                        std::chrono::duration<double>(operation.expectedDuration).count())
                    : operation.reportedFraction;
            operation.displayedFraction = std::max(operation.displayedFraction, target);  // never backwards
        }
        next = EditorProgressPresentation{shown->first, operation.message, operation.displayedFraction,
                                          operation.isComplete, operation.outcome};
    }
    if (m_operations.empty())
        m_driver.stop();
    if (next != m_presentation) {
        // Stored before the signal, so a slot that reads presentation() gets the new state.
        m_presentation = std::move(next);
        emit presentationChanged();
    }
    if (holdFinished) {
        const EditorProgressToken finished = shown->first;
        // The lambda keeps a copy of the token because end() or reset() may remove the entry
        // during the hold. With `this` as context, Qt drops the call if the coordinator is
        // destroyed first.
        QTimer::singleShot(kCompletionHold, this, [this, finished] {
            m_operations.erase(finished);
            advance();
        });
    }
}

}  // namespace ovelmere
