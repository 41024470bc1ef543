// The smart-collection rule reader: any text reads or is refused, the same by both entry
// points; a text nested past the depth limit is refused before it is read into, and a table
// that reads is never deeper than the limit.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/lightroom/LuaTable.h"

using namespace ovelmere;

namespace {

int depthOf(const LuaTable& table)
{
    int deepest = 0;
    auto visit = [&deepest](const LuaValue& value) {
        if (const LuaTable* inner = value.table())
            deepest = std::max(deepest, depthOf(*inner));
    };
    for (const LuaValue& value : table.items)
        visit(value);
    for (const auto& [name, value] : table.keyed)
        visit(value);
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LuaTableRead read = LuaTable::read(text);
    if (read.nestedTooDeeply && read.table)
        std::abort();  // refused, yet read
    if (read.table && depthOf(*read.table) > LuaTable::maxDepth + 1)
        std::abort();  // read past the limit
    if (LuaTable::parse(text) != read.table)
        std::abort();  // the two entry points disagree
    return 0;
}
