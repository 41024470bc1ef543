#include "app/fileimport/RemovableImportCopy.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "app/infrastructure/BlockingFileQueues.h"

namespace ovelmere {
namespace {

constexpr const char* kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};

std::optional<int> decimal(const std::string& text)
{
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return std::nullopt;
    return std::stoi(text);
}

std::string datedFolder(const std::optional<std::string>& captured)
{
    if (!captured || captured->size() < 10)
        return "Undated/";
    const std::string day = captured->substr(0, captured->find(' '));
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t colon = day.find(':', start);
        parts.push_back(day.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() != 3)
        return "Undated/";
    const auto year = decimal(parts[0]);
    const auto month = decimal(parts[1]);
    const auto date = decimal(parts[2]);
    if (!year || !month || !date || *month < 1 || *month > 12)
        return "Undated/";
    char folder[64];
    std::snprintf(folder, sizeof folder, "%04d/%02d_%s/%02d/", *year, *month, kMonths[*month - 1], *date);
    return folder;
}

std::string duplicateKey(const coreapi::ImageRecord& record)
{
    std::string key = std::to_string(record.fileSize) + "\x1f" + record.fileName + "\x1f";
    if (record.captureDatetime && !record.captureDatetime->empty())
        return key + *record.captureDatetime;
    return key + "\x1eundated\x1f" + record.filePath;
}

std::string parentOf(const std::string& relative)
{
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string joined(const std::string& destination, const std::string& relative)
{
    return destination.ends_with('/') ? destination + relative : destination + "/" + relative;
}

CopyResult copyPlan(const CopyPlan& plan, const std::string& destination)
{
    namespace fs = std::filesystem;
    CopyResult result{.id = QUuid::createUuid()};
    for (const CopyGroup& group : plan.groups) {
        for (size_t i = 0; i < group.sourcePaths.size() && i < group.destinationRelativePaths.size(); ++i) {
            const fs::path target = joined(destination, group.destinationRelativePaths[i]);
            std::error_code error;
            fs::create_directories(target.parent_path(), error);
            if (!error)
                fs::copy_file(group.sourcePaths[i], target, fs::copy_options::none, error);
            error ? ++result.failed : ++result.copied;
        }
    }
    return result;
}

}  // namespace

CopyPlan planCopies(const std::vector<coreapi::ImageRecord>& records, bool organizeByDate, bool withDuplicates)
{
    std::vector<std::string> order;
    std::map<std::string, std::vector<const coreapi::ImageRecord*>> byKey;
    for (const coreapi::ImageRecord& record : records) {
        const std::string key = duplicateKey(record);
        if (!byKey.contains(key))
            order.push_back(key);
        byKey[key].push_back(&record);
    }
    CopyPlan plan;
    std::map<std::string, int> usedPaths;
    for (const std::string& key : order) {
        const std::vector<const coreapi::ImageRecord*>& members = byKey[key];
        CopyGroup group;
        for (size_t i = 0; i < members.size(); ++i) {
            if (i > 0 && !withDuplicates) {
                ++plan.duplicatesSkipped;
                plan.duplicates.push_back(*members[i]);
                continue;
            }
            const coreapi::ImageRecord& record = *members[i];
            std::string name = record.fileName;
            if (i > 0) {
                char prefix[32];
                std::snprintf(prefix, sizeof prefix, "%03d_dupe_", int(std::min<size_t>(i, 999)));
                name = prefix + name;
            }
            const std::string folder = organizeByDate ? datedFolder(record.captureDatetime) : std::string();
            std::string relative = folder + name;
            if (const int seen = usedPaths[relative]++; seen > 0) {
                char prefix[32];
                std::snprintf(prefix, sizeof prefix, "%02d_version_", std::min(seen, 99));
                relative = folder + prefix + name;
            }
            group.sourcePaths.push_back(record.filePath);
            group.destinationRelativePaths.push_back(relative);
        }
        plan.groups.push_back(std::move(group));
    }
    return plan;
}

std::vector<std::string> cataloguingFolders(const CopyPlan& plan, const std::string& destination)
{
    std::set<std::string> folders;
    for (const CopyGroup& group : plan.groups)
        for (const std::string& relative : group.destinationRelativePaths)
            if (std::string parent = parentOf(relative); !parent.empty())
                folders.insert(std::move(parent));
    std::vector<std::string> paths;
    for (const std::string& folder : folders)
        paths.push_back(joined(destination, folder));
    return paths;
}

std::vector<std::string> cataloguingTopLevelFiles(const CopyPlan& plan, const std::string& destination)
{
    std::set<std::string> files;
    for (const CopyGroup& group : plan.groups)
        for (const std::string& relative : group.destinationRelativePaths)
            if (parentOf(relative).empty())
                files.insert(relative);
    std::vector<std::string> paths;
    for (const std::string& file : files)
        paths.push_back(joined(destination, file));
    return paths;
}

CopyService::CopyService(QObject* parent) : QObject(parent) {}

void CopyService::startCopy(CopyPlan plan, std::string destination)
{
    m_copying = true;
    auto* watcher = new QFutureWatcher<CopyResult>(this);
    connect(watcher, &QFutureWatcher<CopyResult>::finished, this, [this, watcher] {
        m_lastResult = watcher->result();
        m_copying = false;
        watcher->deleteLater();
        emit lastResultChanged();
    });
    watcher->setFuture(QtConcurrent::run(&blockingCopyQueue(), [plan = std::move(plan), destination = std::move(destination)] {
        return copyPlan(plan, destination);
    }));
}

}  // namespace ovelmere
