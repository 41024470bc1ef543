/*
 * Keeps the running operations in a map and derives from it the single presentation the window
 * shows. Changes to the map are followed by advance(), which moves the fractions, picks the
 * operation to show and emits a signal only if the presentation differs. A timer calls advance()
 * as well, so that estimated bars move without reports; it runs from the first operation until the
 * map is found empty. A finished operation stays in the map until a delayed end() removes it.
 */
#include "app/editor/EditorProgressCoordinator.h"

#include <algorithm>
#include <cmath>

namespace ovelmere {

namespace {

// Step of the estimated bars: with 700 ms expected, each tick adds about 0.11.
constexpr auto kDriverInterval = std::chrono::milliseconds(80);
constexpr auto kCompletionHold = std::chrono::milliseconds(700);

// The higher number is shown. A loupe render (50) disappears behind a save (100) and shows again
// if it still runs once the save is removed. A new kind needs a case here, or it ranks at 0,
// behind all others.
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

EditorProgressToken EditorProgressCoordinator::begin(EditorProgressKind kind, EditorProgressMode mode, QString message,
                                                     QString completionMessage, std::chrono::milliseconds expectedDuration)
{
    EditorProgressToken token;
    m_operations[token] = {kind, mode, std::chrono::steady_clock::now(), expectedDuration, std::move(message),
                           std::move(completionMessage)};
    // Token ids are random, so their order in the map says nothing about which operation began
    // first.
    m_operations[token].order = ++m_begun;
    // Starting a running QTimer again would restart its interval, and operations begun in quick
    // succession could hold back the ticks.
    if (!m_driver.isActive())
        m_driver.start();
    advance();
    return token;
}

EditorProgressToken EditorProgressCoordinator::beginContinuing(const std::optional<EditorProgressToken>& previous,
                                                               EditorProgressKind kind, EditorProgressMode mode, QString message,
                                                               QString completionMessage, std::chrono::milliseconds expectedDuration)
{
    // A copy, because the entry is erased before the new operation is built. It is erased even if
    // nothing is carried over, as with another kind or a finished operation.
    std::optional<Operation> carried;
    if (previous)
        if (const auto found = m_operations.find(*previous); found != m_operations.end()) {
            if (found->second.kind == kind && !found->second.isComplete)
                carried = found->second;
            m_operations.erase(found);
        }
    EditorProgressToken token;
    Operation operation{kind, mode, std::chrono::steady_clock::now(), expectedDuration, std::move(message),
                        std::move(completionMessage)};
    if (carried) {
        // With 700 ms expected and a predecessor begun 350 ms ago, the new operation starts at 0.5
        // and not at 0.
        operation.startedAt = carried->startedAt;
        operation.reportedFraction = carried->reportedFraction;
        operation.displayedFraction = carried->displayedFraction;
    }
    m_operations[token] = std::move(operation);
    if (!m_driver.isActive())
        m_driver.start();
    advance();
    return token;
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
        // An equal fraction passes, so a report can change the message alone; a non-finite
        // fraction counts as equal.
        if (reported < operation.reportedFraction)
            return;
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
    // A second finish() is ignored, so the first outcome and its hold time stand.
    if (found == m_operations.end() || found->second.isComplete)
        return;
    Operation& operation = found->second;
    operation.isComplete = true;
    operation.outcome = outcome;
    operation.displayedFraction = 1;
    operation.message = message.value_or(operation.completionMessage);
    advance();
    // The lambda needs its own token, as the caller's may change before the timer fires. If the
    // operation was removed by then, end() finds nothing and returns; with `this` as context the
    // call is dropped once the coordinator is destroyed.
    const EditorProgressToken finished = *token;
    QTimer::singleShot(kCompletionHold, this, [this, finished] { end(finished); });
}

void EditorProgressCoordinator::end(const std::optional<EditorProgressToken>& token)
{
    if (!token || m_operations.erase(*token) == 0)
        return;
    advance();
}

void EditorProgressCoordinator::cancelAll()
{
    m_operations.clear();
    // On the empty map this clears the presentation and stops the timer.
    advance();
}

void EditorProgressCoordinator::advance()
{
    const auto now = std::chrono::steady_clock::now();
    const std::pair<const EditorProgressToken, Operation>* shown = nullptr;
    for (auto& entry : m_operations) {
        Operation& operation = entry.second;
        if (!operation.isComplete) {
            double target = operation.reportedFraction;
            // Only estimated operations use the clock; the other modes show the reported fraction.
            // 350 ms of 700 give 0.5, and from 630 ms on the bar waits at 0.9. The lower bound of
            // 0.001 s prevents a division by zero.
            if (operation.mode == EditorProgressMode::estimated) {
                const double elapsed = std::chrono::duration<double>(now - operation.startedAt).count();
                const double expected = std::max(0.001, std::chrono::duration<double>(operation.expectedDuration).count());
                target = std::min(0.9, elapsed / expected);
            }
            operation.displayedFraction = std::max(operation.displayedFraction, target);  // never backwards
        }
        // The most urgent kind; among equals the one started first, whatever the tokens' order.
        if (!shown || priority(operation.kind) > priority(shown->second.kind) ||
            (priority(operation.kind) == priority(shown->second.kind) && operation.order < shown->second.order))
            shown = &entry;
    }
    std::optional<EditorProgressPresentation> next;
    if (shown)
        next = EditorProgressPresentation{shown->first, shown->second.message, shown->second.displayedFraction,
                                          shown->second.isComplete, shown->second.outcome};
    else
        m_driver.stop();
    // Ticks that change nothing, such as those of a bar waiting at 0.9, emit no signal. The new
    // value is stored first, so listeners read it through presentation().
    if (next != m_presentation) {
        m_presentation = std::move(next);
        emit presentationChanged();
    }
}

}  // namespace ovelmere
