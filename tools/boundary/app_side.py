"""Application half of the boundary generator: the records and enumerations in
ovelmere::coreapi with equality and hashing, their converters, the checksum
values built into the application, one public function per bound operation,
and sample values of every type for tests."""

from core_side import BANNER, records_header
from interface_model import SCALARS, identifier, lower_camel, parse_type, upper_camel

NS = 'ovelmere::coreapi'
INC = 'app/ovelmerecore/'


def generate(interface, areas=None):
    """areas maps an area's name to the names of its operations; the public functions are
    written one source file per area (OvelmereCoreApi<Area>.cpp), the operations no area
    names in OvelmereCoreApiOther.cpp."""
    files = {
        INC + 'OvelmereCoreRecords.h': app_records_header(interface),
        INC + 'OvelmereCoreRecords.cpp': app_records_source(interface),
        INC + 'OvelmereCoreCodec.h': codec_header(interface),
        INC + 'OvelmereCoreCodec.cpp': codec_source(interface),
        INC + 'OvelmereCoreChecksums.cpp': checksums_source(interface),
        INC + 'OvelmereCoreApi.h': api_header(interface),
        INC + 'OvelmereCoreSamples.h': samples_header(interface),
        INC + 'OvelmereCoreSamples.cpp': samples_source(interface),
    }
    areas = dict(areas or {})
    named = set(name for names in areas.values() for name in names)
    areas['Other'] = [op['name'] for op in interface.operations if op['name'] not in named]
    for area, names in areas.items():
        files[INC + 'OvelmereCoreApi%s.cpp' % area] = api_source(interface, set(names))
    return files


# Records ---------------------------------------------------------------------

def app_records_header(interface):
    text = records_header(interface, NS, '#include <functional>\n\n#include "app/ovelmerecore/CoreRecordHash.h"',
                          initial_values=True)
    out = [text, 'namespace %s {\n' % NS]
    for name in interface.declaration_order():
        out.append('void hashInto(CoreHasher& hasher, const %s& value);' % name)
    out.append('\n}  // namespace %s\n' % NS)
    for name in interface.declaration_order():
        out.append('template <>')
        out.append('struct std::hash<%s::%s> {' % (NS, name))
        out.append('    size_t operator()(const %s::%s& value) const' % (NS, name))
        out.append('    {')
        out.append('        %s::CoreHasher hasher;' % NS)
        out.append('        hashInto(hasher, value);')
        out.append('        return hasher.value();')
        out.append('    }')
        out.append('};\n')
    return '\n'.join(out)


def app_records_source(interface):
    out = [BANNER, '#include "app/ovelmerecore/OvelmereCoreRecords.h"\n', 'namespace %s {\n' % NS]
    for name in interface.declaration_order():
        out.append('void hashInto(CoreHasher& hasher, const %s& value)' % name)
        out.append('{')
        if interface.is_plain_enum(name):
            out.append('    hashInto(hasher, static_cast<int32_t>(value) - 1);')
        elif interface.is_union(name):
            out.append('    hashInto(hasher, static_cast<uint64_t>(value.value.index()));')
            out.append('    switch (value.value.index()) {')
            for i, case in enumerate(interface.enums[name]['cases']):
                if not case['fields']:
                    continue
                out.append('    case %d: {' % i)
                out.append('        const auto& payload = std::get<%d>(value.value);' % i)
                for field in case['fields']:
                    out.append('        hashInto(hasher, payload.%s);' % identifier(field[0]))
                out.append('        break;')
                out.append('    }')
            out.append('    default:')
            out.append('        break;')
            out.append('    }')
        else:
            fields = interface.records[name]['fields']
            if not fields:
                out.append('    (void)hasher;\n    (void)value;')
            for field in fields:
                out.append('    hashInto(hasher, value.%s);' % identifier(field[0]))
        out.append('}\n')
    out.append('}  // namespace %s' % NS)
    return '\n'.join(out) + '\n'


# Converters ------------------------------------------------------------------

