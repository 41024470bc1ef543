#include "app/collections/KeywordStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CollectionStore.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

KeywordStore::KeywordStore(CatalogueCurationLease& lease, QObject* parent)
    : QObject(parent)
    , m_lease(lease)
{
}

void KeywordStore::setPresenting(bool presenting)
{
    if (std::exchange(m_isPresenting, presenting) != presenting)
        emit isPresentingChanged(presenting);
}

void KeywordStore::setVocabulary(std::vector<coreapi::KeywordNode> vocabulary)
{
    if (vocabulary == m_vocabulary)
        return;
    m_vocabulary = std::move(vocabulary);
    emit vocabularyChanged();
}

void KeywordStore::present(std::vector<int64_t> ids, bool collapse)
{
    if (ids.empty())
        return;
    const bool changed = ids != m_targetIDs || collapse != m_rawCollapse;
    m_targetIDs = std::move(ids);
    m_rawCollapse = collapse;
    if (changed)
        emit targetsChanged();
    setPresenting(true);
}

QCoro::Task<void> KeywordStore::apply(std::vector<std::vector<std::string>> paths)
{
    if (m_targetIDs.empty())
        co_return;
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
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    QPointer self(this);
    std::vector<int64_t> ids = m_targetIDs;
    if (m_rawCollapse) {
        auto widening = coreapi::expandCollapseGroupIds(std::move(ids));
        ids = co_await widening;
    }
    if (!self || ids.empty())
        co_return;
    for (std::vector<std::string>& levels : cleaned) {
        auto writing = coreapi::assignKeywordForIds(ids, std::move(levels));
        co_await writing;
    }
    if (self)
        emit changeTokenChanged(++m_changeToken);
    claim->release();
}

QCoro::Task<void> KeywordStore::removeKeywords(std::vector<std::string> labels, std::vector<int64_t> ids, bool collapse)
{
    if (labels.empty() || ids.empty())
        co_return;
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    QPointer self(this);
    if (collapse) {
        auto widening = coreapi::expandCollapseGroupIds(std::move(ids));
        ids = co_await widening;
    }
    if (!self || ids.empty())
        co_return;
    auto reading = coreapi::keywordVocabulary();
    const std::vector<coreapi::KeywordNode> vocabulary = co_await reading;
    for (const std::string& label : labels)
        for (const coreapi::KeywordNode& node : vocabulary) {
            if (node.label != label)
                continue;
            auto removing = coreapi::removeKeywordForIds(ids, node.path);
            co_await removing;
        }
    if (self)
        emit changeTokenChanged(++m_changeToken);
    claim->release();
}

QCoro::Task<void> KeywordStore::removeKeywordPath(std::string path, int64_t imageId)
{
    std::optional<CatalogueCurationLease::Claim> claim = m_lease.claim();
    if (!claim)
        co_return;
    QPointer self(this);
    std::vector<int64_t> one{imageId};
    auto removing = coreapi::removeKeywordForIds(std::move(one), std::move(path));
    co_await removing;
    if (self)
        emit changeTokenChanged(++m_changeToken);
    claim->release();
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
        text->setTextFormat(Qt::PlainText);
        row->addWidget(text);
        spoken << level;
    }
    setAccessibleName(spoken.join(QStringLiteral(" \u203A ")));
}

}  // namespace ovelmere
