#!/usr/bin/env python3
"""Generates the wire record classes and their metadata classes from the
schema files in schema/. See README.md next to this file for the format.

    recordgen.py --out DIR [--catalog NAME] [--list-outputs] SCHEMA...

Every schema file is read into one model first; the model is then checked as
a whole (every type and related name must resolve across all files) and only
then emitted. Errors name the file and line and make the run fail (exit 1)
without writing anything.
"""

import argparse
import os
import re
import sys

SCALARS = {
    # schema type: (FieldKind, metadata type name, C++ value type, slot initialiser)
    "int": ("Int", "int", "qint32", " = 0"),
    "Number": ("Number", "Number", "double", " = std::numeric_limits<double>::quiet_NaN()"),
    "Boolean": ("Boolean", "Boolean", "bool", " = false"),
    "String": ("String", "String", "QString", ""),
    "ByteArray": ("ByteArray", "ByteArray", "amf::ByteArrayPtr", ""),
    "Date": ("Date", "Date", "QDateTime", ""),
    "Object": ("Object", "Object", "amf::Value", " = amf::Value::null()"),
}

CPP_KEYWORDS = set("""
alignas alignof and and_eq asm atomic_cancel atomic_commit atomic_noexcept auto bitand bitor bool break
case catch char char8_t char16_t char32_t class compl concept const consteval constexpr constinit
const_cast continue co_await co_return co_yield decltype default delete do double dynamic_cast else
enum explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public reflexpr register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch
synchronized template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while xor xor_eq final override import module
signals slots emit foreach forever Q_SIGNALS Q_SLOTS Q_EMIT errno assert NULL
""".split())

# Names a generated class inherits or declares itself: an accessor may not
# take them.
RESERVED_MEMBERS = set("""
descriptor _initRemoteClassAlias initRemoteClassAliasSingleChild initRemoteClassAliasSingle
initRemoteClassAliasAllRelated recordDescriptor addEventListener removeEventListener hasEventListener
willTrigger dispatchEvent getChangedObjects clearChangedObjects clearAssociations _model fieldValue
assignFieldValue className isExternalizable isDynamic sealedMemberNames sealedMember dynamicMembers member
setMember writeExternal readExternal validityComputed liveCount registerOnFirstUse assignInt assignNumber
assignBoolean assignString assignByteArray assignDate assignObject assignRecord assignList
shared_from_this weak_from_this listening announce storeValue computeValidity cyclesCollected
memberSlot setMemberAt set_model setManagingService calculateIsValid setIsValid_der setInvalidConstraints_der
setValidationFailureMessages_der replaceModel runtimeState setDerivedList
""".split())

# Members of the generic metadata class: a per-property getter of a
# generated metadata class may not take them.
METADATA_MEMBERS = set("""
getProperties getDataProperties getNonDerivedProperties getUnguardedProperties getAvailableProperties
getCollectionProperties getGuardedProperties getRequiredProperties getAssociationProperties
getDerivedProperties getSourceProperties getDependedOnServices getEntityName getPropertyType
getCollectionBase getDependants getValue setValue isAvailable getIdentityMap getStyle
getPropertyValidationFailureMessages getMappedByProperty getPropertyLength isValid invalidConstraints
validationFailureMessages getDependantInvalidConstraints addEventListener removeEventListener
fireChangeEvent record _nullStyle emptyList descriptor computeValidity fail require
""".split())

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class SchemaError(Exception):
    pass


class Field:
    def __init__(self, name, type_words, where):
        self.name = name
        self.type_words = type_words
        self.where = where
        self.kind = None          # FieldKind enumerator
        self.type_name = None     # metadata type name
        self.element = None       # list element: record name or "Date"
        self.record = None        # record-typed field: record name
        self.getter = None
        self.setter = None
        self.available = None     # metadata getter: is<Field>Available
        self.style = None         # metadata getter: <field>Style
        self.storage = None       # C++ member holding the value
        self.secret = False       # kept out of every printed form of a record


class RecordDef:
    def __init__(self, name, alias, where):
        self.name = name
        self.alias = alias
        self.where = where
        self.fields = []
        self.related = None       # list of names, once the related line is read
        self.related_where = None
        self.related_auto = False # derive the list by walking the fields
        self.related_stated = []  # with auto: the list as written, checked against the walk