def codec_header(interface):
    out = [BANNER, '#pragma once\n', '#include "app/ovelmerecore/CoreValueCodec.h"',
           '#include "app/ovelmerecore/OvelmereCoreRecords.h"', '', 'namespace %s {' % NS, '']
    for name in interface.declaration_order():
        out.append('template <>')
        out.append('struct Converter<%s> {' % name)
        out.append('    static constexpr size_t minWireBytes = %d;' % interface.min_wire_bytes(name))
        out.append('    static %s read(CoreByteReader& reader);' % name)
        out.append('    static void write(CoreByteWriter& writer, const %s& value);' % name)
        out.append('};\n')
    out.append('}  // namespace %s' % NS)
    return '\n'.join(out) + '\n'


def codec_source(interface):
    out = [BANNER, '#include "app/ovelmerecore/OvelmereCoreCodec.h"\n', 'namespace %s {' % NS, '']
    unexpected = 'throw CoreConversionError(CoreConversionError::Kind::unexpectedEnumCase);'
    for name in interface.declaration_order():
        if interface.is_plain_enum(name):
            count = len(interface.enums[name]['cases'])
            out.append('%s Converter<%s>::read(CoreByteReader& reader)' % (name, name))
            out.append('{')
            out.append('    const auto tag = static_cast<int32_t>(reader.readBigEndian32());')
            out.append('    if (tag < 1 || tag > %d)' % count)
            out.append('        ' + unexpected)
            out.append('    return static_cast<%s>(tag);' % name)
            out.append('}\n')
            out.append('void Converter<%s>::write(CoreByteWriter& writer, const %s& value)' % (name, name))
            out.append('{\n    writer.appendBigEndian32(static_cast<uint32_t>(value));\n}\n')
        elif interface.is_union(name):
            cases = interface.enums[name]['cases']
            out.append('%s Converter<%s>::read(CoreByteReader& reader)' % (name, name))
            out.append('{')
            out.append('    switch (static_cast<int32_t>(reader.readBigEndian32())) {')
            for i, case in enumerate(cases):
                out.append('    case %d: {' % (i + 1))
                out.append('        %s::%s payload;' % (name, upper_camel(case['name'])))
                for field in case['fields']:
                    out.append('        payload.%s = Converter<%s>::read(reader);'
                               % (identifier(field[0]), interface.cpp_type(field[1])))
                out.append('        return {.value = std::move(payload)};')
                out.append('    }')
            out.append('    }')
            out.append('    ' + unexpected)
            out.append('}\n')
            out.append('void Converter<%s>::write(CoreByteWriter& writer, const %s& value)' % (name, name))
            out.append('{')
            out.append('    writer.appendBigEndian32(static_cast<uint32_t>(value.value.index() + 1));')
            out.append('    switch (value.value.index()) {')
            for i, case in enumerate(cases):
                if not case['fields']:
                    continue
                out.append('    case %d: {' % i)
                out.append('        const auto& payload = std::get<%d>(value.value);' % i)
                for field in case['fields']:
                    out.append('        Converter<%s>::write(writer, payload.%s);'
                               % (interface.cpp_type(field[1]), identifier(field[0])))
                out.append('        break;')
                out.append('    }')
            out.append('    default:')
            out.append('        break;')
            out.append('    }')
            out.append('}\n')
        else:
            fields = interface.records[name]['fields']
            out.append('%s Converter<%s>::read(CoreByteReader& reader)' % (name, name))
            out.append('{')
            if not fields:
                out.append('    (void)reader;')
            out.append('    %s value;' % name)
            for field in fields:
                out.append('    value.%s = Converter<%s>::read(reader);' % (identifier(field[0]), interface.cpp_type(field[1])))
            out.append('    return value;')
            out.append('}\n')
            out.append('void Converter<%s>::write(CoreByteWriter& writer, const %s& value)' % (name, name))
            out.append('{')
            if not fields:
                out.append('    (void)writer;\n    (void)value;')
            for field in fields:
                out.append('    Converter<%s>::write(writer, value.%s);' % (interface.cpp_type(field[1]), identifier(field[0])))
            out.append('}\n')
    out.append('}  // namespace %s' % NS)
    return '\n'.join(out) + '\n'


