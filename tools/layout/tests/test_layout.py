"""Checks of the layer checker and the include rewriter on small trees made on the spot."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, '..', 'check-layers')
REWRITE = os.path.join(HERE, '..', 'rewrite-includes')

TABLE = '''\
1	support	-	-
2	sql	-	duckdb
6	keywords	-	-
6	faces	keywords	-
9	boundary	-	-
'''


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as handle:
            handle.write(textwrap.dedent(text))


def run(*args):
    return subprocess.run([sys.executable, '-B', *args], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def check(self, files, table=TABLE):
        with tempfile.TemporaryDirectory() as root:
            write(root, {'layers.tsv': table})
            write(os.path.join(root, 'src'), files)
            return run(CHECK, '--table', os.path.join(root, 'layers.tsv'), '--root', os.path.join(root, 'src'))

    def test_includes_that_point_down_or_to_a_listed_area_pass(self):
        result = self.check({
            'support/Expected.h': '#pragma once\n',
            'sql/Connection.h': '#include <duckdb.h>\n#include "support/Expected.h"\nduckdb_connection c;\n',
            'keywords/KeywordPaths.h': '#include "sql/Connection.h"\n',
            'faces/PersonKeywords.cpp': '#include "faces/PersonKeywords.h"\n#include "keywords/KeywordPaths.h"\n',
            'boundary/Bodies.cpp': '#include "faces/PersonKeywords.h"\n#include "platform/log/Logger.h"\n',
        })
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_kind_of_fault_is_named_with_its_file_and_line(self):
        cases = [
            ({'sql/Rows.cpp': '\n#include "keywords/KeywordPaths.h"\n'},
             'sql/Rows.cpp:2: sql (rank 2) includes "keywords/KeywordPaths.h" of keywords (rank 6), a higher layer'),
            ({'keywords/KeywordDeletion.cpp': '#include "faces/PersonNames.h"\n'},
             'keywords/KeywordDeletion.cpp:1: keywords includes "faces/PersonNames.h" of faces, an area of the same '
             'rank it may not see'),
            ({'faces/Reads.cpp': '#include <duckdb.h>\n'},
             'faces/Reads.cpp:1: includes duckdb.h'),
            ({'faces/Reads.cpp': 'int x;\nauto s = duckdb_appender_flush(a);\n'},
             'faces/Reads.cpp:2: uses duckdb_appender_flush'),
            ({'lib/Old.cpp': 'int x;\n'},
             'lib: sources in a folder the layer table does not name'),
        ]
        for files, expected in cases:
            with self.subTest(expected=expected):
                result = self.check(files)
                self.assertEqual(result.returncode, 1)
                self.assertIn(expected, result.stderr)

    def test_sql_text_and_comments_that_name_duckdb_are_not_calls(self):
        result = self.check({'faces/Reads.cpp': '''\
            // duckdb_query would be wrong here
            auto sql = "SELECT COUNT(*) FROM duckdb_tables() WHERE name = 'x\\\\"y'";
            /* DuckDBError */
        '''})
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_table_whose_areas_see_each_other_in_a_circle_is_refused(self):
        table = TABLE.replace('6\tkeywords\t-\t-', '6\tkeywords\tfaces\t-')
        result = self.check({'support/Expected.h': '\n'}, table)
        self.assertEqual(result.returncode, 1)
        self.assertIn('the areas see each other in a circle: faces -> keywords -> faces', result.stderr)

    def test_a_prefixed_tree_is_checked_by_its_sub_folders_and_its_tests_are_not(self):
        table = '1\tinfrastructure/process\t-\t-\n2\tscan\t-\t-\n3\tgallery/common\t-\t-\n4\tgallery\t-\t-\n'
        files = {
            'gallery/common/TabState.h': '#include "app/scan/Records.h"\n#include "platform/log/Logger.h"\n',
            'gallery/tab/PhotosView.cpp': '#include "app/gallery/common/TabState.h"\n#include "app/gallery/faces/Run.h"\n',
            'gallery/tests/PhotosViewTest.cpp': '#include "app/main/OvelmereApp.h"\n',
            'gallery/faces/tests/RunTest.cpp': '#include "app/main/OvelmereApp.h"\n',
            'scan/Records.h': '#include "app/infrastructure/process/Entry.h"\n',
            'infrastructure/process/Entry.h': '#pragma once\n',
            'infrastructure/testing/Main.cpp': '#include "app/gallery/tab/PhotosView.h"\n',
        }
        with tempfile.TemporaryDirectory() as root:
            write(root, {'layers.tsv': table})
            write(os.path.join(root, 'app'), files)
            args = [CHECK, '--table', os.path.join(root, 'layers.tsv'), '--root', os.path.join(root, 'app'),
                    '--include-prefix', 'app/']
            result = run(*args)
            self.assertEqual(result.returncode, 0, result.stderr)
            write(os.path.join(root, 'app'), {'scan/Records.h': '\n#include "app/gallery/common/TabState.h"\n'})
            result = run(*args)
            self.assertEqual(result.returncode, 1)
            self.assertIn('scan/Records.h:2: scan (rank 2) includes "app/gallery/common/TabState.h" of '
                          'gallery/common (rank 3), a higher layer', result.stderr)


class RewriteIncludes(unittest.TestCase):
    def test_moved_includes_are_rewritten_and_sorted_and_leftovers_in_retired_folders_named(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, {
                'moves.tsv': 'lib/Connection.h\tsql/Connection.h\nlib/KeywordPaths.h\tkeywords/KeywordPaths.h\n'
                             'lib/\t-\n',
                'tree/a/Use.cpp': '#include "a/Use.h"\n\n#include "lib/KeywordPaths.h"\n#include "lib/Connection.h"\n'
                                  '#include "lib/Connection.hpp"\n',
                'tree/b/New.cpp': '#include "lib/AddedLater.h"\n',
            })
            result = run(REWRITE, '--table', os.path.join(root, 'moves.tsv'), os.path.join(root, 'tree'))
            self.assertEqual(result.returncode, 1)
            self.assertIn('not in the table: ' + os.path.join(root, 'tree', 'b', 'New.cpp') +
                          ': #include "lib/AddedLater.h"', result.stderr)
            with open(os.path.join(root, 'tree', 'a', 'Use.cpp'), encoding='utf-8') as handle:
                self.assertEqual(handle.read(), '#include "a/Use.h"\n\n#include "keywords/KeywordPaths.h"\n'
                                                '#include "lib/Connection.hpp"\n#include "sql/Connection.h"\n')


if __name__ == '__main__':
    unittest.main()