class Model:
    def __init__(self):
        self.records = []
        self.by_name = {}
        self.errors = []
        self.schema_files = []

    def error(self, where, text):
        self.errors.append("%s:%d: %s" % (where[0], where[1], text))


RECORD_HEAD = re.compile(r'^record\s+(\S+)\s+"([^"]*)"\s*$')


def parse_file(model, path):
    model.schema_files.append(path)
    current = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    continued = set()
    for number, raw in enumerate(lines, 1):
        if number in continued:
            continue
        where = (path, number)
        line = raw.split("#", 1)[0].rstrip()
        if not line.strip():
            continue
        text = line.strip()
        indented = line[0] in " \t"
        if current is None:
            if indented:
                model.error(where, "field or related line outside a record")
                continue
            m = RECORD_HEAD.match(text)
            if m:
                current = RecordDef(m.group(1), m.group(2), where)
                continue
            if text.split()[0] == "operation":
                # One place declares the server's operations, with the
                # facade's own types.
                model.error(where, "operations are declared in schema/operations.json, not in a .schema file")
                continue
            model.error(where, "expected 'record Name \"alias\"', got: %s" % text)
            continue
        if text == "end" and not indented:
            finish_record(model, current, where)
            current = None
            continue
        if not indented:
            model.error(where, "record %s is not closed with 'end' before: %s" % (current.name, text))
            finish_record(model, current, where)
            current = None
            continue
        words = text.split()
        if words[0] == "related":
            if current.related is not None:
                model.error(where, "record %s has a second related line" % current.name)
            names = words[1:]
            # A long list may go on over several lines, each ending in a backslash.
            while names and names[-1] == "\\":
                names.pop()
                number += 1
                if number > len(lines):
                    model.error(where, "related list of %s ends in a backslash at the end of the file" % current.name)
                    break
                more = lines[number - 1].split("#", 1)[0].split()
                continued.add(number)
                names.extend(more)
            current.related_where = where
            if names[:1] == ["auto"]:
                current.related_auto = True
                current.related_stated = names[1:]
                current.related = []
            else:
                current.related = names
            continue
        if len(words) < 2:
            model.error(where, "field %s of %s has no type" % (words[0], current.name))
            continue
        current.fields.append(Field(words[0], words[1:], where))
    if current is not None:
        model.error(current.where, "record %s is not closed with 'end'" % current.name)
        finish_record(model, current, current.where)


def finish_record(model, rec, where):
    if rec.related is None:
        model.error(rec.where, "record %s has no related line (write 'related' alone for none)" % rec.name)
        rec.related = []
    model.records.append(rec)


