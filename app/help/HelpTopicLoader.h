#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "app/help/HelpTopic.h"

namespace ovelmere::help {

// The one serial queue on which help files are read ("help-content"), created on first use.
QThreadPool& helpContentQueue();

// Finds and reads the help topic files and illustrations under one resource folder (normally
// `help/` beside the program). Keeps no state beyond the folder; any thread may call.
class HelpTopicLoader {
public:
    struct Header {
        std::map<QString, QString> values;
        QString body;
    };

    explicit HelpTopicLoader(QString resourceRoot);
    // `help` in the program's own folder.
    static QString defaultResourceRoot();
    const QString& resourceRoot() const { return m_root; }

    // Searched in this order; "" is the resource folder itself, without descending.
    static const QStringList& topicSubdirectories();
    static const QStringList& illustrationSubdirectories();

    // Every readable topic file, sorted by order, then title (case-insensitive), else found order.
    std::vector<HelpTopic> loadAllTopics() const;
    // The "*.md" files to read; the first file of a name wins over later ones of that name.
    QStringList topicFilePaths() const;
    // None when the file cannot be read as UTF-8 (missing, a link, not a regular file, bad bytes).
    static std::optional<HelpTopic> loadTopic(const QString& path);
    static QString normalizeLineEndings(const QString& text);
    static Header parseHeader(const QString& text);
    static std::optional<QString> firstHeadingTitle(const QString& body);
    // The file of an illustration reference; only its file name counts, folders are ignored.
    std::optional<QString> illustrationPath(const QString& reference) const;

    // Runs `read(path)` on the help-content queue and hands its result to `completion` on the
    // main thread. No cancellation: the caller decides whether the result still applies.
    template <typename R>
    static void readOnHelpQueue(QString path, std::function<R(const QString&)> read,
                                std::function<void(R)> completion)
    {
        helpContentQueue().start([path = std::move(path), read = std::move(read),
                                  completion = std::move(completion)]() mutable {
            R result = read(path);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [completion = std::move(completion), result = std::move(result)]() mutable {
                    completion(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }

private:
    QString m_root;
};

}  // namespace ovelmere::help
