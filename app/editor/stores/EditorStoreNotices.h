#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace ovelmere {

// What happened to one of the editor's two store files ("EditorRecipes.json",
// "EditorPersonLabels.json"): set aside because it could not be decoded, or a failed read or write.
struct EditorStoreNotice {
    struct SetAside {
        std::filesystem::path setAsideURL;
        bool operator==(const SetAside&) const = default;
    };
    struct WriteFailed {
        std::string detail;
        bool operator==(const WriteFailed&) const = default;
    };
    struct ReadFailed {
        std::string detail;
        bool operator==(const ReadFailed&) const = default;
    };
    using Kind = std::variant<SetAside, WriteFailed, ReadFailed>;

    std::string storeFileName;
    std::filesystem::path liveURL;
    Kind kind;

    bool isSetAside() const { return std::holds_alternative<SetAside>(kind); }
    // The file a reveal selects: the set-aside copy, else the live file.
    std::filesystem::path revealedPath() const;
    QString title() const;
    QString message() const;
    bool operator==(const EditorStoreNotice&) const = default;
};

// One entry of the operation log for a notice.
struct EditorStoreNoticeEvent {
    std::string filePath;
    std::string reasonCode;  // "editor_store_set_aside", "editor_store_write_failed", "editor_store_read_failed"
    std::string message;     // the notice's message on one line
    bool readsFileFacts = true;
    bool operator==(const EditorStoreNoticeEvent&) const = default;
};
std::vector<EditorStoreNoticeEvent> operationLogEvents(const std::vector<EditorStoreNotice>& notices);

// The alert's title for the notices taken together.
QString combinedNoticeTitle(const std::vector<EditorStoreNotice>& notices);

// The notices waiting to be shown, without duplicates. Stores enqueue from their worker threads;
// presenting takes them all on the main thread. Thread-safe.
class EditorStoreNoticeBox {
public:
    // Called with each newly accepted notice, on the enqueuing thread (the application records it
    // in the operation log from there).
    void setRecorder(std::function<void(const EditorStoreNotice&)> recorder);

    // False when an equal notice is already pending.
    bool enqueue(const EditorStoreNotice& notice);
    std::vector<EditorStoreNotice> takeAll();
    std::vector<EditorStoreNotice> pending() const;
    // Claims the one presentation slot; false while another presentation runs.
    bool beginPresenting();
    void endPresenting();

private:
    mutable std::mutex m_lock;
    std::vector<EditorStoreNotice> m_pending{};
    bool m_isPresenting = false;
    std::function<void(const EditorStoreNotice&)> m_recorder{};
};

// Shows every pending notice in one application-modal alert over `parent` ("OK", "Show in the
// file manager"); the second button reveals the files through `reveal`. Resumes once the alert is
// answered (or gone with its window unanswered), at once when nothing is pending or another
// presentation runs. Main thread; `box` outlives the call.
QCoro::Task<void> presentPendingEditorStoreNotices(EditorStoreNoticeBox& box, QWidget* parent,
                                                   std::function<void(std::vector<std::string>)> reveal);

}  // namespace ovelmere
