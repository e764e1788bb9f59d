#!/usr/bin/env python3
"""Runs the record generator on small schemas: good ones generate, bad ones
fail with a message that names the file, the line and the fault.

    test_recordgen.py <recordgen.py> <schema dir>
"""

import glob
import os
import re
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
        proc = subprocess.run([sys.executable, GENERATOR, "--out", out, "--catalog", "Catalog", *extra, *paths],
                              capture_output=True, text=True)
        written = sorted(os.listdir(os.path.join(out, "valueObjects"))) if os.path.isdir(out) else []
        return proc.returncode, proc.stderr, written


def generated_record(text, name):
    """The header and source generated for record `name` of a one-file schema."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "r.schema")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        subprocess.run([sys.executable, GENERATOR, "--out", tmp, path], check=True)
        with open(os.path.join(tmp, "valueObjects", name + ".h"), encoding="utf-8") as f:
            header = f.read()
        with open(os.path.join(tmp, "valueObjects", name + ".cpp"), encoding="utf-8") as f:
            return header, f.read()


class GoodSchemas(unittest.TestCase):
    def test_generates_one_header_and_source_per_record(self):
        rc, err, written = run([GOOD])
        self.assertEqual(rc, 0, err)
        self.assertEqual(written, ["Catalog.cpp", "Catalog.h", "JobVO.cpp", "JobVO.h", "NoteVO.cpp", "NoteVO.h"])

    def test_types_resolve_across_files(self):
        rc, err, _ = run(['record A "x.A"\n    b B\n    related B\nend\n',
                          'record B "x.B"\n    a list A\n    related A\nend\n'])
        self.assertEqual(rc, 0, err)

    def test_related_auto_walks_depth_first_in_declaration_order(self):
        # C's fields lead to A (and through it to T), then D; B comes back
        # through D and is listed at its first encounter only.
        walk = ('record T "x.T"\n    related\nend\n'
                'record A "x.A"\n    t T\n    related auto T\nend\n'
                'record D "x.D"\n    b list B\n    related auto B A T\nend\n'
                'record B "x.B"\n    a A\n    related auto A T\nend\n'
                'record C "x.C"\n    n int\n    a list A\n    d D\n    b B\n    related auto A T D B \\\n'
                '        # the list may go on over lines\n\nend\n')
        rc, err, _ = run([walk])
        self.assertEqual(rc, 0, err)
        rc, err, _ = run([walk.replace("related auto A T D B", "related auto A D T B")])
        self.assertEqual(rc, 1)
        self.assertIn("area0.schema:21: related list of C as written (A D T B) differs from the walk over its fields (A T D B)", err)

    def test_related_auto_lists_the_record_itself_only_through_a_cycle(self):
        rc, err, _ = run(['record N "x.N"\n    next N\n    related auto N\nend\n'
                          'record M "x.M"\n    n N\n    related auto N\nend\n'])
        self.assertEqual(rc, 0, err)

    def test_underscore_field_keeps_its_name_with_a_legal_member(self):
        rc, err, _ = run(['record R "x.R"\n    _package String\n    package String\n    related\nend\n'])
        self.assertEqual(rc, 0, err)
        header, source = generated_record('record R "x.R"\n    _package String\n    related\nend\n', "R")
        self.assertIn("QString _package() const { return m_package_; }", header)
        self.assertIn("void set_package(", header)
        self.assertNotIn("__", header.replace("__package", ""))
        self.assertIn('QStringLiteral("_package")', source)

    def test_the_real_schema_is_valid(self):
        files = []
        for path in sorted(glob.glob(os.path.join(SCHEMA_DIR, "*.schema"))):
            with open(path, encoding="utf-8") as f:
                files.append(f.read())
        rc, err, written = run(files)
        self.assertEqual(rc, 0, err)
        self.assertIn("HmheadVO.h", written)

    def test_every_field_of_every_real_record_has_its_metadata_getters(self):
        # Each record's metadata class has, per field in declaration order,
        # is<Field>Available and then <field>Style, and nothing else of the kind.
        with tempfile.TemporaryDirectory() as tmp:
            paths = sorted(glob.glob(os.path.join(SCHEMA_DIR, "*.schema")))
            subprocess.run([sys.executable, GENERATOR, "--out", tmp, *paths], check=True)
            records = 0
            for path in paths:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for name, body in re.findall(r'^record (\S+) "[^"]*"\n(.*?)^end$', text, re.M | re.S):
                    fields = [line.split()[0] for line in body.split("\n")
                              if line.strip() and not line.strip().startswith(("related", "#", "\\"))
                              and line.startswith("    ") and not line.startswith("        ")]
                    with open(os.path.join(tmp, "valueObjects", name + ".h"), encoding="utf-8") as f:
                        header = f.read()
                    meta = header[header.index("class %sEntityMetadata" % name):header.index("class %s : public Record" % name)]
                    available = re.findall(r"bool (is\w+Available)\(\) const \{ return true; \}", meta)
                    styles = re.findall(r"const Style &(\w+Style)\(\) const \{ return _nullStyle\(\); \}", meta)
                    self.assertEqual(available, ["is" + f[:1].upper() + f[1:] + "Available" for f in fields], name)
                    self.assertEqual(styles, [f + "Style" for f in fields], name)
                    records += 1
        self.assertGreater(records, 100)

    def test_underscore_and_capital_fields_name_their_metadata_getters_in_full(self):
        header, _ = generated_record('record R "x.R"\n    _package String\n    ORentals list R\n    related R\nend\n', "R")
        for getter in ("is_packageAvailable()", "_packageStyle()", "isORentalsAvailable()", "ORentalsStyle()"):
            self.assertIn(getter, header)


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

    def test_fixed_related_list_must_name_every_field_type(self):
        self.assertRefused(['record N "x.N"\n    related\nend\n'
                            'record L "x.L"\n    related\nend\n'
                            'record A "x.A"\n    n N\n    lines list L\n    related N\nend\n'],
                           "area0.schema:9:", "field lines of A is a L, which its related list does not name")

    def test_related_auto_names_only_defined_records(self):
        self.assertRefused(['record A "x.A"\n    id int\n    related auto Missing\nend\n'],
                           "area0.schema:3:", "related record Missing of A is not defined")

    def test_underscore_capital_is_reserved(self):
        self.assertRefused(['record A "x.A"\n    _Package String\n    related\nend\n'],
                           "field name '_Package' of A is not usable")

    def test_underscore_storage_clash(self):
        self.assertRefused(['record A "x.A"\n    _package String\n    package_ String\n    related\nend\n'],
                           "clashes with field _package")

    def test_operations_belong_to_the_operation_table(self):
        self.assertRefused([GOOD, 'operation getJob(id: int) -> JobVO\n'],
                           "area1.schema:1:", "operations are declared in schema/operations.json")

    def test_metadata_getter_clash(self):
        # "get" would give the style getter getStyle, which the metadata base has.
        self.assertRefused(['record A "x.A"\n    get int\n    related\nend\n'],
                           "metadata getter getStyle of field get in A clashes with a member of the metadata base")
        self.assertRefused(['record A "x.A"\n    rate int\n    Rate int\n    related\nend\n'],
                           "metadata getter isRateAvailable of field Rate in A clashes with field rate")

    def test_metadata_class_named_like_a_record(self):
        self.assertRefused(['record A "x.A"\n    related\nend\nrecord AEntityMetadata "x.M"\n    related\nend\n'],
                           "metadata class AEntityMetadata of A has the name of a record")

    def test_garbage_line(self):
        self.assertRefused(['recrod A "x.A"\n'], "area0.schema:1:", "expected 'record Name")


if __name__ == "__main__":
    GENERATOR, SCHEMA_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
