/*
 * Carries out keyword writes as coroutines that share one sequence: reject empty input, obtain a
 * write through beginWrite(), await the core calls one by one, then call finishWrite(). The core
 * calls use the ids held by the write, and a missing write ends the coroutine before anything is
 * changed. Since the store may be destroyed during an await, its members are touched afterwards
 * only behind a QPointer check. The vocabulary is kept here for suggestions and announced when it
 * changes, and a small widget shows one path.
 */
#include "app/collections/KeywordStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CollectionStore.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {
namespace {

// Brings equivalent spellings to one form: "é" as a single code point and "e" followed by a
// combining accent compare equal afterwards.
QString canonicalText(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

}  // namespace

KeywordStore::KeywordStore(CatalogueCurationLease& lease, QObject* parent)
    : CurationSheetStore(lease, parent)
{
}

void KeywordStore::setVocabulary(std::vector<coreapi::KeywordNode> vocabulary)
{
    // An equal vocabulary emits nothing, so listeners do not rebuild their lists after a reload
    // that brought no change.
    if (vocabulary == m_vocabulary)
        return;
    m_vocabulary = std::move(vocabulary);
    emit vocabularyChanged();
}

QCoro::Task<void> KeywordStore::apply(std::vector<std::vector<std::string>> paths)
{
    if (targetIDs().empty())
        co_return;
    // Cleaning comes before beginWrite(), so input with nothing to write never asks for a claim.
    // {" Places ", "", "Rome"} becomes {"Places", "Rome"}, and {" "} disappears.
    std::vector<std::vector<std::string>> cleaned;
    for (const std::vector<std::string>& path : paths) {
        std::vector<std::string> levels;
        for (const std::string& level : path)
            if (std::string name = trimmedTypedName(level); !name.empty())
                levels.push_back(std::move(name));
        if (!levels.empty())
            cleaned.push_back(std::move(levels));
    }
    if (cleaned.empty())
        co_return;
    QPointer self(this);
    auto beginning = beginWrite(targetIDs(), rawCollapse());
    std::optional<Write> write = co_await std::move(beginning);
    if (!write)
        co_return;
    // Each path is awaited before the next starts, so they are written in the given order. The
    // loop uses only the coroutine's own data and can run on if the store is gone.
    for (std::vector<std::string>& levels : cleaned) {
        auto writing = coreapi::assignKeywordForIds(write->ids, std::move(levels));
        co_await writing;
    }
    if (self)
        finishWrite(*write);
}

QCoro::Task<void> KeywordStore::removeKeywords(std::vector<std::string> labels, std::vector<int64_t> ids, bool collapse)
{
    if (labels.empty() || ids.empty())
        co_return;
    QPointer self(this);
    auto beginning = beginWrite(std::move(ids), collapse);
    std::optional<Write> write = co_await std::move(beginning);
    if (!write)
        co_return;
    // Read from the core again instead of using m_vocabulary, which may be older or not loaded
    // yet.
    auto reading = coreapi::keywordVocabulary();
    const std::vector<coreapi::KeywordNode> vocabulary = co_await reading;
    // Exact, case-sensitive texts, but canonically equal ones match: a label the query typed
    // composed finds a level a file stored decomposed.
    std::vector<QString> known;
    known.reserve(vocabulary.size());
    for (const coreapi::KeywordNode& node : vocabulary)
        known.push_back(canonicalText(node.label));
    for (const std::string& label : labels) {
        const QString wanted = canonicalText(label);
        // No stop at the first match, because one label can end several paths: "Rome" under
        // "Places" and under "History" are both removed. A label that matches nothing makes no
        // call.
        for (size_t index = 0; index < vocabulary.size(); ++index) {
            if (known[index] != wanted)
                continue;
            auto removing = coreapi::removeKeywordForIds(write->ids, vocabulary[index].path);
            co_await removing;
        }
    }
    if (self)
        finishWrite(*write);
}

// The path goes to the core as it came, with no trimming or label lookup.
QCoro::Task<void> KeywordStore::removeKeywordPath(std::string path, int64_t imageId)
{
    QPointer self(this);
    auto beginning = beginWrite({imageId}, false);
    std::optional<Write> write = co_await std::move(beginning);
    if (!write)
        co_return;
    auto removing = coreapi::removeKeywordForIds(write->ids, std::move(path));
    co_await removing;
    if (self)
        finishWrite(*write);
}

QCoro::Task<void> KeywordStore::loadVocabulary()
{
    QPointer self(this);
    auto loading = coreapi::keywordVocabulary();
    std::vector<coreapi::KeywordNode> vocabulary = co_await loading;
    if (self)
        setVocabulary(std::move(vocabulary));
}

KeywordPathView::KeywordPathView(std::vector<std::string> segments, QWidget* parent)
    : QWidget(parent)
    , m_segments(std::move(segments))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QStringList spoken;
    // Reads m_segments, since the parameter has been moved from. The separator goes before each
    // level but the first, so one level shows none.
    for (size_t index = 0; index < m_segments.size(); ++index) {
        if (index > 0) {
            auto* separator = new QLabel(QStringLiteral("\u203A"), this);
            separator->setObjectName(QStringLiteral("keywordPathSeparator"));
            // The system blue, readable on the dark palette.
            separator->setStyleSheet(QStringLiteral("color: rgb(64, 156, 255);"));
            row->addWidget(separator);
        }
        const QString level = QString::fromStdString(m_segments[index]);
        auto* text = new QLabel(level, this);
        // Keeps a level that contains markup, such as "<b>", shown literally.
        text->setTextFormat(Qt::PlainText);
        row->addWidget(text);
        spoken << level;
    }
    setAccessibleName(spoken.join(QStringLiteral(" \u203A ")));
}

}  // namespace ovelmere
