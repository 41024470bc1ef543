"""The interface table in core/api/interface.json, read into a model that both
halves of the boundary generator share: types, their C++ spellings, wire sizes,
declaration order and the 16-bit checksum of every operation."""

import json
import re

SCALARS = {
    'i64': 'int64_t', 'u64': 'uint64_t', 'i32': 'int32_t', 'u32': 'uint32_t', 'u8': 'uint8_t',
    'bool': 'bool', 'f32': 'float', 'f64': 'double',
}
SCALAR_WIRE_BYTES = {'i64': 8, 'u64': 8, 'i32': 4, 'u32': 4, 'u8': 1, 'bool': 1, 'f32': 4, 'f64': 8}

# C type of a by-value argument or result: a boolean crosses as a signed byte.
C_SCALARS = dict(SCALARS, bool='int8_t')

# C type of the value that a future's complete function returns, per kind.
KIND_C_TYPES = {
    'u8': 'uint8_t', 'i8': 'int8_t', 'u16': 'uint16_t', 'i16': 'int16_t', 'u32': 'uint32_t', 'i32': 'int32_t',
    'u64': 'uint64_t', 'i64': 'int64_t', 'f32': 'float', 'f64': 'double', 'buffer': 'CoreBuffer', 'void': 'void',
}
KIND_VALUE_TYPES = dict(KIND_C_TYPES, void='std::monostate')
ALL_KINDS = list(KIND_C_TYPES)

CPP_KEYWORDS = {
    'and', 'or', 'xor', 'not', 'bitand', 'bitor', 'compl', 'and_eq', 'or_eq', 'xor_eq', 'not_eq', 'default',
    'delete', 'new', 'class', 'struct', 'union', 'enum', 'operator', 'template', 'typename', 'this', 'private',
    'public', 'protected', 'virtual', 'register', 'switch', 'case', 'break', 'continue', 'return', 'goto', 'do',
    'while', 'for', 'if', 'else', 'int', 'long', 'short', 'char', 'bool', 'float', 'double', 'void', 'auto',
    'const', 'volatile', 'static', 'extern', 'inline', 'friend', 'namespace', 'using', 'try', 'catch', 'throw',
    'true', 'false', 'sizeof', 'signed', 'unsigned', 'mutable', 'explicit', 'export', 'module', 'import',
    'concept', 'requires', 'co_await', 'co_yield', 'co_return', 'typeid', 'typedef', 'asm', 'nullptr',
}


def identifier(name):
    """A table name as a C++ identifier (keywords get a trailing underscore)."""
    return name + '_' if name in CPP_KEYWORDS else name


def lower_camel(snake):
    head, *rest = snake.split('_')
    return head + ''.join(part[:1].upper() + part[1:] for part in rest)


def upper_camel(name):
    return name[:1].upper() + name[1:]


def parse_type(text):
    """'opt<seq<i64>>' -> ('opt', ('seq', 'i64')); names and scalars stay strings."""
    match = re.fullmatch(r'(opt|seq)<(.*)>', text)
    if match:
        return (match.group(1), parse_type(match.group(2)))
    return text


