// The recipe decoder: any text either decodes or fails with a message, and a recipe that
// decodes encodes and decodes again to the same JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"

using namespace ovelmere::editing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const RecipeDecodeResult decoded = NegativeConversionRecipe::decode(text);
    if (!decoded.recipe)
        return 0;
    Json encoded;
    try {
        encoded = decoded.recipe->toJson();
    } catch (const JsonEncodingError&) {
        return 0;  // a value JSON cannot carry is refused on the way out
    }
    const RecipeDecodeResult again = NegativeConversionRecipe::decode(encoded.dump());
    if (!again.recipe || again.recipe->toJson() != encoded)
        std::abort();  // a recipe must survive its own encoding
    return 0;
}
