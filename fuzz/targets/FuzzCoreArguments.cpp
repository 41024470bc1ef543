// The core's reader of argument buffers: a record either fails with a lift failure or reads,
// and a record that reads writes back to exactly the bytes it was read from. Whole text
// arguments go through the same UTF-8 check.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "boundary/ArgumentReader.h"
#include "boundary/BufferMemory.h"
#include "boundary/CoreApiCodec.h"
#include "boundary/LiftFailure.h"
#include "fuzz/FuzzInputs.h"

using namespace ovelmere::core;
using namespace ovelmere::core::boundary;

namespace {

using Types = std::tuple<OVELMERE_FUZZ_RECORDS(api)>;

template <typename T>
void readAndWriteBack(const uint8_t* data, size_t size)
{
    ArgumentReader reader(data, size);
    std::optional<T> value;
    try {
        value = Codec<T>::read(reader);
    } catch (const LiftFailure&) {
        return;
    }
    ResultWriter writer;
    Codec<T>::write(writer, *value);
    const CoreBuffer written = writer.release();
    const size_t read = reader.position();
    if (written.len != read || (read > 0 && std::memcmp(written.data, data, read) != 0))
        std::abort();  // not the bytes it was read from
    releaseCoreBuffer(written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    ovelmere::fuzz::visitType<Types>(data[0], [&]<typename T>() { readAndWriteBack<T>(data + 1, size - 1); });
    try {
        CoreBuffer whole = copyToCoreBuffer(data + 1, size - 1);
        (void)liftStringValue(whole);
    } catch (const LiftFailure&) {
    }
    return 0;
}
