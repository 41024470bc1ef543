#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// Copies between a boundary record and the catalogue's own record of the same
// field names, field by field (OVELMERE_API_FIELDS_<Record> lists them): a field
// that one side lacks or spells otherwise fails to compile.
#define OVELMERE_MOVE_FIELD(field) to.field = std::move(from.field);

namespace ovelmere::core::api::bodies {

// The catalogue numbers enumeration cases from 0, the boundary from 1 (its wire
// tag), in the same declaration order.
template <typename CatalogueEnum, typename BoundaryEnum>
CatalogueEnum catalogueCase(BoundaryEnum value)
{
    static_assert(!std::is_same_v<CatalogueEnum, BoundaryEnum>, "one enumeration needs no case mapping");
    return static_cast<CatalogueEnum>(static_cast<int32_t>(value) - 1);
}

template <typename BoundaryEnum, typename CatalogueEnum>
BoundaryEnum boundaryCase(CatalogueEnum value)
{
    static_assert(!std::is_same_v<CatalogueEnum, BoundaryEnum>, "one enumeration needs no case mapping");
    return static_cast<BoundaryEnum>(static_cast<int32_t>(value) + 1);
}

template <typename To, typename From, typename Convert>
std::vector<To> convertAll(std::vector<From>&& values, Convert convert)
{
    std::vector<To> converted;
    converted.reserve(values.size());
    for (From& value : values)
        converted.push_back(convert(std::move(value)));
    return converted;
}

}  // namespace ovelmere::core::api::bodies