def check(model):
    # Records: names and aliases unique over all files.
    seen_alias = {}
    for rec in model.records:
        if not IDENT.match(rec.name) or rec.name in CPP_KEYWORDS or rec.name.startswith("_") or "__" in rec.name:
            model.error(rec.where, "record name %r is not usable as a C++ class name" % rec.name)
        if rec.name in model.by_name:
            first = model.by_name[rec.name].where
            model.error(rec.where, "record %s is already defined at %s:%d" % (rec.name, first[0], first[1]))
            continue
        model.by_name[rec.name] = rec
        if not rec.alias:
            model.error(rec.where, "record %s has an empty alias" % rec.name)
        elif rec.alias in seen_alias:
            model.error(rec.where, "alias %s of %s is already the alias of %s" % (rec.alias, rec.name, seen_alias[rec.alias]))
        else:
            seen_alias[rec.alias] = rec.name

    for rec in model.records:
        if metadata_class(rec) in model.by_name:
            model.error(rec.where, "metadata class %s of %s has the name of a record" % (metadata_class(rec), rec.name))
        names = {}
        cpp_names = {rec.name: "the class name"}
        metadata_names = {metadata_class(rec): "the metadata class name"}
        for field in rec.fields:
            resolve_field(model, rec, field)
            # A leading underscore followed by a capital is reserved to the
            # implementation in every scope; followed by a small letter it is
            # fine for a member.
            if not IDENT.match(field.name) or "__" in field.name or re.match(r"^_[A-Z_]", field.name):
                model.error(field.where, "field name %r of %s is not usable as a C++ identifier" % (field.name, rec.name))
            if field.name in names:
                model.error(field.where, "field %s appears twice in %s (first at line %d)" % (field.name, rec.name, names[field.name]))
                continue
            names[field.name] = field.where[1]
            field.getter = cpp_name(field.name)
            field.setter = cpp_name("set" + field.name[:1].upper() + field.name[1:])
            field.storage = storage_name(field.name)
            for accessor in (field.getter, field.setter, field.storage):
                if accessor in cpp_names:
                    model.error(field.where, "C++ name %s of field %s in %s clashes with %s" % (accessor, field.name, rec.name, cpp_names[accessor]))
                cpp_names[accessor] = "field " + field.name
            # A leading underscore stays: _package gives is_packageAvailable.
            field.available = "is" + field.name[:1].upper() + field.name[1:] + "Available"
            field.style = field.name + "Style"
            for getter in (field.available, field.style):
                clash = "a member of the metadata base" if getter in METADATA_MEMBERS else metadata_names.get(getter)
                if clash:
                    model.error(field.where, "metadata getter %s of field %s in %s clashes with %s" % (getter, field.name, rec.name, clash))
                metadata_names[getter] = "field " + field.name

    for rec in model.records:
        seen = set()
        for name in rec.related + rec.related_stated:
            if name not in model.by_name:
                model.error(rec.related_where, "related record %s of %s is not defined in any schema file" % (name, rec.name))
        for name in rec.related:
            if name in seen:
                model.error(rec.related_where, "related record %s appears twice in the list of %s" % (name, rec.name))
            seen.add(name)
    if model.errors:
        return
    for rec in model.records:
        walked = related_walk(model, rec)
        if rec.related_auto:
            rec.related = walked
            if rec.related_stated and rec.related_stated != walked:
                model.error(rec.related_where, "related list of %s as written (%s) differs from the walk over its fields (%s)"
                            % (rec.name, " ".join(rec.related_stated), " ".join(walked) or "none"))
            continue
        # Whatever else a fixed list holds, the record's own record and
        # element types must be in it, or a received record could hold a
        # nested record whose alias nothing registered.
        for field in rec.fields:
            target = field.record or (field.element if field.element != "Date" else None)
            if target and target not in rec.related:
                model.error(field.where, "field %s of %s is a %s, which its related list does not name"
                            % (field.name, rec.name, target))


def field_types(model, rec):
    """The record classes a record's fields name, in declaration order."""
    for field in rec.fields:
        if field.kind == "Record":
            yield model.by_name[field.record]
        elif field.kind == "List" and field.element != "Date":
            yield model.by_name[field.element]


def related_walk(model, rec):
    """Every record class reachable through the fields: depth first, pre-order,
    in declaration order, each class once at its first encounter. The record
    itself appears only where a chain of fields leads back to it."""
    out = []
    seen = set()

    def walk(r):
        for t in field_types(model, r):
            if t.name not in seen:
                seen.add(t.name)
                out.append(t.name)
                walk(t)
    walk(rec)
    return out


def storage_name(name):
    # "m__package" would hold a double underscore, reserved in C++.
    if name.startswith("_"):
        return "m_" + name.lstrip("_") + "_"
    return "m_" + name


def cpp_name(name):
    if name in CPP_KEYWORDS or name in RESERVED_MEMBERS:
        return name + "_"
    return name


def resolve_field(model, rec, field):
    words = field.type_words
    if len(words) > 1 and words[-1] == "secret":
        field.secret = True
        words = words[:-1]
    what = "field %s of %s" % (field.name, rec.name)
    if words[0] == "list":
        if len(words) != 2:
            model.error(field.where, "%s: a list names one element type ('list Record' or 'list Date')" % what)
            return
        element = words[1]
        if element != "Date" and element not in model.by_name:
            model.error(field.where, "%s: unknown list element type %s (a record or Date)" % (what, element))
            return
        field.kind = "List"
        field.type_name = "ArrayCollection"
        field.element = element
        return
    if words[0] == "Number" and words[1:] == ["exact"]:
        field.kind = "NumberExact"
        field.type_name = "Number"
        return
    if len(words) != 1:
        model.error(field.where, "%s: cannot read type '%s'" % (what, " ".join(words)))
        return
    t = words[0]
    if t in SCALARS:
        field.kind, field.type_name = SCALARS[t][0], SCALARS[t][1]
        return
    if t in model.by_name:
        field.kind = "Record"
        field.type_name = "valueObjects." + t
        field.record = t
        return
    model.error(field.where, "%s: unknown type %s" % (what, t))


