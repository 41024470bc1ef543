/*
 * Converts property dictionaries to and from binary property lists through libplist. Encoding
 * builds a tree of nodes recursively and serialises it; decoding parses the bytes into a tree and
 * copies the values out. Both are all or nothing: one value that cannot be converted discards the
 * whole result. A node belongs to its parent once added, so only the root needs an owner, and
 * buffers that libplist hands out are released after copying.
 */
#include "platform/imageio/PropertyList.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include <plist/plist.h>

#include "platform/files/PathText.h"

namespace ovelmere::platform {
namespace {

// Limits the recursion in decoding, so deeply nested input cannot exhaust the stack. Values
// directly in the root dictionary have depth 1.
constexpr int kMaximumDepth = 64;

// plist_t is a plain void pointer, so the owning pointer needs this deleter.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

// Declared ahead because values and dictionaries convert each other recursively.
plist_t toNode(const PropertyValue& value);

plist_t toDictionaryNode(const PropertyDictionary& dictionary)
{
    plist_t node = plist_new_dict();
    for (const auto& [key, item] : dictionary) {
        plist_t child = toNode(item);
        if (!child) {
            // Frees the children added so far along with the node; the null then travels up and
            // ends the whole encoding.
            plist_free(node);
            return nullptr;
        }
        // The dictionary takes over the child, which must not be freed separately.
        plist_dict_set_item(node, key.c_str(), child);
    }
    return node;
}

plist_t toNode(const PropertyValue& value)
{
    // std::visit needs an overload for each kind that `Storage` can hold.
    struct Visitor {
        // One text that is not UTF-8 would make the whole list unreadable.
        plist_t operator()(const std::string& text) const { return plist_new_string(metadataTextAsUtf8(text).c_str()); }
        plist_t operator()(int64_t number) const { return plist_new_uint(static_cast<uint64_t>(number)); }
        plist_t operator()(double number) const { return plist_new_real(number); }
        plist_t operator()(bool flag) const { return plist_new_bool(flag ? 1 : 0); }
        plist_t operator()(const PropertyDate& date) const
        {
            // Rounding down keeps the microseconds from going negative: -1.25 becomes -2 seconds
            // and 750000 microseconds, which fromNode adds up to -1.25 again.
            const double whole = std::floor(date.secondsSince2001);
            // Whole seconds must fit in 32 bits, about 68 years either side of 2001. NaN needs the
            // finite check, as it would pass both comparisons.
            if (!std::isfinite(whole) || whole < std::numeric_limits<int32_t>::min() ||
                whole > std::numeric_limits<int32_t>::max())
                return nullptr;
            const auto micro = static_cast<int32_t>((date.secondsSince2001 - whole) * 1e6);
            return plist_new_date(static_cast<int32_t>(whole), micro);
        }
        plist_t operator()(const PropertyData& data) const
        {
            return plist_new_data(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size());
        }
        plist_t operator()(const PropertyArray& array) const
        {
            plist_t node = plist_new_array();
            for (const PropertyValue& item : array) {
                plist_t child = toNode(item);
                if (!child) {
                    plist_free(node);
                    return nullptr;
                }
                plist_array_append_item(node, child);
            }
            return node;
        }
        plist_t operator()(const PropertyDictionary& dictionary) const { return toDictionaryNode(dictionary); }
    };
    return std::visit(Visitor{}, value.storage());
}

std::optional<PropertyValue> fromNode(plist_t node, int depth);

std::optional<PropertyDictionary> fromDictionaryNode(plist_t node, int depth)
{
    PropertyDictionary dictionary;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    // A missing iterator is taken as an empty dictionary, not as a failure.
    if (!iterator)
        return dictionary;
    bool ok = true;
    while (true) {
        char* key = nullptr;
        plist_t child = nullptr;
        // The key is a copy to be freed here, while the child still belongs to the tree. A null
        // child marks the end.
        plist_dict_next_item(node, iterator, &key, &child);
        if (!child) {
            std::free(key);
            break;
        }
        std::optional<PropertyValue> item = key ? fromNode(child, depth + 1) : std::nullopt;
        // If a key occurs twice, the later value wins.
        if (item)
            dictionary.insert_or_assign(std::string(key), std::move(*item));
        // Freed before the result is examined, so success and failure both release it. For the
        // same reason a failure leaves the loop through `ok` instead of returning: the iterator
        // must still be freed.
        std::free(key);
        if (!item) {
            ok = false;
            break;
        }
    }
    std::free(iterator);
    if (!ok)
        return std::nullopt;
    return dictionary;
}

std::optional<PropertyValue> fromNode(plist_t node, int depth)
{
    if (depth > kMaximumDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return PropertyValue(flag != 0);
    }
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        // Reverses the cast in toNode: -1 is handed over as 2^64 - 1 and comes back as -1.
        return PropertyValue(static_cast<int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return PropertyValue(number);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        // Copies the text before libplist's buffer is freed; a null buffer gives an empty string.
        PropertyValue value(std::string(text ? text : ""));
        std::free(text);
        return value;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micro = 0;
        plist_get_date_val(node, &seconds, &micro);
        return PropertyValue(PropertyDate{.secondsSince2001 = seconds + micro / 1e6});
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        PropertyData data;
        if (bytes)
            data.bytes.assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
        std::free(bytes);
        return PropertyValue(std::move(data));
    }
    case PLIST_ARRAY: {
        PropertyArray array;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t index = 0; index < count; ++index) {
            // The item stays owned by the array node. A failing item drops the whole array, since
            // skipping it would shift the later indices.
            std::optional<PropertyValue> item = fromNode(plist_array_get_item(node, index), depth + 1);
            if (!item)
                return std::nullopt;
            array.push_back(std::move(*item));
        }
        return PropertyValue(std::move(array));
    }
    case PLIST_DICT: {
        // Passed on without adding one, because fromDictionaryNode adds it for its children.
        std::optional<PropertyDictionary> dictionary = fromDictionaryNode(node, depth);
        if (!dictionary)
            return std::nullopt;
        return PropertyValue(std::move(*dictionary));
    }
    // Node kinds with no counterpart in PropertyValue, such as UIDs, reject the whole list.
    default:
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::vector<uint8_t>> encodeBinaryPropertyList(const PropertyDictionary& dictionary)
{
    PlistNode root(toDictionaryNode(dictionary));
    if (!root)
        return std::nullopt;
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    // The buffer pointer alone tells whether serialising worked.
    if (!bytes)
        return std::nullopt;
    std::vector<uint8_t> encoded(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
    // libplist allocated the buffer, so its own function releases it once the bytes are copied.
    plist_to_bin_free(bytes);
    return encoded;
}

std::optional<PropertyDictionary> decodeBinaryPropertyList(std::span<const uint8_t> bytes)
{
    // Only the binary format: the text forms are never exchanged.
    if (bytes.size() < 8 || bytes.size() > std::numeric_limits<uint32_t>::max() ||
        std::string_view(reinterpret_cast<const char*>(bytes.data()), 6) != "bplist")
        return std::nullopt;
    plist_t parsed = nullptr;
    // The size was limited to 32 bits above, so this cast loses nothing.
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &parsed);
    // Owns the tree from here on. The returned dictionary holds copies, so freeing the tree on
    // return does not affect it.
    PlistNode root(parsed);
    // A valid list with an array or a single value at the top is refused, as the result has to be
    // a dictionary.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    return fromDictionaryNode(root.get(), 0);
}

}  // namespace ovelmere::platform