# Interface check -------------------------------------------------------------

def checksums_source(interface):
    out = [BANNER, '#include "app/ovelmerecore/CoreInterfaceCheck.h"', '#include "ovelmerecore/ovelmerecore.h"\n',
           'namespace %s {\n' % NS,
           'const CoreInterfaceProbe& linkedCoreInterface()', '{',
           '    static const CoreInterfaceProbe probe{',
           '        .contractVersion = ovelmerecore_contract_version,',
           '        .expectedContractVersion = %d,' % interface.contract_version,
           '        .checksums = {']
    for op in interface.operations:  # already in alphabetical order
        out.append('            {"%s", ovelmerecore_checksum_%s, %d},' % (op['name'], op['name'], op['checksum']))
    out.append('        },')
    out.append('    };')
    out.append('    return probe;')
    out.append('}\n')
    out.append('}  // namespace %s' % NS)
    return '\n'.join(out) + '\n'


# Public functions ------------------------------------------------------------

def public_result(interface, op):
    return 'void' if op['result'] == 'void' else interface.cpp_type(op['result'])


def public_declaration(interface, op):
    params = ', '.join('%s %s' % (interface.cpp_type(a[1]), identifier(lower_camel(a[0]))) for a in op['args'])
    result = public_result(interface, op)
    if op['call'] == 'async':
        result = 'QCoro::Task<%s>' % result
    return '%s %s(%s)' % (result, identifier(lower_camel(op['name'])), params)


def api_header(interface):
    out = [BANNER, '''// One public function per core operation the core library has. Asynchronous
// ones run on the Qt main thread and resume there; none reports an error: a
// failed call stops the program.
#pragma once

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere::coreapi {
''']
    for op in interface.operations:
        if op['bound']:
            out.append(public_declaration(interface, op) + ';')
    out.append('\n}  // namespace ovelmere::coreapi')
    return '\n'.join(out) + '\n'


def lowered_argument(interface, arg):
    name, type_text = arg
    value = identifier(lower_camel(name))
    if type_text == 'bool':
        return 'static_cast<int8_t>(%s ? 1 : 0)' % value
    if type_text in SCALARS:
        return value
    if type_text == 'string':
        return 'lowerString(%s)' % value
    return 'lowerArgument(%s)' % value


def lift_expression(interface, op, value):
    result = op['result']
    if result == 'bool':
        return '%s != 0' % value
    if result in SCALARS:
        return value
    if result == 'string':
        return 'liftString(%s)' % value
    return 'liftResult<%s>(%s)' % (interface.cpp_type(result), value)


