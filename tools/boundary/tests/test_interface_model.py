"""Checks of the interface table model: the table loads, checksums follow every
part of an operation's interface, and malformed tables are refused."""

import copy
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True

from interface_model import Interface  # noqa: E402

TABLE = os.path.join(HERE, '..', '..', '..', 'core', 'api', 'interface.json')


def load_table():
    with open(TABLE, encoding='utf-8') as handle:
        return json.load(handle)


def interface_of(table):
    with tempfile.NamedTemporaryFile('w', suffix='.json', delete=False) as handle:
        json.dump(table, handle)
    try:
        return Interface(handle.name)
    finally:
        os.unlink(handle.name)


def checksum(interface, name):
    return next(op['checksum'] for op in interface.operations if op['name'] == name)


class InterfaceModelTest(unittest.TestCase):
    def test_the_model_holds_every_operation_record_and_enumeration_of_the_table(self):
        table = load_table()
        interface = interface_of(table)
        self.assertEqual(interface.contract_version, table['contractVersion'])
        self.assertEqual(sorted(op['name'] for op in interface.operations), sorted(op['name'] for op in table['operations']))
        self.assertEqual(len(interface.records), len(table['records']))
        self.assertEqual(len(interface.enums), len(table['enums']))
        names = [op['name'] for op in interface.operations]
        self.assertEqual(names, sorted(names))

    def test_a_checksum_changes_with_the_records_an_operation_carries(self):
        table = load_table()
        base = interface_of(table)
        changed = copy.deepcopy(table)
        record = next(r for r in changed['records'] if r['name'] == 'ParsedFilename')
        record['fields'][2] = ['kind', 'i32']
        after = interface_of(changed)
        self.assertNotEqual(checksum(base, 'parse_filename'), checksum(after, 'parse_filename'))
        self.assertEqual(checksum(base, 'classify_image_kind'), checksum(after, 'classify_image_kind'))

    def test_a_checksum_changes_with_an_argument_or_an_enumeration_case(self):
        table = load_table()
        base = interface_of(table)
        renamed = copy.deepcopy(table)
        op = next(o for o in renamed['operations'] if o['name'] == 'count_query_images')
        op['args'][2][0] = 'hide_duplicates'
        self.assertNotEqual(checksum(base, 'count_query_images'), checksum(interface_of(renamed), 'count_query_images'))
        grown = copy.deepcopy(table)
        next(e for e in grown['enums'] if e['name'] == 'MediaType')['cases'].append({'name': 'audio', 'fields': []})
        self.assertNotEqual(checksum(base, 'count_query_images'), checksum(interface_of(grown), 'count_query_images'))

    def test_binding_an_operation_leaves_its_checksum(self):
        table = load_table()
        flipped = copy.deepcopy(table)
        for op in flipped['operations']:
            op['bound'] = not op['bound']
        self.assertEqual(checksum(interface_of(table), 'save_query'), checksum(interface_of(flipped), 'save_query'))

    def test_refuses_unknown_types_and_wrong_result_kinds(self):
        table = load_table()
        unknown = copy.deepcopy(table)
        unknown['records'][0]['fields'][0][1] = 'seq<NoSuchRecord>'
        with self.assertRaises(SystemExit):
            interface_of(unknown)
        wrong_kind = copy.deepcopy(table)
        next(o for o in wrong_kind['operations'] if o['name'] == 'checkpoint_catalogue')['kind'] = 'u64'
        with self.assertRaises(SystemExit):
            interface_of(wrong_kind)

    def test_initial_values_of_fields(self):
        table = load_table()
        record = {'name': 'Starts', 'fields': [
            ['plain', 'i64'], ['cap', 'u64', '10000'], ['ok', 'bool', 'true'], ['kind', 'ImageKind'],
            ['chosen', 'ImageKind', 'other'], ['text', 'string'], ['maybe', 'opt<ImageKind>']]}
        table['records'].append(record)
        interface = interface_of(table)
        self.assertEqual([interface.initial_value(f) for f in record['fields']],
                         [None, '10000', 'true', 'ImageKind::jpeg', 'ImageKind::other', None, None])
        unset = load_table()
        next(r for r in unset['records'] if r['name'] == 'ParsedFilename')['fields'][2] = ['kind', 'ImageKind']
        self.assertEqual(checksum(interface, 'parse_filename'), checksum(interface_of(unset), 'parse_filename'),
                         'an initial value is no part of the wire')

        for field in (['kind', 'ImageKind', 'gif'], ['ok', 'bool', '1'], ['count', 'u32', '-1'],
                      ['count', 'u32', '1; int x'], ['text', 'string', 'a'], ['cap', 'u64', 7], ['a', 'i64', '1', '2']):
            with self.subTest(field=field):
                bad = load_table()
                bad['records'].append({'name': 'Starts', 'fields': [field]})
                with self.assertRaises(SystemExit):
                    interface_of(bad)

    def test_the_core_records_start_at_their_initial_values_and_the_application_records_do_not(self):
        import app_side
        import core_side
        interface = interface_of(load_table())
        core = core_side.generate(interface)['boundary/CoreApiRecords.h']
        app = app_side.generate(interface)['app/ovelmerecore/OvelmereCoreRecords.h']
        for line in ('    ImageKind kind = ImageKind::other;', '    uint64_t displayCap = 10000;',
                     '    bool storeOk = true;', '    int64_t id{};',
                     '    FaceVectorDeleteRetryStatus status = FaceVectorDeleteRetryStatus::noPendingDeletes;'):
            self.assertTrue(line in core, line)
        for line in ('    ImageKind kind{};', '    uint64_t displayCap{};', '    FaceVectorDeleteRetryStatus status{};'):
            self.assertTrue(line in app, line)

    def test_the_fewest_wire_bytes_follow_the_fields(self):
        interface = interface_of(load_table())
        self.assertEqual(interface.min_wire_bytes('ParsedFilename'), 4 + 4 + 4)
        self.assertEqual(interface.min_wire_bytes('opt<ImageRecord>'), 1)
        self.assertEqual(interface.min_wire_bytes('ScanWorklistOutcome'), 4)


if __name__ == '__main__':
    unittest.main()
