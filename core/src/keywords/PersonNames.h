#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sql/Connection.h"
#include "support/Expected.h"

namespace ovelmere::core {

// The display name with every run of white space made one space and the ends trimmed; none
// when nothing is left or it holds U+001F.
std::optional<std::string> cleanPersonDisplayName(std::string_view name);

// The form by which persons are found: lower case by the full Unicode case mapping.
std::string normalizedPersonName(std::string_view displayName);

// "People" U+001F display name.
std::string peopleKeywordPath(std::string_view displayName);

struct PeopleKeywordPerson {
    enum class Kind { notPerson, root, person } kind = Kind::notPerson;
    std::string normalizedName{};
};

// What a keyword path names: the People root, a person (by normalized name) or neither.
PeopleKeywordPerson peopleKeywordPerson(std::string_view path);

// The person of that normalized name (its updated_at refreshed), or a new one.
Expected<int64_t> findOrCreatePerson(Connection& connection, const std::string& displayName,
                                     const std::string& normalizedName);

Expected<std::string> storedPersonDisplayName(Connection& connection, int64_t personId);

}  // namespace ovelmere::core
