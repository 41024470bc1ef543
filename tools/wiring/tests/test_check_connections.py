"""Checks of the connection checker on small application trees made on the spot."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, '..', 'check-connections')

SERVICE = '''\
#pragma once
#include <functional>
#include <QObject>

struct Hooks {
    std::function<void()> refresh{};
    std::function<bool()> busy{};
    std::function<int()> counted = defaultCount;
};

class Service : public QObject {
    Q_OBJECT
public:
    void setSink(std::function<void(int)> sink);
    std::function<void()> onDone{};

signals:
    void finished(int code);
    void progressed();
    void forwarded();

private:
    std::function<void()> m_private{};
};

class Derived : public Service {
    Q_OBJECT
};
'''


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as handle:
            handle.write(textwrap.dedent(text))


class CheckConnections(unittest.TestCase):
    def check(self, files, exceptions=''):
        with tempfile.TemporaryDirectory() as root:
            write(root, {'app/area/Service.h': SERVICE, 'exceptions.tsv': exceptions, **files})
            result = subprocess.run([sys.executable, '-B', CHECK, root, '--exceptions',
                                     os.path.join(root, 'exceptions.tsv')], capture_output=True, text=True)
            return result.returncode, result.stdout + result.stderr

    WIRED = '''\
        void wire(Service& s, Derived& d, Hooks& h, QObject* o)
        {
            QObject::connect(&s, &Service::finished, o, [] {});
            QObject::connect(&d, &Derived::progressed, &s, &Service::forwarded);
            QObject::connect(&d, &Derived::forwarded, o, [] {});
            s.setSink([](int) {});
            s.onDone = [&] { h.refresh(); };
            h.refresh = [o] { o->deleteLater(); };
            h.busy = [&s] { return s.isRunning(); };
        }
    '''

    def test_a_fully_wired_tree_passes(self):
        code, out = self.check({'app/main/Wiring.cpp': self.WIRED})
        self.assertEqual(code, 0, out)
        self.assertIn('3 signals and 5 hooks read; 0 loose', out)

    def test_each_kind_of_loose_end_is_named(self):
        cases = [
            # what the wiring file lacks or does, and what the checker must name
            ('QObject::connect(&d, &Derived::progressed, &s, &Service::forwarded);', 'Service::progressed'),
            ('QObject::connect(&d, &Derived::forwarded, o, [] {});', 'Service::forwarded'),
            ('s.setSink([](int) {});', 'Service::setSink'),
            ('h.refresh = [o] { o->deleteLater(); };', 'Hooks::refresh: nothing outside the tests sets'),
        ]
        for removed, named in cases:
            with self.subTest(removed=removed):
                wiring = self.WIRED.replace(removed, '')
                code, out = self.check({'app/main/Wiring.cpp': wiring})
                self.assertEqual(code, 1, out)
                self.assertIn(named, out)

    def test_empty_and_fixed_answers_do_not_count_as_set(self):
        for value in ('{}', 'nullptr', '[] { return false; }', '[](int) -> bool { return true; }'):
            with self.subTest(value=value):
                wiring = self.WIRED.replace('h.busy = [&s] { return s.isRunning(); };', f'h.busy = {value};')
                code, out = self.check({'app/main/Wiring.cpp': wiring})
                self.assertEqual(code, 1, out)
                self.assertIn('Hooks::busy', out)
                self.assertIn('Wiring.cpp:9: busy: wired to do nothing', out)

    def test_tests_do_not_count_and_exceptions_need_reasons_and_must_still_apply(self):
        wiring = self.WIRED.replace('QObject::connect(&s, &Service::finished, o, [] {});', '')
        tests = {'app/area/tests/ServiceTest.cpp': 'void t(Service& s) { QObject::connect(&s, &Service::finished, [] {}); }'}
        code, out = self.check({'app/main/Wiring.cpp': wiring, **tests})
        self.assertEqual(code, 1, out)
        self.assertIn('Service::finished: nothing outside the tests connects', out)

        code, out = self.check({'app/main/Wiring.cpp': wiring, **tests},
                               'signal\tService::finished\tonly the test watches the exit code\n')
        self.assertEqual(code, 0, out)

        code, out = self.check({'app/main/Wiring.cpp': wiring}, 'signal\tService::finished\t\n')
        self.assertNotEqual(code, 0)
        self.assertIn('a reason', out)

        code, out = self.check({'app/main/Wiring.cpp': self.WIRED}, 'signal\tService::gone\twas removed\n')
        self.assertEqual(code, 1, out)
        self.assertIn('Service::gone is no longer declared', out)


if __name__ == '__main__':
    unittest.main()
