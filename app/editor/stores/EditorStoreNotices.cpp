#include "app/editor/stores/EditorStoreNotices.h"

#include <algorithm>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace ovelmere {

namespace {

const char* const kRecipes = "EditorRecipes.json";
const char* const kLabels = "EditorPersonLabels.json";

struct Wording {
    QString loss;
    QString safe;
    QString untouched;
};

Wording wordingFor(const std::string& file)
{
    if (file == kRecipes)
        return {QStringLiteral("your latest editing adjustments weren’t saved"), QStringLiteral("Your photographs are unaffected."),
                QStringLiteral("Your photographs are untouched — only the record of your adjustments is affected.")};
    if (file == kLabels)
        return {QStringLiteral("the names you typed on this photograph weren’t saved"),
                QStringLiteral("Your photographs and your editing adjustments are unaffected."),
                QStringLiteral("Your photographs and your editing adjustments are untouched — only the names you typed onto "
                               "faces are affected.")};
    return {QStringLiteral("your latest change wasn’t saved"), QStringLiteral("Your photographs are unaffected."),
            QStringLiteral("Your photographs are untouched.")};
}

QString pathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

}  // namespace

std::filesystem::path EditorStoreNotice::revealedPath() const
{
    if (const auto* aside = std::get_if<SetAside>(&kind))
        return aside->setAsideURL;
    return liveURL;
}

QString EditorStoreNotice::title() const
{
    if (isSetAside()) {
        if (storeFileName == kRecipes)
            return QStringLiteral("Your saved editing adjustments couldn’t be read");
        if (storeFileName == kLabels)
            return QStringLiteral("Your saved person names couldn’t be read");
        return QStringLiteral("Some saved editing data couldn’t be read");
    }
    if (storeFileName == kRecipes)
        return QStringLiteral("Your adjustments weren’t saved");
    if (storeFileName == kLabels)
        return QStringLiteral("Names weren’t saved");
    return QStringLiteral("Some changes weren’t saved");
}

QString EditorStoreNotice::message() const
{
    const Wording words = wordingFor(storeFileName);
    const QString file = QString::fromStdString(storeFileName);
    if (const auto* aside = std::get_if<SetAside>(&kind))
        return QStringLiteral("Ovelmere couldn’t read ") + file + QStringLiteral(", so it set that file aside and ") +
               QStringLiteral("started a new one. ") + words.untouched + QStringLiteral("\nThe set-aside file is here:\n") +
               pathText(aside->setAsideURL);
    const bool write = std::holds_alternative<WriteFailed>(kind);
    const std::string& detail = write ? std::get<WriteFailed>(kind).detail : std::get<ReadFailed>(kind).detail;
    return (write ? QStringLiteral("Ovelmere couldn’t update ") : QStringLiteral("Ovelmere couldn’t read ")) + file +
           QStringLiteral(", so ") + words.loss + QStringLiteral(". ") + words.safe + QStringLiteral("\n") +
           QString::fromStdString(detail) + QStringLiteral("\nThe file is here:\n") + pathText(liveURL);
}

std::vector<EditorStoreNoticeEvent> operationLogEvents(const std::vector<EditorStoreNotice>& notices)
{
    std::vector<EditorStoreNoticeEvent> events;
    for (const EditorStoreNotice& notice : notices) {
        const char* reason = notice.isSetAside()                                          ? "editor_store_set_aside"
                             : std::holds_alternative<EditorStoreNotice::WriteFailed>(notice.kind) ? "editor_store_write_failed"
                                                                                            : "editor_store_read_failed";
        QString line = notice.message();
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        events.push_back({notice.liveURL.string(), reason, line.toStdString(), true});
    }
    return events;
}

QString combinedNoticeTitle(const std::vector<EditorStoreNotice>& notices)
{
    const bool anySetAside = std::any_of(notices.begin(), notices.end(), [](const auto& n) { return n.isSetAside(); });
    std::vector<QString> titles;
    for (const EditorStoreNotice& notice : notices)
        if (!anySetAside || notice.isSetAside())
            titles.push_back(notice.title());
    if (!titles.empty() && std::all_of(titles.begin(), titles.end(), [&](const QString& t) { return t == titles.front(); }))
        return titles.front();
    return anySetAside ? QStringLiteral("Some saved editing data couldn’t be read") : QStringLiteral("Some changes weren’t saved");
}

void EditorStoreNoticeBox::setRecorder(std::function<void(const EditorStoreNotice&)> recorder)
{
    std::lock_guard guard(m_lock);
    m_recorder = std::move(recorder);
}

bool EditorStoreNoticeBox::enqueue(const EditorStoreNotice& notice)
{
    std::function<void(const EditorStoreNotice&)> recorder;
    {
        std::lock_guard guard(m_lock);
        if (std::find(m_pending.begin(), m_pending.end(), notice) != m_pending.end())
            return false;
        m_pending.push_back(notice);
        recorder = m_recorder;
    }
    if (recorder)
        recorder(notice);
    return true;
}

std::vector<EditorStoreNotice> EditorStoreNoticeBox::takeAll()
{
    std::lock_guard guard(m_lock);
    return std::exchange(m_pending, {});
}

std::vector<EditorStoreNotice> EditorStoreNoticeBox::pending() const
{
    std::lock_guard guard(m_lock);
    return m_pending;
}

bool EditorStoreNoticeBox::beginPresenting()
{
    std::lock_guard guard(m_lock);
    if (m_isPresenting)
        return false;
    m_isPresenting = true;
    return true;
}

void EditorStoreNoticeBox::endPresenting()
{
    std::lock_guard guard(m_lock);
    m_isPresenting = false;
}

QCoro::Task<void> presentPendingEditorStoreNotices(EditorStoreNoticeBox& box, QWidget* parent,
                                                   std::function<void(std::vector<std::string>)> reveal)
{
    if (!box.beginPresenting())
        co_return;
    std::vector<EditorStoreNotice> taken = box.takeAll();
    if (taken.empty()) {
        box.endPresenting();
        co_return;
    }
    QStringList messages;
    std::vector<std::string> paths;
    for (const EditorStoreNotice& notice : taken) {
        messages << notice.message();
        paths.push_back(notice.revealedPath().string());
    }
    auto* alert = new QMessageBox(QMessageBox::Warning, combinedNoticeTitle(taken), combinedNoticeTitle(taken),
                                  QMessageBox::NoButton, parent);
    alert->setObjectName(QStringLiteral("editorStoreNoticeAlert"));
    alert->setAccessibleName(combinedNoticeTitle(taken));
    alert->setInformativeText(messages.join(QStringLiteral("\n\n")));
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* show = alert->addButton(QStringLiteral("Show in the file manager"), QMessageBox::ActionRole);
    ok->setAccessibleName(QStringLiteral("OK"));
    show->setAccessibleName(QStringLiteral("Show in the file manager"));
    alert->setDefaultButton(ok);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The awaiter resumes through this timer, not the alert: the alert may be deleted before a
    // queued resumption reaches it, and a window torn down takes it without an answer.
    QTimer ended;
    ended.setSingleShot(true);
    QObject::connect(alert, &QMessageBox::finished, &ended, [alert, show, paths, reveal, &ended] {
        if (alert->clickedButton() == show && reveal)
            reveal(paths);
        ended.start(0);
    });
    QObject::connect(alert, &QObject::destroyed, &ended, [&ended] { ended.start(0); });
    alert->show();  // open() would make it window-modal
    auto closing = qCoro(&ended, &QTimer::timeout);
    co_await std::move(closing);
    box.endPresenting();
}

}  // namespace ovelmere
