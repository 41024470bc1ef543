/*
 * Checks the models folder for the files one half of the search model needs and words the gaps as
 * a sentence for the user. The folder is looked at afresh on each call and nothing is cached, so a
 * file added in between is noticed. The order set in `filesOf` carries through to the sentence.
 */
#include "app/search/SearchModelFiles.h"

#include <system_error>

#include "app/search/SearchModelIdentity.h"

namespace ovelmere::search {

namespace {

std::vector<std::string> filesOf(SearchModelPart part)
{
    if (part == SearchModelPart::images)
        return {std::string(kVisionEncoderResource) + ".onnx", std::string(kVisionSanityPictureFile),
                std::string(kVisionSanityVectorFile)};
    return {std::string(kTextEncoderResource) + ".onnx", std::string(kTokenizerTableFile),
            std::string(kTextSanityIdsFile), std::string(kTextSanityVectorFile)};
}

}  // namespace

std::vector<std::string> missingSearchModelFiles(const std::filesystem::path& modelsFolder, SearchModelPart part)
{
    std::vector<std::string> missing;
    for (std::string& name : filesOf(part)) {
        // With an error code the check does not throw; a path that cannot be examined counts as
        // missing.
        std::error_code error;
        if (!std::filesystem::is_regular_file(modelsFolder / name, error))
            missing.push_back(std::move(name));
    }
    return missing;
}

std::string spokenList(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // For three names, i = 1 adds ", " and i = 2, the last, adds " and "; a single name gets
        // neither.
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

std::optional<std::string> searchModelMissingSentence(std::string_view command, const std::filesystem::path& modelsFolder,
                                                      SearchModelPart part, std::string_view retry)
{
    const std::vector<std::string> missing = missingSearchModelFiles(modelsFolder, part);
    if (missing.empty())
        return std::nullopt;
    return std::string(command) + " needs the description search model: put " + spokenList(missing) + " in " +
           modelsFolder.string() + " and " + std::string(retry) + ".";
}

}  // namespace ovelmere::search