# --- emitting -----------------------------------------------------------------

BANNER = "// Generated by tools/recordgen/recordgen.py from %s. Do not edit; change the schema.\n"


def q(text):
    return 'QStringLiteral("%s")' % text.replace("\\", "\\\\").replace('"', '\\"')


def schema_of(rec):
    return os.path.basename(rec.where[0])


def value_type(field):
    if field.kind == "NumberExact":
        return "double"
    if field.kind == "Record":
        return "std::shared_ptr<%s>" % field.record
    if field.kind == "List":
        return "std::shared_ptr<amf::ArrayCollection>"
    for _, (kind, _, cpp, _) in SCALARS.items():
        if kind == field.kind:
            return cpp
    raise AssertionError(field.kind)


def slot_decl(field):
    if field.kind == "Record":
        return "std::shared_ptr<Record> %s;" % field.storage
    if field.kind == "List":
        return "std::shared_ptr<amf::ArrayCollection> %s;" % field.storage
    if field.kind == "NumberExact":
        return "double %s%s;" % (field.storage, SCALARS["Number"][3])
    for _, (kind, _, cpp, init) in SCALARS.items():
        if kind == field.kind:
            return "%s %s%s;" % (cpp, field.storage, init)
    raise AssertionError(field.kind)


def setter_param(field):
    return {
        "Int": "qint32 value",
        "Number": "double value",
        "NumberExact": "double value",
        "Boolean": "bool value",
        "String": "const QString &value",
        "ByteArray": "amf::ByteArrayPtr value",
        "Date": "const QDateTime &value",
        "Object": "const amf::Value &value",
        "Record": "std::shared_ptr<%s> value" % field.record,
        "List": "const amf::Value &value",
    }[field.kind]


def setter_body(field, index):
    helper = {
        "Int": "assignInt", "Number": "assignNumber", "NumberExact": "assignNumber", "Boolean": "assignBoolean",
        "String": "assignString", "ByteArray": "assignByteArray", "Date": "assignDate", "Object": "assignObject",
        "Record": "assignRecord", "List": "assignList",
    }[field.kind]
    arg = "std::move(value)" if field.kind in ("ByteArray", "Record") else "value"
    return "%s(%d, %s, %s);" % (helper, index, field.storage, arg)


def emit_header(rec):
    out = [BANNER % schema_of(rec), "#pragma once\n\n"]
    out.append('#include "valueObjects/EntityMetadata.h"\n#include "valueObjects/Record.h"\n\n'
               '#include <limits>\n#include <memory>\n\nnamespace valueObjects {\n\n')
    forwards = sorted({f.record for f in rec.fields if f.kind == "Record"} | {rec.name})
    for name in forwards:
        out.append("class %s;\n" % name)
    out.append("\n")
    meta = metadata_class(rec)
    out.append("// The metadata object of a %s: the generic lookups by name, and per\n" % rec.name)
    out.append("// property its availability (always) and its style (the null style).\n")
    out.append("class %s : public EntityMetadata {\npublic:\n" % meta)
    out.append("    explicit %s(%s &record);\n" % (meta, rec.name))
    if rec.fields:
        out.append("\n")
    for f in rec.fields:
        out.append("    bool %s() const { return true; }\n" % f.available)
    for f in rec.fields:
        out.append("    const Style &%s() const { return _nullStyle(); }\n" % f.style)
    out.append("};\n\n")
    out.append("// Wire record %s, sent and received as \"%s\".\n" % (rec.name, rec.alias))
    out.append("class %s : public Record {\npublic:\n" % rec.name)
    out.append("    %s();\n\n" % rec.name)
    out.append("    %s &_model();\n" % meta)
    out.append("    // Takes a metadata object made for this very record (see Record::replaceModel).\n")
    out.append("    void set_model(std::unique_ptr<%s> model);\n\n" % meta)
    out.append("    static const RecordDescriptor &descriptor();\n")
    out.append("    // Registers the record's own alias, then those of its related records.\n")
    out.append("    static void _initRemoteClassAlias();\n")
    out.append("    // Registers the record's own alias only.\n")
    out.append("    static void initRemoteClassAliasSingleChild();\n")
    if rec.fields:
        out.append("\n")
    for i, f in enumerate(rec.fields):
        if f.kind == "Record":
            out.append("    %s %s() const;\n" % (value_type(f), f.getter))
            out.append("    void %s(%s);\n" % (f.setter, setter_param(f)))
        else:
            out.append("    %s %s() const { return %s; }\n" % (value_type(f), f.getter, f.storage))
            out.append("    void %s(%s) { %s }\n" % (f.setter, setter_param(f), setter_body(f, i)))
    out.append("\nprivate:\n    friend struct %sSlots;\n" % rec.name)
    for f in rec.fields:
        out.append("    %s\n" % slot_decl(f))
    out.append("};\n\n} // namespace valueObjects\n")
    return "".join(out)


