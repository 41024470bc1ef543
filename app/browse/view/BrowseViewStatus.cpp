#include "app/browse/view/BrowseView.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "app/browse/status/BrowseStatusStack.h"
#include "app/browse/status/SinglePhotoDownloadStates.h"
#include "app/browse/table/BrowseTableModel.h"
#include "app/browse/view/BrowseViewSupport.h"
#include "app/cloud/BrowseCloudThumbnailGate.h"
#include "app/cloud/CloudFileClass.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/gallery/grid/GalleryEmptyState.h"
#include "app/gallery/grid/GalleryThumbnailLoader.h"
#include "app/gallery/search/GallerySearchModel.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/strip/SinglePhotoDownloadStatus.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailDisplayRequest.h"

// The rows' thumbnails, the offer for online-only photos, the download strips, the empty state
// and the footer.

namespace ovelmere {

using namespace browseview;

namespace {

// Source thumbnails are made at this side whatever the cell's side.
constexpr double kSourceThumbnailSide = 200;

}  // namespace

std::vector<int> BrowseView::nearRows() const
{
    std::vector<int> rows;
    const int count = m_model->rowCount();
    if (count == 0)
        return rows;
    // The rows in view and one row above and below them (every row has the same height).
    const int top = m_table->rowAt(0);
    if (top < 0)
        return rows;
    const int bottom = m_table->rowAt(m_table->viewport()->height() - 1);
    const int first = std::max(top - 1, 0);
    const int last = bottom < 0 ? count - 1 : std::min(bottom + 1, count - 1);
    for (int row = first; row <= last; ++row)
        rows.push_back(row);
    return rows;
}

void BrowseView::loadNearThumbnails()
{
    if (!boolSetting(kShowThumbnailsKey)) {
        m_thumbnailLoads.abandonAll();
        return;
    }
    const std::vector<coreapi::ImageRecord>& records = m_model->records();
    std::vector<const coreapi::ImageRecord*> near;
    for (int row : nearRows())
        near.push_back(&records[static_cast<size_t>(row)]);
    const int displayPixels = static_cast<int>(thumbnailSide() * devicePixelRatioF() + 0.5);
    m_thumbnailLoads.follow(
        near, records, [this](const std::string& path) { m_model->dropThumbnail(path); },
        [this, displayPixels](const coreapi::ImageRecord& record) {
            m_thumbnailLoads.replace(record.filePath, m_loader->load(record, kSourceThumbnailSide, displayPixels));
        });
}

void BrowseView::installSinglePhotoDownloads()
{
    SinglePhotoDownloadTracker& tracker = SinglePhotoDownloadTracker::shared();
    auto* status = new SinglePhotoDownloadStatus(
        currentTextScale(m_preferences), [&tracker](size_t index) { cancelListedSinglePhotoDownload(tracker, index); },
        m_status);
    m_status->insertStripAfterJobStrips(status);
    const auto show = [status, &tracker] { status->setState(singlePhotoDownloadStates(tracker)); };
    connect(&tracker, &SinglePhotoDownloadTracker::downloadsChanged, status, show);
    show();
}

std::set<std::string> BrowseView::cloudOnlyPathsWithoutThumbnails(const std::vector<std::string>& paths,
                                                                  const std::set<std::string>& skipping)
{
    std::set<std::string> kept;
    for (const std::string& path : paths) {
        if (skipping.contains(path))
            continue;
        std::error_code error;
        if (std::filesystem::exists(ThumbnailCacheBuilder::cacheURL(path), error))
            continue;
        if (classifyFileForAction(path) == CloudFileClass::placeholder)
            kept.insert(path);
    }
    return kept;
}

QCoro::Task<void> BrowseView::offerCloudThumbnails(std::vector<coreapi::ImageRecord> records)
{
    if (!boolSetting(kShowThumbnailsKey) || m_isOfferingCloud || m_cloudGate->isDownloading() || records.empty()
        || (m_importCarriesOn && m_importCarriesOn()))
        co_return;
    QPointer self(this);
    m_isOfferingCloud = true;
    std::vector<std::string> paths;
    paths.reserve(records.size());
    for (const coreapi::ImageRecord& record : records)
        paths.push_back(record.filePath);
    // The scan is made apart from the co_await: GCC 12 destroys a lambda's captures twice inside one.
    auto scanning = runOnBlockingMetadataQueue([paths = std::move(paths), skipping = m_skippedCloudThumbnailPaths] {
        return cloudOnlyPathsWithoutThumbnails(paths, skipping);
    });
    const std::set<std::string> found = co_await std::move(scanning);
    if (!self)
        co_return;
    std::vector<CloudGateItem> offered;
    for (const coreapi::ImageRecord& record : records)
        if (found.contains(record.filePath))
            offered.push_back({record.filePath, static_cast<int64_t>(std::min<uint64_t>(
                                                    record.fileSize, std::numeric_limits<int64_t>::max()))});
    if (offered.empty()) {
        m_isOfferingCloud = false;
        co_return;
    }
    const std::vector<CloudGateItem> asked = offered;
    const bool downloaded = co_await m_cloudGate->offerDownload(std::move(offered));
    if (!self)
        co_return;
    if (downloaded) {
        thumbnailCacheDidChange();
    } else {
        for (const CloudGateItem& item : asked)
            m_skippedCloudThumbnailPaths.insert(item.filePath);
    }
    m_isOfferingCloud = false;
}

void BrowseView::abandonThumbnails()
{
    m_thumbnailLoads.abandonAll();
}

void BrowseView::thumbnailCacheDidChange()
{
    ++m_thumbnailRefreshToken;
    abandonThumbnails();
    m_model->clearThumbnails();
    loadNearThumbnails();
}

QWidget* BrowseView::makeEmptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("browseEmptyState"));
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(16);
    m_emptyTitle = new QLabel(empty);
    m_emptyTitle->setObjectName(QStringLiteral("browseEmptyStateTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    QFont title = m_emptyTitle->font();
    title.setPointSizeF(title.pointSizeF() * 17.0 / 13.0);
    m_emptyTitle->setFont(title);
    m_emptyDetail = new QLabel(empty);
    m_emptyDetail->setObjectName(QStringLiteral("browseEmptyStateDetail"));
    m_emptyDetail->setAlignment(Qt::AlignCenter);
    m_emptyButton = new QPushButton(empty);
    m_emptyButton->setObjectName(QStringLiteral("browseEmptyStateButton"));
    m_emptyButton->setDefault(true);
    m_emptyButton->hide();
    styleEmptyStateMessage(*m_emptyTitle, *m_emptyDetail, *m_emptyButton);
    connect(m_emptyButton, &QPushButton::clicked, this, [this] {
        if (m_emptyButton->text() == QStringLiteral("Try Wide"))
            tryWide();
        else
            searchAgain();
    });
    auto* icon = new QLabel(empty);
    icon->setObjectName(QStringLiteral("browseEmptyStateIcon"));
    icon->setAlignment(Qt::AlignCenter);
    // Drawn dimmed, in the secondary tone of the lines under it.
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("image-x-generic"), style()->standardIcon(QStyle::SP_FileIcon))
                        .pixmap(64, 64, QIcon::Disabled));
    column->addStretch(1);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(m_emptyTitle);
    column->addWidget(m_emptyDetail);
    column->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return empty;
}

