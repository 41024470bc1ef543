#include "app/editor/stores/EditorRecipeStore.h"

#include <chrono>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/editor/stores/EditorJsonStoreFile.h"
#include "app/editor/stores/EditorStoreNotices.h"

namespace ovelmere {

namespace {

using editing::NegativeConversionRecipe;
using Object = EditorJsonStoreFile::Object;

// Every value must be a recipe; the error names the first that is not.
Object decodeRecipes(const nlohmann::json& parsed)
{
    if (!parsed.is_object())
        throw std::runtime_error("The store is not a JSON object of recipes.");
    Object result = Object::object();
    for (const auto& [path, value] : parsed.items()) {
        const NegativeConversionRecipe recipe = NegativeConversionRecipe::fromJson(editing::Json::parse(value.dump()));
        result[path] = nlohmann::json::parse(recipe.toJson().dump());
    }
    return result;
}

struct Loaded {
    std::optional<Object> object{};
    std::optional<EditorRecipeStoreFailure> failure{};
};

Loaded load(const std::filesystem::path& file, EditorStoreNoticeBox& notices)
{
    const EditorJsonStoreFile::ReadOutcome outcome =
        EditorJsonStoreFile::read(file, decodeRecipes, notices, std::chrono::system_clock::now());
    if (const auto* object = std::get_if<Object>(&outcome))
        return {.object = *object};
    if (const auto* error = std::get_if<EditorJsonStoreFile::ReadError>(&outcome))
        return {.failure = EditorRecipeStoreFailure{EditorRecipeStoreFailure::Kind::readFailed, error->detail}};
    return {.failure = EditorRecipeStoreFailure{EditorRecipeStoreFailure::Kind::decodeFailed,
                                                std::get<EditorJsonStoreFile::DecodeError>(outcome).detail}};
}

}  // namespace

std::string EditorRecipeStoreFailure::description() const
{
    switch (kind) {
    case Kind::readFailed: return "The recipe store could not be read: " + detail;
    case Kind::decodeFailed: return "The recipe store is not valid JSON: " + detail;
    case Kind::writeFailed: return "The recipe store could not be written: " + detail;
    case Kind::applicationSupportUnavailable: return "The Application Support folder is unavailable.";
    }
    return detail;
}

EditorRecipeStore::EditorRecipeStore(std::filesystem::path folder, EditorStoreNoticeBox& notices)
    : m_folder(std::move(folder)), m_notices(notices)
{
    m_queue.setMaxThreadCount(1);  // one worker: operations run in submission order
    m_queue.setObjectName(QStringLiteral("editorRecipes"));
}

EditorRecipeStore::~EditorRecipeStore()
{
    m_queue.waitForDone();
}

std::optional<std::filesystem::path> EditorRecipeStore::storeURL() const
{
    if (m_folder.empty())
        return std::nullopt;
    return m_folder / "EditorRecipes.json";
}

EditorRecipeReading EditorRecipeStore::readNow(const std::string& filePath)
{
    const std::optional<std::filesystem::path> url = storeURL();
    if (!url)
        return EditorRecipeStoreFailure{EditorRecipeStoreFailure::Kind::applicationSupportUnavailable};
    const Loaded loaded = load(*url, m_notices);
    if (loaded.failure)
        return *loaded.failure;
    const auto found = loaded.object->find(filePath);
    if (found == loaded.object->end())
        return std::optional<NegativeConversionRecipe>{};
    return std::optional(NegativeConversionRecipe::fromJson(editing::Json::parse(found->dump())));
}

EditorRecipeStoreOutcome EditorRecipeStore::writeNow(const NegativeConversionRecipe& recipe, const std::string& filePath)
{
    const std::optional<std::filesystem::path> url = storeURL();
    if (!url)
        return EditorRecipeStoreFailure{EditorRecipeStoreFailure::Kind::applicationSupportUnavailable};
    Loaded loaded = load(*url, m_notices);
    if (loaded.failure)
        return loaded.failure;
    try {
        (*loaded.object)[filePath] = nlohmann::json::parse(recipe.toJson().dump());
    } catch (const std::exception& error) {
        return EditorRecipeStoreFailure{EditorRecipeStoreFailure::Kind::writeFailed, error.what()};
    }
    if (std::optional<std::string> error = EditorJsonStoreFile::write(*url, *loaded.object))
        return EditorRecipeStoreFailure{EditorRecipeStoreFailure::Kind::writeFailed, *error};
    return std::nullopt;
}

EditorRecipeStoreOutcome EditorRecipeStore::removeNow(const std::string& filePath)
{
    const std::optional<std::filesystem::path> url = storeURL();
    if (!url)
        return EditorRecipeStoreFailure{EditorRecipeStoreFailure::Kind::applicationSupportUnavailable};
    Loaded loaded = load(*url, m_notices);
    if (loaded.failure)
        return loaded.failure;
    if (loaded.object->erase(filePath) == 0)
        return std::nullopt;  // nothing stored: the file stays byte for byte
    if (std::optional<std::string> error = EditorJsonStoreFile::write(*url, *loaded.object))
        return EditorRecipeStoreFailure{EditorRecipeStoreFailure::Kind::writeFailed, *error};
    return std::nullopt;
}

QCoro::Task<EditorRecipeReading> EditorRecipeStore::recipe(std::string filePath)
{
    auto reading = QtConcurrent::run(&m_queue, [this, filePath] { return readNow(filePath); });
    co_return co_await reading;
}

void EditorRecipeStore::setRecipe(NegativeConversionRecipe recipe, std::string filePath,
                                  std::function<void(EditorRecipeStoreOutcome)> completion)
{
    m_queue.start([this, recipe = std::move(recipe), filePath = std::move(filePath), completion = std::move(completion)] {
        EditorRecipeStoreOutcome outcome = writeNow(recipe, filePath);
        if (completion)
            completion(std::move(outcome));
    });
}

QCoro::Task<EditorRecipeStoreOutcome> EditorRecipeStore::removeRecipe(std::string filePath)
{
    auto removing = QtConcurrent::run(&m_queue, [this, filePath] { return removeNow(filePath); });
    co_return co_await removing;
}

void EditorRecipeStore::waitForIdle()
{
    m_queue.waitForDone();
}

}  // namespace ovelmere
