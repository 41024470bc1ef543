#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovelmere::search {

// Which half of the search model a command needs: the image encoder indexes photos, the text
// encoder and tokenizer read a description.
enum class SearchModelPart { images, descriptions };

// The file names `part` needs that are not in `modelsFolder`, in a fixed order.
std::vector<std::string> missingSearchModelFiles(const std::filesystem::path& modelsFolder, SearchModelPart part);

// "<command> needs the description search model: put <files> in <folder> and <retry>." when files
// of `part` are missing; nothing when they are all there.
std::optional<std::string> searchModelMissingSentence(std::string_view command, const std::filesystem::path& modelsFolder,
                                                      SearchModelPart part, std::string_view retry = "choose it again");

// "a, b and c".
std::string spokenList(const std::vector<std::string>& names);

}  // namespace ovelmere::search