BeveledSizeSlider* BrowseView::sizeSlider() const
{
    return m_status->sizeSlider();
}

QString BrowseView::footerCountText() const
{
    return m_status->countText();
}

QString BrowseView::emptyStateText() const
{
    if (m_results->currentIndex() != 1)
        return {};
    return m_emptyTitle->text();
}

void BrowseView::updateScreen()
{
    const bool rows = !m_images.empty() || m_isLoading;
    m_results->setCurrentIndex(rows ? 0 : 1);
    GalleryEmptyStateMessage message;
    if (m_catalogReadFailed) {
        message.title = QStringLiteral("The catalog could not be read. Try again.");
    } else if (!m_predicates.empty() && m_collectionLabels.empty()) {
        const bool semantic = containsLookAlikePredicate(m_predicates);
        if (semantic) {
            GalleryEmptyStateInputs inputs;
            const std::optional<FilterQuery> query = querySegments();
            if (query)
                fillDescriptionSearchInputs(inputs, query->segments,
                                            m_searchModel ? &m_searchModel->runner() : nullptr,
                                            SemanticSearchTab::browse);
            message = descriptionSearchEmptyState(inputs);
        } else {
            message.title = QStringLiteral("No photos match this query.");
        }
    } else {
        message.title = QStringLiteral("No images in catalog");
        message.detail = QStringLiteral("Use File > Import to add a folder.");
    }
    m_emptyTitle->setText(message.title);
    m_emptyDetail->setText(message.detail);
    m_emptyTitle->setAccessibleName(m_emptyTitle->text());
    m_emptyDetail->setAccessibleName(m_emptyDetail->text());
    m_emptyDetail->setVisible(!m_emptyDetail->text().isEmpty());
    m_emptyButton->setVisible(message.button.has_value());
    if (message.button) {
        m_emptyButton->setText(message.button->title);
        m_emptyButton->setAccessibleName(message.button->title);
        m_emptyButton->setToolTip(message.button->help);
        m_emptyButton->setEnabled(message.button->enabled);
    }

    // While a description search runs, or its strip shows it finished, the strip tells of progress, not the footer.
    const bool searching = m_searchModel && (m_searchModel->runner().isSearching() ||
                                             m_searchModel->runner().state().isShowingCompletion);
    m_status->showState({.totalCount = m_totalCount,
                         .isLoading = m_isLoading && !searching,
                         .selectedCount = m_selectedIDs.size(),
                         .currentPage = m_currentPage,
                         .totalPages = totalPages(),
                         .showThumbnails = boolSetting(kShowThumbnailsKey)});
}

}  // namespace ovelmere