def api_source(interface, names):
    out = [BANNER, '''#include "app/ovelmerecore/OvelmereCoreApi.h"

#include <functional>

#include "app/ovelmerecore/CoreCall.h"
#include "app/ovelmerecore/CoreCallAsync.h"
#include "app/ovelmerecore/CoreFatal.h"
#include "app/ovelmerecore/OvelmereCoreCodec.h"
#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::coreapi {
''']
    kinds = {'i8': 'kI8Future', 'u32': 'kU32Future', 'u64': 'kU64Future', 'i64': 'kI64Future',
             'buffer': 'kBufferFuture', 'void': 'kVoidFuture'}
    kind_types = {'i8': 'int8_t', 'u32': 'uint32_t', 'u64': 'uint64_t', 'i64': 'int64_t', 'buffer': 'CoreBuffer'}
    for number, op in enumerate(interface.operations, start=1):
        if not op['bound'] or op['name'] not in names:
            continue
        entry = 'ovelmerecore_fn_%s(%s)' % (op['name'], ', '.join(lowered_argument(interface, a) for a in op['args']))
        result = public_result(interface, op)
        fatal = '        coreFatalError(error.description(), kCoreApiSourceName, %d);' % number
        out.append(public_declaration(interface, op))
        out.append('{')
        if op['call'] == 'sync':
            with_status = entry[:-1] + (', status)' if op['args'] else 'status)')
            out.append('    try {')
            if op['result'] == 'void':
                out.append('        coreCall([&](CoreCallStatus* status) { %s; });' % with_status)
            else:
                out.append('        const auto value = coreCall([&](CoreCallStatus* status) { return %s; });' % with_status)
                out.append('        return %s;' % lift_expression(interface, op, 'value'))
            out.append('    } catch (const CoreConversionError& error) {')
            out.append(fatal)
            out.append('    }')
        else:
            # Named before co_await: GCC 12 mishandles a capturing lambda built
            # inside a co_await expression.
            out.append('    std::function<CoreFutureHandle()> start = [&]() { return %s; };' % entry)
            out.append('    try {')
            if op['kind'] == 'void':
                out.append('        auto call = coreCallAsyncVoid(std::move(start), %s);' % kinds['void'])
                out.append('        co_await std::move(call);')
                out.append('        co_return;')
            else:
                kind_type = kind_types[op['kind']]
                out.append('        std::function<%s(%s)> lift = [](%s value) { return %s; };'
                           % (result, kind_type, kind_type, lift_expression(interface, op, 'value')))
                out.append('        auto call = coreCallAsync<%s, %s>(std::move(start), %s, std::move(lift));'
                           % (result, kind_type, kinds[op['kind']]))
                out.append('        co_return co_await std::move(call);')
            out.append('    } catch (const CoreConversionError& error) {')
            out.append(fatal)
            out.append('    }')
        out.append('}\n')
    out.append('}  // namespace ovelmere::coreapi')
    return '\n'.join(out) + '\n'


# Samples ---------------------------------------------------------------------

def samples_header(interface):
    return BANNER + '''// Sample values of every record and enumeration, different per seed, with
// negative numbers, non-ASCII text, absent and present optionals and sequences
// of zero to two elements: fixtures for round-trip tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "ovelmerecore/ovelmerecore.h"

namespace ovelmere::coreapi::samples {

template <typename T>
T coreSample(int seed);

// Lowers samples of every type, and of every case of every enumeration, with
// the application's writer, passes the bytes to `echo` (which gives back a
// buffer of the same value written by the core), and checks that the bytes are
// identical and that the value reads back equal.
// Returns one line per failure; empty when every type round-trips.
std::vector<std::string> roundTripEveryType(const std::function<CoreBuffer(std::string_view, CoreBuffer)>& echo);

}  // namespace ovelmere::coreapi::samples
'''


def sample_expression(interface, type_text, seed):
    t = parse_type(type_text)
    cpp = interface.cpp_type(type_text)
    if isinstance(t, tuple):
        return 'Sampler<%s>::make(%s)' % (cpp, seed)
    return 'Sampler<%s>::make(%s)' % (cpp, seed)


