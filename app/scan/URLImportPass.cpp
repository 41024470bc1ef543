/*
 * Holds the state of one import pass: a result for each chosen path, the catalogue binding it
 * started with, and whether it may go on. attemptStillCurrent and connectionLost compare that
 * start with the live services and close readerGate when the answer is bad. Roots keep the order
 * of the given paths, and the indices used by the methods are positions in that order.
 */
#include "app/scan/URLImportPass.h"

#include <QString>

#include "platform/log/Logger.h"

namespace ovelmere {

// Bytes that are not valid UTF-8 become replacement characters, so the result can differ from the
// name on disk.
std::string repairedUtf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

namespace {

// A job brings its own binding, even while the registry is invalidating. Without a job the
// registry's baseline counts, and there is none during invalidation.
std::optional<ScanCatalogueBindingValue> startingBinding(const std::optional<FileImportAttempt>& job,
                                                         const CatalogueBindingRegistry* bindings)
{
    if (job)
        return job->binding;
    if (!bindings || bindings->isInvalidating())
        return std::nullopt;
    return bindings->baseline();
}

}  // namespace

// The initialisers read this->job because the parameter has been moved from by then. Members are
// initialised in declaration order, so job has to stay declared before binding and issues.
URLImportPass::URLImportPass(const std::vector<std::string>& urls,
                             const std::vector<std::shared_ptr<FileImportScopedPick>>& scopedPicks,
                             std::optional<FileImportAttempt> job, FileImportPassServices services)
    : job(std::move(job)),
      binding(startingBinding(this->job, services.bindings)),
      issues(std::make_shared<ImportLookupIssueCollector>(this->job.has_value())),
      m_services(std::move(services))
{
    roots.reserve(urls.size());
    for (size_t i = 0; i < urls.size(); ++i) {
        FileImportRootResult root{.path = urls[i]};
        // The picks may be fewer than the paths or hold nulls; such a root keeps its default
        // itemID.
        if (i < scopedPicks.size() && scopedPicks[i])
            root.itemID = scopedPicks[i]->pick().itemID;
        roots.push_back(std::move(root));
    }
}

bool URLImportPass::bindingStillMatches() const
{
    if (m_services.bindings)
        return m_services.bindings->matches(binding);
    // Without a registry only a pass that started without a binding matches.
    return !binding;
}

bool URLImportPass::attemptStillCurrent()
{
    // Without a job there is no attempt to lose, and the gate is left alone.
    if (!job)
        return true;
    const bool current = !attemptLost && !(m_services.isCancelled && m_services.isCancelled()) &&
                         (!m_services.isCurrentAttempt || m_services.isCurrentAttempt(*job)) &&
                         m_services.bindings && !m_services.bindings->isInvalidating() &&
                         m_services.bindings->baseline() == job->binding;
    // Closing is one-way here: a later true answer does not open the gate again.
    if (!current)
        readerGate->close();
    return current;
}

bool URLImportPass::connectionLost()
{
    if (!lostConnection) {
        const bool invalidating = m_services.bindings && m_services.bindings->isInvalidating();
        const std::optional<ScanCatalogueBindingValue> baseline =
            m_services.bindings ? m_services.bindings->baseline() : std::nullopt;
        // The loss is latched, so a baseline that returns to the old value does not revive the
        // pass. A pass without a binding survives invalidation alone but is lost once a baseline
        // appears.
        if ((binding && invalidating) || binding != baseline)
            lostConnection = true;
    }
    if (lostConnection)
        readerGate->close();
    return lostConnection;
}

std::string URLImportPass::rootPath(int64_t index) const
{
    if (index < 0 || size_t(index) >= roots.size())
        return {};
    return repairedUtf8(roots[size_t(index)].path);
}

void URLImportPass::reportFolderSyncRecordOwed(const std::string& text,
                                               const std::map<std::string, std::vector<int64_t>>& folders)
{
    // A set, because several folders may name the same item: folders x with 0, 1 and y with 1 are
    // logged as 2 folders and 2 items.
    std::set<int64_t> items;
    for (const auto& [folder, indices] : folders) {
        for (const int64_t index : indices) {
            if (index < 0 || size_t(index) >= roots.size())
                continue;
            items.insert(index);
            FileImportRootResult& root = roots[size_t(index)];
            root.folderSyncRecordOwed = true;
            using D = FileImportRootResult::Disposition;
            // Only these three outcomes are turned back to unfinished; other dispositions are kept
            // as they are.
            if (root.disposition == D::completed || root.disposition == D::empty || root.disposition == D::deliberatelySkipped)
                root.disposition = D::unfinished;
        }
    }
    platform::Logger(std::string(platform::kAppLogSubsystem), "Scan")
        .error("File Import: " + text + " " + std::to_string(folders.size()) + " folder(s); " +
               std::to_string(items.size()) + " chosen item(s) stay open for another try.");
}

}  // namespace ovelmere