def emit_source(model, rec):
    meta = metadata_class(rec)
    out = [BANNER % schema_of(rec)]
    out.append('#include "valueObjects/%s.h"\n\n' % rec.name)
    includes = ({f.record for f in rec.fields if f.kind == "Record"} |
                {f.element for f in rec.fields if f.kind == "List" and f.element != "Date"} |
                set(rec.related))
    includes = sorted(includes - {rec.name})
    for name in includes:
        out.append('#include "valueObjects/%s.h"\n' % name)
    if includes:
        out.append("\n")
    out.append("namespace valueObjects {\n\n")
    out.append("struct %sSlots {\n" % rec.name)
    for f in rec.fields:
        out.append("    static void *%s(Record &r) { return &static_cast<%s &>(r).%s; }\n" % (f.getter, rec.name, f.storage))
    out.append("};\n\n")
    out.append("const RecordDescriptor &%s::descriptor()\n{\n" % rec.name)
    # Never destroyed: records still alive at exit (a cycle nobody collected
    # yet) are released by the collector's exit run, which reads them.
    out.append("    static const RecordDescriptor &d = *new RecordDescriptor(RecordDescriptor::build(\n")
    out.append("        %s, %s,\n        {\n" % (q(rec.name), q(rec.alias)))
    for f in rec.fields:
        element = "QString()"
        record_fn = "nullptr"
        if f.kind == "List":
            element = q("Date" if f.element == "Date" else "valueObjects." + f.element)
            if f.element != "Date":
                record_fn = "&%s::descriptor" % f.element
        elif f.kind == "Record":
            record_fn = "&%s::descriptor" % f.record
        out.append("            {%s, FieldKind::%s, %s, %s, %s, &%sSlots::%s%s},\n"
                   % (q(f.name), f.kind, q(f.type_name), element, record_fn, rec.name, f.getter,
                      ", true" if f.secret else ""))
    out.append("        },\n        {")
    out.append(", ".join("&%s::descriptor" % r for r in rec.related))
    out.append("},\n        []() -> amf::ObjectPtr { return std::make_shared<%s>(); },\n" % rec.name)
    out.append("        [](Record &r) -> std::unique_ptr<EntityMetadata> {\n")
    out.append("            return std::make_unique<%s>(static_cast<%s &>(r));\n        }));\n" % (meta, rec.name))
    out.append("    return d;\n}\n\n")
    out.append("%s::%s(%s &record) : EntityMetadata(record) {}\n\n" % (meta, meta, rec.name))
    out.append("%s::%s() : Record(descriptor())\n{\n" % (rec.name, rec.name))
    out.append("    static bool registered = false;\n    registerOnFirstUse(descriptor(), registered);\n}\n\n")
    # The descriptor makes every metadata object of the class, and the setter
    # takes only this class: the cast cannot go wrong.
    out.append("%s &%s::_model()\n{\n    return static_cast<%s &>(Record::_model());\n}\n\n" % (meta, rec.name, meta))
    out.append("void %s::set_model(std::unique_ptr<%s> model)\n{\n    replaceModel(std::move(model));\n}\n\n"
               % (rec.name, meta))
    out.append("void %s::_initRemoteClassAlias()\n{\n" % rec.name)
    out.append("    initRemoteClassAliasSingle(descriptor());\n    initRemoteClassAliasAllRelated(descriptor());\n}\n\n")
    out.append("void %s::initRemoteClassAliasSingleChild()\n{\n    initRemoteClassAliasSingle(descriptor());\n}\n" % rec.name)
    for i, f in enumerate(rec.fields):
        if f.kind != "Record":
            continue
        out.append("\n%s %s::%s() const\n{\n    return std::static_pointer_cast<%s>(%s);\n}\n"
                   % (value_type(f), rec.name, f.getter, f.record, f.storage))
        out.append("\nvoid %s::%s(%s)\n{\n    %s\n}\n" % (rec.name, f.setter, setter_param(f), setter_body(f, i)))
    out.append("\n} // namespace valueObjects\n")
    return "".join(out)


