#!/usr/bin/env python3
"""Runs the record generator on small schemas: good ones generate, bad ones
fail with a message that names the file, the line and the fault.

    test_recordgen.py <recordgen.py> <schema dir>
"""

import glob
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None
SCHEMA_DIR = None

GOOD = '''
record NoteVO "valueObject.NoteVO"
    text     String
    related
end

record JobVO "valueObject.JobVO"
    id       int
    when     Number exact
    note     NoteVO
    notes    list NoteVO
    stamps   list Date
    operator int
    parent   JobVO
    related NoteVO JobVO
end
'''


def run(files, extra=()):
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, text in enumerate(files):
            path = os.path.join(tmp, "area%d.schema" % i)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            paths.append(path)
        out = os.path.join(tmp, "out")
        proc = subprocess.run([sys.executable, GENERATOR, "--out", out, "--catalog", "Catalog",
                               "--operations", "Ops", *extra, *paths],
                              capture_output=True, text=True)
        written = sorted(os.listdir(os.path.join(out, "valueObjects"))) if os.path.isdir(out) else []
        return proc.returncode, proc.stderr, written


class GoodSchemas(unittest.TestCase):
    def test_generates_one_header_and_source_per_record(self):
        rc, err, written = run([GOOD])
        self.assertEqual(rc, 0, err)
        self.assertEqual(written, ["Catalog.cpp", "Catalog.h", "JobVO.cpp", "JobVO.h", "NoteVO.cpp", "NoteVO.h"])

    def test_types_resolve_across_files(self):
        rc, err, _ = run(['record A "x.A"\n    b B\n    related B\nend\n',
                          'record B "x.B"\n    a list A\n    related A\nend\n'])
        self.assertEqual(rc, 0, err)

    def test_operation_table_only_with_operations(self):
        rc, err, written = run([GOOD, 'operation getJob(id: int) -> JobVO\noperation ping() -> void\n'])
        self.assertEqual(rc, 0, err)
        self.assertIn("Ops.h", written)
        self.assertIn("Ops.cpp", written)
        rc, err, written = run([GOOD])
        self.assertNotIn("Ops.h", written)

    def test_the_real_schema_is_valid(self):
        files = []
        for path in sorted(glob.glob(os.path.join(SCHEMA_DIR, "*.schema"))):
            with open(path, encoding="utf-8") as f:
                files.append(f.read())
        rc, err, written = run(files)
        self.assertEqual(rc, 0, err)
        self.assertIn("HmheadVO.h", written)


class BadSchemas(unittest.TestCase):
    def assertRefused(self, files, *fragments):
        rc, err, written = run(files)
        self.assertEqual(rc, 1, "accepted a bad schema")
        self.assertEqual(written, [], "wrote files for a bad schema")
        for fragment in fragments:
            self.assertIn(fragment, err)

    def test_unknown_field_type(self):
        self.assertRefused(['record A "x.A"\n    lines list HmdetalVO\n    related\nend\n'],
                           "area0.schema:2:", "unknown list element type HmdetalVO")

    def test_unknown_record_type(self):
        self.assertRefused(['record A "x.A"\n    note NoteVO\n    related\nend\n'],
                           "area0.schema:2:", "unknown type NoteVO")

    def test_unknown_related_record(self):
        self.assertRefused(['record A "x.A"\n    id int\n    related Missing\nend\n'],
                           "area0.schema:3:", "related record Missing of A is not defined")

    def test_duplicate_field(self):
        self.assertRefused(['record A "x.A"\n    id int\n    id String\n    related\nend\n'],
                           "area0.schema:3:", "field id appears twice in A")

    def test_duplicate_record_across_files(self):
        self.assertRefused(['record A "x.A"\n    related\nend\n', 'record A "x.B"\n    related\nend\n'],
                           "area1.schema:1:", "record A is already defined")

    def test_duplicate_alias(self):
        self.assertRefused(['record A "x.A"\n    related\nend\nrecord B "x.A"\n    related\nend\n'],
                           "alias x.A of B is already the alias of A")

    def test_missing_related_line(self):
        self.assertRefused(['record A "x.A"\n    id int\nend\n'], "record A has no related line")

    def test_unclosed_record(self):
        self.assertRefused(['record A "x.A"\n    id int\n    related\n'], "record A is not closed")

    def test_list_of_scalars_is_not_a_field_type(self):
        self.assertRefused(['record A "x.A"\n    ids list int\n    related\nend\n'],
                           "unknown list element type int")

    def test_exact_only_on_numbers(self):
        self.assertRefused(['record A "x.A"\n    id int exact\n    related\nend\n'], "cannot read type 'int exact'")

    def test_accessor_clash(self):
        # "member" would give the setter setMember, which the record base has.
        rc, err, _ = run(['record A "x.A"\n    member int\n    related\nend\n'])
        self.assertEqual(rc, 0, err)
        self.assertRefused(['record A "x.A"\n    value int\n    setValue int\n    related\nend\n'],
                           "clashes with field value")

    def test_unknown_operation_type(self):
        self.assertRefused([GOOD, 'operation getJob(id: integer) -> JobVO\n'],
                           "area1.schema:1:", "unknown type integer")

    def test_void_argument(self):
        self.assertRefused(['operation f(void) -> int\n'], "void is only a result type")

    def test_garbage_line(self):
        self.assertRefused(['recrod A "x.A"\n'], "area0.schema:1:", "expected 'record Name")


if __name__ == "__main__":
    GENERATOR, SCHEMA_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