class Interface:
    def __init__(self, path):
        with open(path, encoding='utf-8') as handle:
            table = json.load(handle)
        self.contract_version = table['contractVersion']
        self.enums = {e['name']: e for e in table['enums']}
        self.records = {r['name']: r for r in table['records']}
        self.operations = sorted(table['operations'], key=lambda o: o['name'])
        for op in self.operations:
            op['checksum'] = self.checksum(op)
        self._check()

    # Types -----------------------------------------------------------------

    def is_union(self, name):
        return name in self.enums and any(case['fields'] for case in self.enums[name]['cases'])

    def is_plain_enum(self, name):
        return name in self.enums and not self.is_union(name)

    def cpp_type(self, type_text):
        return self._cpp(parse_type(type_text))

    def _cpp(self, t):
        if isinstance(t, tuple):
            inner = self._cpp(t[1])
            return ('std::optional<%s>' if t[0] == 'opt' else 'std::vector<%s>') % inner
        if t in SCALARS:
            return SCALARS[t]
        if t == 'string':
            return 'std::string'
        if t == 'bytes':
            return 'std::vector<uint8_t>'
        if t == 'void':
            return 'void'
        return t

    def initial_value(self, field):
        """The C++ initializer of a record field: the table's third element when given (a case
        name for an enumeration, a literal otherwise), else an enumeration's first case, else None."""
        type_text = field[1]
        given = field[2] if len(field) > 2 else None
        if self.is_plain_enum(type_text):
            case = given if given is not None else self.enums[type_text]['cases'][0]['name']
            return '%s::%s' % (type_text, identifier(case))
        return given

    def min_wire_bytes(self, type_text):
        t = parse_type(type_text)
        if isinstance(t, tuple):
            return 1 if t[0] == 'opt' else 4
        if t in SCALAR_WIRE_BYTES:
            return SCALAR_WIRE_BYTES[t]
        if t in ('string', 'bytes'):
            return 4
        if t in self.enums:
            cases = self.enums[t]['cases']
            return 4 + min(sum(self.min_wire_bytes(f[1]) for f in c['fields']) for c in cases)
        return sum(self.min_wire_bytes(f[1]) for f in self.records[t]['fields'])

    def named_types_in(self, type_text):
        t = parse_type(type_text)
        while isinstance(t, tuple):
            t = t[1]
        return [t] if t in self.enums or t in self.records else []

    def declaration_order(self):
        """Every enumeration and record, each after the types its fields use."""
        order, seen = [], set()

        def visit(name):
            if name in seen:
                return
            seen.add(name)
            fields = self.records[name]['fields'] if name in self.records else \
                [f for case in self.enums[name]['cases'] for f in case['fields']]
            for field in fields:
                for used in self.named_types_in(field[1]):
                    visit(used)
            order.append(name)

        for name in sorted(self.enums):
            visit(name)
        for name in sorted(self.records):
            visit(name)
        return order

    # Checksums -------------------------------------------------------------

    def expanded(self, type_text, depth=0):
        """The type with the wire layout of every record and enum spelled out."""
        t = parse_type(type_text)
        if isinstance(t, tuple):
            return '%s<%s>' % (t[0], self.expanded(self._text(t[1]), depth))
        if t in self.records:
            return t + '{' + ','.join(f[0] + ':' + self.expanded(f[1], depth + 1) for f in self.records[t]['fields']) + '}'
        if t in self.enums:
            return t + '[' + ','.join(c['name'] + '(' + ','.join(f[0] + ':' + self.expanded(f[1], depth + 1)
                                                                 for f in c['fields']) + ')'
                                      for c in self.enums[t]['cases']) + ']'
        return t

    def _text(self, t):
        if isinstance(t, tuple):
            return '%s<%s>' % (t[0], self._text(t[1]))
        return t

    def checksum(self, op):
        signature = '|'.join([
            op['name'], op['call'], str(op['kind']),
            ';'.join(a[0] + ':' + self.expanded(a[1]) for a in op['args']),
            self.expanded(op['result']),
        ])
        value = 0xcbf29ce484222325
        for byte in signature.encode('utf-8'):
            value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
        return (value ^ (value >> 16) ^ (value >> 32) ^ (value >> 48)) & 0xFFFF

    # Table checks ----------------------------------------------------------

    def _check(self):
        known = set(SCALARS) | {'string', 'bytes', 'void'} | set(self.enums) | set(self.records)
        problems = []

        def check_type(where, type_text):
            t = parse_type(type_text)
            while isinstance(t, tuple):
                t = t[1]
            if t not in known:
                problems.append('%s: unknown type %s' % (where, type_text))

        def check_initial(where, field):
            if len(field) == 2:
                return
            if len(field) != 3 or not isinstance(field[2], str):
                problems.append('%s: a field is [name, type] or [name, type, initial value]' % where)
                return
            type_text, given = field[1], field[2]
            if self.is_plain_enum(type_text):
                if given not in [c['name'] for c in self.enums[type_text]['cases']]:
                    problems.append('%s: %s has no case %s' % (where, type_text, given))
            elif type_text == 'bool':
                if given not in ('true', 'false'):
                    problems.append('%s: a bool starts true or false, not %s' % (where, given))
            elif type_text in SCALARS:
                if not re.fullmatch(r'-?[0-9]+(\.[0-9]+)?', given) or (given.startswith('-') and type_text[0] == 'u'):
                    problems.append('%s: %s cannot start at %s' % (where, type_text, given))
            else:
                problems.append('%s: only numbers, booleans and enumerations take an initial value' % where)

        for record in self.records.values():
            for field in record['fields']:
                check_type(record['name'] + '.' + field[0], field[1])
                check_initial(record['name'] + '.' + field[0], field)
        for enum in self.enums.values():
            for case in enum['cases']:
                for field in case['fields']:
                    check_type(enum['name'] + '.' + case['name'], field[1])
        kinds_of = {'bool': 'i8', 'u64': 'u64', 'i64': 'i64', 'u32': 'u32', 'void': 'void'}
        for op in self.operations:
            for arg in op['args']:
                check_type(op['name'] + '(' + arg[0] + ')', arg[1])
            check_type(op['name'] + ' result', op['result'])
            if op['call'] == 'async':
                expected = kinds_of.get(op['result'], 'buffer')
                if op['kind'] != expected:
                    problems.append('%s: result %s needs kind %s' % (op['name'], op['result'], expected))
        if problems:
            raise SystemExit('interface table: ' + '; '.join(problems))
