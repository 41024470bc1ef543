// The application's reader of result buffers: a record either fails with a conversion
// error or a fatal stop (which the application takes for a broken core) or reads, and a
// record that reads writes bytes that read back to the same bytes again. (Not always the
// bytes it was read from: the application reads any Boolean byte but 0 as true.)
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/ovelmerecore/CoreFatal.h"
#include "app/ovelmerecore/OvelmereCoreCodec.h"
#include "fuzz/FuzzInputs.h"

using namespace ovelmere::coreapi;

namespace {

using Types = std::tuple<OVELMERE_FUZZ_RECORDS(ovelmere::coreapi)>;

// The fatal stop of the application, turned into an answer the target can go past.
struct FatalStop {};

template <typename T>
void readAndWriteBack(const uint8_t* data, size_t size)
{
    CoreByteReader reader(data, size);
    std::optional<T> value;
    try {
        value = readValue<T>(reader);
    } catch (const CoreConversionError&) {
        return;
    } catch (const FatalStop&) {
        return;
    }
    CoreByteWriter writer;
    writeValue(writer, *value);
    const std::vector<uint8_t>& once = writer.bytes();
    CoreByteReader again(once.data(), once.size());
    std::optional<T> reread;
    try {
        reread = readValue<T>(again);
    } catch (...) {
        std::abort();  // what the writer wrote must read
    }
    CoreByteWriter rewriter;
    writeValue(rewriter, *reread);
    if (again.remainingByteCount() != 0 || rewriter.bytes() != once)
        std::abort();  // the written form must be stable
}

}  // namespace

namespace ovelmere::coreapi {

void coreFatalError(std::string_view, std::string_view, int)
{
    throw FatalStop{};
}

}  // namespace ovelmere::coreapi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ovelmere::fuzz::visitType<Types>(data[0], [&]<typename T>() { readAndWriteBack<T>(data + 1, size - 1); });
    return 0;
}