def samples_source(interface):
    out = [BANNER, '''#include "app/ovelmerecore/OvelmereCoreSamples.h"

#include <cstring>

#include "app/ovelmerecore/CoreValueCodec.h"
#include "app/ovelmerecore/OvelmereCoreCodec.h"

namespace ovelmere::coreapi::samples {

namespace {

template <typename T>
struct Sampler {
    static T make(int seed) { return coreSample<T>(seed); }
};

template <> struct Sampler<int64_t> { static int64_t make(int seed) { return (seed % 2 ? -1 : 1) * (int64_t{seed} * 1000003 + 7); } };
template <> struct Sampler<uint64_t> { static uint64_t make(int seed) { return uint64_t{0x0102030405060708u} * static_cast<uint64_t>(seed + 1); } };
template <> struct Sampler<int32_t> { static int32_t make(int seed) { return (seed % 2 ? -1 : 1) * (seed * 1009 + 3); } };
template <> struct Sampler<uint32_t> { static uint32_t make(int seed) { return 0x01020304u * static_cast<uint32_t>(seed + 1); } };
template <> struct Sampler<uint8_t> { static uint8_t make(int seed) { return static_cast<uint8_t>(seed * 37 + 1); } };
template <> struct Sampler<bool> { static bool make(int seed) { return seed % 2 == 0; } };
template <> struct Sampler<double> { static double make(int seed) { return (seed % 2 ? -1.0 : 1.0) * (seed + 0.25); } };
template <> struct Sampler<float> { static float make(int seed) { return static_cast<float>(seed) * 0.5f - 1.0f; } };
template <> struct Sampler<std::string> {
    static std::string make(int seed) { return seed % 3 == 0 ? std::string() : "s" + std::to_string(seed) + " caf\\u00e9 \\U0001F4F7"; }
};
template <> struct Sampler<std::vector<uint8_t>> {
    static std::vector<uint8_t> make(int seed) { return {static_cast<uint8_t>(seed), 0, 0xFF}; }
};
template <typename T>
struct Sampler<std::optional<T>> {
    static std::optional<T> make(int seed) { return seed % 3 == 1 ? std::nullopt : std::optional<T>(Sampler<T>::make(seed + 1)); }
};
template <typename T>
struct Sampler<std::vector<T>> {
    static std::vector<T> make(int seed)
    {
        std::vector<T> values;
        for (int i = 0; i < seed % 3; ++i)
            values.push_back(Sampler<T>::make(seed + i + 1));
        return values;
    }
};

template <typename T>
std::vector<uint8_t> bytesOf(const T& value)
{
    CoreByteWriter writer;
    Converter<T>::write(writer, value);
    return writer.bytes();
}

template <typename T>
void roundTrip(std::string_view name, int seed, const std::function<CoreBuffer(std::string_view, CoreBuffer)>& echo,
               std::vector<std::string>& failures)
{
    const T value = coreSample<T>(seed);
    const std::vector<uint8_t> written = bytesOf(value);
    const CoreBuffer echoed = echo(name, lowerArgument(value));
    const std::string where = std::string(name) + " (seed " + std::to_string(seed) + ")";
    if (echoed.len != written.size() || std::memcmp(echoed.data, written.data(), written.size()) != 0)
        failures.push_back(where + ": the core wrote other bytes than the application");
    if (liftResult<T>(echoed) != value)
        failures.push_back(where + ": the value read back differs");
}

}  // namespace
''']
    order = interface.declaration_order()
    for name in order:
        out.append('template <>')
        out.append('%s coreSample<%s>(int seed)' % (name, name))
        out.append('{')
        if interface.is_plain_enum(name):
            count = len(interface.enums[name]['cases'])
            out.append('    return static_cast<%s>(seed %% %d + 1);' % (name, count))
        elif interface.is_union(name):
            cases = interface.enums[name]['cases']
            out.append('    switch (seed %% %d) {' % len(cases))
            for i, case in enumerate(cases):
                payload = ', '.join('.%s = %s' % (identifier(f[0]), sample_expression(interface, f[1], 'seed + %d' % (j + 1)))
                                    for j, f in enumerate(case['fields']))
                out.append('    case %d: return {.value = %s::%s{%s}};' % (i, name, upper_camel(case['name']), payload))
            out.append('    }')
            out.append('    return {};')
        else:
            fields = interface.records[name]['fields']
            if not fields:
                out.append('    (void)seed;')
            out.append('    %s value;' % name)
            for j, field in enumerate(fields):
                out.append('    value.%s = %s;' % (identifier(field[0]), sample_expression(interface, field[1], 'seed + %d' % j)))
            out.append('    return value;')
        out.append('}\n')
    out.append('std::vector<std::string> roundTripEveryType(const std::function<CoreBuffer(std::string_view, CoreBuffer)>& echo)')
    out.append('{')
    out.append('    std::vector<std::string> failures;')
    for name in order:
        # An enumeration goes through once per case, so that every tag and payload crosses.
        seeds = max(3, len(interface.enums[name]['cases'])) if name in interface.enums else 3
        out.append('    for (int seed = 0; seed < %d; ++seed)' % seeds)
        out.append('        roundTrip<%s>("%s", seed, echo, failures);' % (name, name))
    out.append('    return failures;')
    out.append('}\n')
    out.append('}  // namespace ovelmere::coreapi::samples')
    return '\n'.join(out) + '\n'
