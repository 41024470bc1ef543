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

// One window's long operations, of which the one with the highest priority is shown. An
// estimated operation fills with its elapsed time against its expected duration, never past 0.9
// before it finishes; a finished one stays on screen for 0.7 s. Main thread.
class EditorProgressCoordinator : public QObject {
    Q_OBJECT
public:
    explicit EditorProgressCoordinator(QObject* parent = nullptr);

    EditorProgressToken begin(EditorProgressKind kind, EditorProgressMode mode, QString message, QString completionMessage,
                              std::chrono::milliseconds expectedDuration);
    // A new operation in place of `previous`: when that one is still running and of the same kind,
    // the new one takes over its start time and fractions, so the bar carries on; `previous` is removed.
    EditorProgressToken beginContinuing(const std::optional<EditorProgressToken>& previous, EditorProgressKind kind,
                                        EditorProgressMode mode, QString message, QString completionMessage,
                                        std::chrono::milliseconds expectedDuration);
    // A fraction is held within 0...0.99 (a non-finite one keeps the current); a report whose
    // fraction is below the current one changes nothing, its message included.
    void update(const std::optional<EditorProgressToken>& token, std::optional<QString> message, std::optional<double> fraction);
    void finish(const std::optional<EditorProgressToken>& token, std::optional<QString> message, EditorProgressOutcome outcome);
    // Removes the operation without a completion message.
    void end(const std::optional<EditorProgressToken>& token);
    void cancelAll();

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
        uint64_t order = 0;  // which began first, where two begin within one clock tick
    };
    void advance();

    std::map<EditorProgressToken, Operation> m_operations{};
    uint64_t m_begun = 0;
    std::optional<EditorProgressPresentation> m_presentation{};
    QTimer m_driver;
};

}  // namespace ovelmere
