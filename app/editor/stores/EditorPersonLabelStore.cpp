#include "app/editor/stores/EditorPersonLabelStore.h"

#include <chrono>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/editor/stores/EditorJsonStoreFile.h"
#include "app/editor/stores/EditorStoreNotices.h"

namespace ovelmere {

namespace {

using Object = EditorJsonStoreFile::Object;
using Failure = EditorPersonLabelStoreFailure;

Object decodeLabels(const nlohmann::json& parsed)
{
    if (!parsed.is_object())
        throw std::runtime_error("The store is not a JSON object of person labels.");
    Object result = Object::object();
    for (const auto& [path, value] : parsed.items()) {
        if (!value.is_array())
            throw std::runtime_error("The labels of \"" + path + "\" are not a list.");
        Object list = Object::array();
        for (const auto& label : value)
            list.push_back(EditorPersonLabel::fromJson(label).toJson());
        result[path] = std::move(list);
    }
    return result;
}

struct Loaded {
    std::optional<Object> object{};
    std::optional<Failure> failure{};
};

Loaded load(const std::filesystem::path& file, EditorStoreNoticeBox& notices)
{
    const auto outcome = EditorJsonStoreFile::read(file, decodeLabels, notices, std::chrono::system_clock::now());
    if (const auto* object = std::get_if<Object>(&outcome))
        return {.object = *object};
    if (const auto* error = std::get_if<EditorJsonStoreFile::ReadError>(&outcome))
        return {.failure = Failure{Failure::Kind::readFailed, error->detail}};
    return {.failure = Failure{Failure::Kind::decodeFailed, std::get<EditorJsonStoreFile::DecodeError>(outcome).detail}};
}

}  // namespace

nlohmann::json EditorPersonLabel::toJson() const
{
    nlohmann::json value = nlohmann::json::object();
    value["anchor"] = nlohmann::json::parse(anchor.toJson().dump());
    value["ordinal"] = ordinal;
    if (position)
        value["position"] = *position;
    if (customName)
        value["customName"] = *customName;
    return value;
}

EditorPersonLabel EditorPersonLabel::fromJson(const nlohmann::json& value)
{
    if (!value.is_object() || !value.contains("anchor") || !value.contains("ordinal") || !value["ordinal"].is_number_integer())
        throw std::runtime_error("A person label lacks its anchor or number.");
    EditorPersonLabel label;
    label.anchor = editing::SemanticInstanceAnchor::fromJson(editing::Json::parse(value["anchor"].dump()));
    label.ordinal = value["ordinal"].get<int64_t>();
    if (value.contains("position") && !value["position"].is_null())
        label.position = value["position"].get<std::string>();
    if (value.contains("customName") && !value["customName"].is_null())
        label.customName = value["customName"].get<std::string>();
    return label;
}

std::string EditorPersonLabelStoreFailure::description() const
{
    switch (kind) {
    case Kind::readFailed: return "Ovelmere could not read the saved person labels. " + detail;
    case Kind::decodeFailed: return "Ovelmere could not decode the saved person labels. " + detail;
    case Kind::writeFailed: return "Ovelmere could not update the saved person labels. " + detail;
    case Kind::applicationSupportUnavailable: return "Ovelmere could not locate its application-support folder.";
    }
    return detail;
}

EditorPersonLabelStore::EditorPersonLabelStore(std::filesystem::path folder, EditorStoreNoticeBox& notices)
    : m_folder(std::move(folder)), m_notices(notices)
{
    m_queue.setMaxThreadCount(1);
    m_queue.setObjectName(QStringLiteral("editorPersonLabels"));
}

EditorPersonLabelStore::~EditorPersonLabelStore()
{
    m_queue.waitForDone();
}

std::optional<std::filesystem::path> EditorPersonLabelStore::storeURL() const
{
    if (m_folder.empty())
        return std::nullopt;
    return m_folder / "EditorPersonLabels.json";
}

std::vector<EditorPersonLabel> EditorPersonLabelStore::labelsNow(const std::string& filePath)
{
    const std::optional<std::filesystem::path> url = storeURL();
    if (!url)
        return {};
    const Loaded loaded = load(*url, m_notices);
    if (loaded.failure || !loaded.object->contains(filePath))
        return {};
    std::vector<EditorPersonLabel> labels;
    for (const auto& value : (*loaded.object)[filePath])
        labels.push_back(EditorPersonLabel::fromJson(value));
    return labels;
}

void EditorPersonLabelStore::setLabelsNow(const std::vector<EditorPersonLabel>& labels, const std::string& filePath)
{
    const std::optional<std::filesystem::path> url = storeURL();
    if (!url)
        return;
    Loaded loaded = load(*url, m_notices);
    if (loaded.failure) {
        m_notices.enqueue({.storeFileName = url->filename().string(), .liveURL = *url,
                           .kind = EditorStoreNotice::ReadFailed{loaded.failure->description()}});
        return;
    }
    if (labels.empty()) {
        loaded.object->erase(filePath);
    } else {
        Object list = Object::array();
        try {
            for (const EditorPersonLabel& label : labels)
                list.push_back(label.toJson());
        } catch (const std::exception& error) {  // an anchor with a non-finite number; the file stays as it was
            m_notices.enqueue({.storeFileName = url->filename().string(), .liveURL = *url,
                               .kind = EditorStoreNotice::WriteFailed{error.what()}});
            return;
        }
        (*loaded.object)[filePath] = std::move(list);
    }
    if (std::optional<std::string> error = EditorJsonStoreFile::write(*url, *loaded.object))
        m_notices.enqueue({.storeFileName = url->filename().string(), .liveURL = *url, .kind = EditorStoreNotice::WriteFailed{*error}});
}

std::optional<Failure> EditorPersonLabelStore::removeNow(const std::string& filePath)
{
    const std::optional<std::filesystem::path> url = storeURL();
    if (!url)
        return Failure{Failure::Kind::applicationSupportUnavailable};
    Loaded loaded = load(*url, m_notices);
    if (loaded.failure)
        return loaded.failure;
    if (loaded.object->erase(filePath) == 0)
        return std::nullopt;
    if (std::optional<std::string> error = EditorJsonStoreFile::write(*url, *loaded.object))
        return Failure{Failure::Kind::writeFailed, *error};
    return std::nullopt;
}

QCoro::Task<std::vector<EditorPersonLabel>> EditorPersonLabelStore::labels(std::string filePath)
{
    auto reading = QtConcurrent::run(&m_queue, [this, filePath] {
        try {
            return labelsNow(filePath);
        } catch (const std::exception&) {
            return std::vector<EditorPersonLabel>{};
        }
    });
    co_return co_await reading;
}

void EditorPersonLabelStore::setLabels(std::vector<EditorPersonLabel> labels, std::string filePath, std::function<void()> completion)
{
    m_queue.start([this, labels = std::move(labels), filePath = std::move(filePath), completion = std::move(completion)] {
        setLabelsNow(labels, filePath);
        if (completion)
            completion();
    });
}

QCoro::Task<std::optional<Failure>> EditorPersonLabelStore::removeLabels(std::string filePath)
{
    auto removing = QtConcurrent::run(&m_queue, [this, filePath]() -> std::optional<Failure> {
        try {
            return removeNow(filePath);
        } catch (const std::exception& error) {  // nothing is known to throw here; caught so the worker lives on
            return Failure{Failure::Kind::readFailed, error.what()};
        }
    });
    co_return co_await removing;
}

void EditorPersonLabelStore::waitForIdle()
{
    m_queue.waitForDone();
}

}  // namespace ovelmere
