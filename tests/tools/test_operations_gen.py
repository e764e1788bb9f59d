#!/usr/bin/env python3
"""Runs the operation-table generator on the real table and on broken copies:
the real one generates; a type that resolves nowhere, a duplicate operation
an alias that differs from the record schema, or a record both typed and
external is refused.

    test_operations_gen.py <operations.py> <schema dir>
"""

import glob
import json
import os
import subprocess
import sys
import tempfile
import unittest

GENERATOR = None
SCHEMA_DIR = None


def run(doc):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "operations.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(doc, f)
        args = [sys.executable, GENERATOR, "--schema", path, "--records"] + sorted(glob.glob(os.path.join(SCHEMA_DIR, "*.schema")))
        args += ["--table", os.path.join(tmp, "t.cpp"), "--facade", os.path.join(tmp, "F")]
        r = subprocess.run(args, capture_output=True, text=True)
        table = open(os.path.join(tmp, "t.cpp"), encoding="utf-8").read() if r.returncode == 0 else ""
        return r.returncode, r.stderr, table


def real():
    with open(os.path.join(SCHEMA_DIR, "operations.json"), encoding="utf-8") as f:
        return json.load(f)


class OperationsGen(unittest.TestCase):
    def test_real_table_generates_72(self):
        rc, err, table = run(real())
        self.assertEqual(rc, 0, err)
        self.assertEqual(table.count("OperationSignature{"), 72)

    def test_unresolved_result(self):
        doc = real()
        doc["operations"][1]["result"] = "list NoSuchVO"
        rc, err, _ = run(doc)
        self.assertNotEqual(rc, 0)
        self.assertIn("NoSuchVO does not resolve", err)

    def test_unresolved_argument(self):
        doc = real()
        doc["operations"][5]["arguments"] = ["OffloadV0"]
        rc, err, _ = run(doc)
        self.assertNotEqual(rc, 0)
        self.assertIn("OffloadV0", err)

    def test_duplicate(self):
        doc = real()
        doc["operations"].append(dict(doc["operations"][0]))
        rc, err, _ = run(doc)
        self.assertNotEqual(rc, 0)
        self.assertIn("declared twice", err)

    def test_alias_differs_from_record_schema(self):
        doc = real()
        doc["aliases"]["HmheadVO"] = "entity.HmheadVO"
        rc, err, _ = run(doc)
        self.assertNotEqual(rc, 0)
        self.assertIn("alias of HmheadVO differs", err)

    def test_typed_record_named_external(self):
        doc = real()
        doc["external"].append("DocumentVO")
        rc, err, _ = run(doc)
        self.assertNotEqual(rc, 0)
        self.assertIn("DocumentVO both external and a record of the record schema", err)

    def test_only_records_without_a_class_stay_external(self):
        rc, err, table = run(real())
        self.assertEqual(rc, 0, err)
        # Every record result the schema defines is decoded as typed.
        self.assertIn('ResultSpec{ResultKind::Record, QStringLiteral("DocumentVO"), QStringLiteral("valueObject.DocumentVO"), true}', table)
        self.assertIn('ResultSpec{ResultKind::Record, QStringLiteral("SigcapConfig"), QStringLiteral("entity.SigcapConfig"), true}', table)
        self.assertIn('ResultSpec{ResultKind::List, QStringLiteral("RouteVO"), QStringLiteral("valueObject.RouteVO"), true}', table)


if __name__ == "__main__":
    GENERATOR, SCHEMA_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]])