def metadata_class(rec):
    return rec.name + "EntityMetadata"


def lower_first(name):
    return name[:1].lower() + name[1:]


def emit_catalog(model, name):
    files = ", ".join(os.path.basename(p) for p in model.schema_files)
    header = [BANNER % files, "#pragma once\n\n", '#include "valueObjects/Record.h"\n\n#include <vector>\n\n',
              "namespace valueObjects {\n\n",
              "// Every record of the schema, in schema order. Reading it registers no alias.\n",
              "const std::vector<DescriptorFn> &%s();\n\n} // namespace valueObjects\n" % lower_first(name)]
    source = [BANNER % files, '#include "valueObjects/%s.h"\n\n' % name]
    for rec in model.records:
        source.append('#include "valueObjects/%s.h"\n' % rec.name)
    source.append("\nnamespace valueObjects {\n\n")
    source.append("const std::vector<DescriptorFn> &%s()\n{\n    static const std::vector<DescriptorFn> all{\n" % lower_first(name))
    for rec in model.records:
        source.append("        &%s::descriptor,\n" % rec.name)
    source.append("    };\n    return all;\n}\n\n} // namespace valueObjects\n")
    return "".join(header), "".join(source)


def outputs(model, out_dir, catalog):
    base = os.path.join(out_dir, "valueObjects")
    files = {}
    for rec in model.records:
        files[os.path.join(base, rec.name + ".h")] = lambda rec=rec: emit_header(rec)
        files[os.path.join(base, rec.name + ".cpp")] = lambda rec=rec: emit_source(model, rec)
    if catalog:
        files[os.path.join(base, catalog + ".h")] = lambda: emit_catalog(model, catalog)[0]
        files[os.path.join(base, catalog + ".cpp")] = lambda: emit_catalog(model, catalog)[1]
    return files


def load(paths):
    """Reads and checks the schema files; the model's errors say what is wrong.
    Also the one reader of the schema for the operation table's generator."""
    model = Model()
    for path in paths:
        try:
            parse_file(model, path)
        except OSError as e:
            model.errors.append("%s: cannot read: %s" % (path, e.strerror))
    if not model.errors:
        check(model)
    return model


def main(argv):
    parser = argparse.ArgumentParser(description="Generate wire record classes from schema files.")
    parser.add_argument("--out", required=True, help="directory that receives valueObjects/*.h and *.cpp")
    parser.add_argument("--catalog", default="", help="name of the generated list of every record (e.g. RecordCatalog)")
    parser.add_argument("--list-outputs", action="store_true", help="print the files it would write, ';'-separated")
    parser.add_argument("schemas", nargs="+")
    args = parser.parse_args(argv)

    model = load(args.schemas)
    if model.errors:
        for e in model.errors:
            print("recordgen: error: " + e, file=sys.stderr)
        print("recordgen: %d error(s); nothing generated" % len(model.errors), file=sys.stderr)
        return 1

    files = outputs(model, args.out, args.catalog)
    if args.list_outputs:
        print(";".join(sorted(files)))
        return 0
    for path, make in sorted(files.items()):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        text = make()
        # Leave an unchanged file alone so nothing recompiles for nothing.
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
