#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

namespace ovelmere {

enum class EditorProgressKind { segmentation, rangePreparation, maskFlatten, brushRecomposition, denoise, denoiseLocalized, sharpen,
                                save, whiteBalance, loupe };
enum class EditorProgressMode { reported, estimated, staged };
enum class EditorProgressOutcome { success, failure };

struct EditorProgressToken {
    QUuid id = QUuid::createUuid();
    bool operator==(const EditorProgressToken&) const = default;
    bool operator<(const EditorProgressToken& other) const { return id < other.id; }
};

// What the window shows of the operations running: the message and a fraction that never moves
// back, or the completion message for a moment after the operation finished.
struct EditorProgressPresentation {
    EditorProgressToken token;
    QString message;
    double fraction = 0;
    bool isComplete = false;
    std::optional<EditorProgressOutcome> outcome{};
    bool operator==(const EditorProgressPresentation&) const = default;
};

// One window's long operations, of which the one with the highest priority is shown (among
// equals the one begun last). An operation shows once it has run 0.22 s, so quick ones never
// flash; one that succeeds sooner unseen is dropped, a failure is always shown. An estimated
// operation fills to 0.9 at its expected duration and then creeps towards 0.985; a finished one
// stays on screen for 0.7 s from the moment it is shown finished. Main thread.
class EditorProgressCoordinator : public QObject {
    Q_OBJECT
public:
    explicit EditorProgressCoordinator(QObject* parent = nullptr);

    // With `replacing`, the new operation takes that one's place: when it is still running and of
    // the same kind, the new one takes over its start time, fractions and having been shown, so the
    // bar carries on; the replaced operation is removed either way.
    EditorProgressToken begin(EditorProgressKind kind, EditorProgressMode mode, QString message, QString completionMessage,
                              std::chrono::milliseconds expectedDuration,
                              const std::optional<EditorProgressToken>& replacing = std::nullopt);
    // A fraction is held within 0...0.99 (a non-finite one keeps the current); a report whose
    // fraction is below the current one changes nothing, its message included.
    void update(const std::optional<EditorProgressToken>& token, std::optional<QString> message, std::optional<double> fraction);
    void finish(const std::optional<EditorProgressToken>& token, std::optional<QString> message, EditorProgressOutcome outcome);
    // Removes the operation without a completion message.
    void end(const std::optional<EditorProgressToken>& token);
    // Drops every operation and the presentation and stops the driver (the window closes).
    void reset();

    // How long an operation runs before it may show (0.22 s); a zero delay shows every operation at once.
    void setPresentationDelay(std::chrono::milliseconds delay) { m_presentationDelay = delay; }
    static constexpr std::chrono::milliseconds kPresentationDelay{220};
    static constexpr std::chrono::milliseconds kCompletionHold{700};
    // The estimated mode's fraction after `elapsed` of an operation expected to take `expected`.
    static double estimatedFraction(double elapsedSeconds, double expectedSeconds);

    const std::optional<EditorProgressPresentation>& presentation() const { return m_presentation; }
    bool contains(const EditorProgressToken& token) const { return m_operations.contains(token); }

signals:
    void presentationChanged();

private:
    struct Operation {
        EditorProgressKind kind;
        EditorProgressMode mode;
        std::chrono::steady_clock::time_point startedAt;
        std::chrono::milliseconds expectedDuration;
        QString message;
        QString completionMessage;
        double reportedFraction = 0;
        double displayedFraction = 0;
        bool isComplete = false;
        std::optional<EditorProgressOutcome> outcome{};
        bool wasPresented = false;
        bool completionHoldStarted = false;
        uint64_t order = 0;  // which began last, where two begin within one clock tick
    };
    EditorProgressToken insert(Operation operation);
    bool ranLongEnough(const Operation& operation, std::chrono::steady_clock::time_point now) const;
    void advance();

    std::map<EditorProgressToken, Operation> m_operations{};
    uint64_t m_begun = 0;
    std::chrono::milliseconds m_presentationDelay = kPresentationDelay;
    std::optional<EditorProgressPresentation> m_presentation{};
    QTimer m_driver;
};

}  // namespace ovelmere
