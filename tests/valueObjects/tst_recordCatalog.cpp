// Every generated record against the hand-written description in
// tests/data/records_golden*.txt, and the initial value of every field.

#include <QtTest>

#include "RecordTestSupport.h"
#include "valueObjects/EntityMetadata.h"

#include <cmath>

using namespace valueObjects;

namespace {

// Fixes the text form that the golden blocks must match character by character. A List field named
// lines with type ArrayCollection and element type X gives "  field lines ArrayCollection of X"; a
// Number field ends in " tolerance", a NumberExact field in " exact", and other kinds get no
// suffix. A change of wording, spacing or order here needs the same change in the golden files.
QString describe(const RecordDescriptor &d)
{
    QString out;
    out += QStringLiteral("record %1\n").arg(d.className);
    out += QStringLiteral("  alias %1\n").arg(d.alias);
    out += QStringLiteral("  epsilon %1\n").arg(d.hasEpsilon ? QStringLiteral("yes") : QStringLiteral("no"));
    for (const FieldDescriptor &f : d.fields) {
        out += QStringLiteral("  field %1 %2").arg(f.name, f.typeName);
        if (f.kind == FieldKind::List)
            out += QStringLiteral(" of ") + f.elementType;
        if (f.kind == FieldKind::Number)
            out += QStringLiteral(" tolerance");
        if (f.kind == FieldKind::NumberExact)
            out += QStringLiteral(" exact");
        out += u'\n';
    }
    // Joining an empty list leaves a space at the end of the line. trimmed() removes it but takes
    // the two-space indent as well, so prepend() puts the indent back and a record without
    // collections gives "  collections".
    out += (QStringLiteral("  collections ") + d.collectionNames.join(u' ')).trimmed().prepend(QStringLiteral("  "));
    out += u'\n';
    QStringList related;
    // Takes just the class name from each related descriptor and does not follow its own related
    // list, so records that refer to each other cause no endless recursion.
    for (DescriptorFn fn : d.related)
        related << fn().className;
    out += (QStringLiteral("related ") + related.join(u' ')).trimmed().prepend(QStringLiteral("  "));
    out += u'\n';
    return out;
}

// The records of the hand-written descriptions, each as the block of lines
// that describe() gives, keyed by class name in file order.
QList<std::pair<QString, QString>> readGolden()
{
    QList<std::pair<QString, QString>> out;
    const QDir data(qEnvironmentVariable("WF_TEST_DATA"));
    const QStringList files = data.entryList({QStringLiteral("records_golden*.txt")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return {};
    for (const QString &file : files) {
        QFile f(data.filePath(file));
        // One unreadable file voids the whole result, so the callers' check for an empty list
        // reports it instead of a partial set being compared.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n')) {
            if (line.startsWith(u'#') || line.trimmed().isEmpty())
                continue;
            // mid(7) skips the seven characters of "record ", so "record HmheadVO" starts a block
            // with the key "HmheadVO". The line itself still joins the block below, because
            // describe() begins with it too. Text ahead of the first record voids the result.
            if (line.startsWith(QStringLiteral("record ")))
                out.append({line.mid(7).trimmed(), QString()});
            else if (out.isEmpty())
                return {};
            out.last().second += line + u'\n';
        }
    }
    return out;
}

// Looks up by class name, not by alias, and gives null when nothing matches. The pointer is used
// after the loop has ended, so it relies on the descriptor outliving the call that returned it.
const RecordDescriptor *findInCatalog(const QString &className)
{
    for (DescriptorFn fn : recordCatalog()) {
        if (fn().className == className)
            return &fn();
    }
    return nullptr;
}

} // namespace

class TestRecordCatalog : public QObject {
    Q_OBJECT
private slots:
    void matchesTheHandWrittenDescription_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("expected");
        const auto golden = readGolden();
        // Without this check, missing golden files would leave the test with no rows and nothing
        // compared.
        QVERIFY2(!golden.isEmpty(), "tests/data/records_golden*.txt not found (WF_TEST_DATA)");
        for (const auto &[name, block] : golden)
            QTest::newRow(qPrintable(name)) << name << block;
    }

    void matchesTheHandWrittenDescription()
    {
        QFETCH(QString, className);
        QFETCH(QString, expected);
        const RecordDescriptor *d = findInCatalog(className);
        QVERIFY2(d, qPrintable(className + QStringLiteral(" is not in the catalog")));
        const QStringList a = describe(*d).split(u'\n');
        const QStringList e = expected.split(u'\n');
        // Comparing line by line makes a failure show the one line that differs. The loop stops at
        // the shorter list, so the lengths are compared afterwards.
        for (int i = 0; i < std::min(a.size(), e.size()); ++i)
            QCOMPARE(a[i], e[i]);
        QCOMPARE(a.size(), e.size());
    }

    // Nothing generated that the descriptions do not describe, nothing twice.
    void catalogHoldsExactlyTheDescribedRecords()
    {
        QStringList described;
        for (const auto &row : readGolden())
            described << row.first;
        QStringList generated;
        for (DescriptorFn fn : recordCatalog())
            generated << fn().className;
        QVERIFY2(!described.isEmpty(), "tests/data/records_golden*.txt not found (WF_TEST_DATA)");
        // The count alone would accept A, A against A, B. The sorted comparison below catches
        // that, and keeps catalog order out of the result.
        QCOMPARE(generated.size(), described.size());
        described.sort();
        generated.sort();
        QCOMPARE(generated, described);
    }

    // What a record puts on the wire: its alias and its fields in order.
    void wireShape()
    {
        for (DescriptorFn fn : recordCatalog()) {
            const RecordDescriptor &d = fn();
            auto r = std::dynamic_pointer_cast<Record>(d.create());
            QVERIFY(r);
            // className() of a record is its wire alias, while className of a descriptor is the
            // bare class name, which the record gives through its model.
            QCOMPARE(r->className(), d.alias);
            QCOMPARE(r->sealedMemberNames(), d.propertyNames);
            QCOMPARE(r->_model().getEntityName(), d.className);
            QCOMPARE(d.qualifiedName, QStringLiteral("valueObjects.") + d.className);
            QVERIFY(!r->isDynamic());
            QVERIFY(!r->isExternalizable());
            for (const FieldDescriptor &f : d.fields)
                QCOMPARE(r->_model().getPropertyType(f.name), f.typeName);
        }
    }

    // int 0, Number NaN, Boolean false, everything else null.
    void initialValues()
    {
        for (DescriptorFn fn : recordCatalog()) {
            const RecordDescriptor &d = fn();
            auto r = std::dynamic_pointer_cast<Record>(d.create());
            for (int i = 0; i < int(d.fields.size()); ++i) {
                const FieldDescriptor &f = d.fields[size_t(i)];
                // The index serves both the field list and the sealed members, so the two must
                // share one order.
                const amf::Value v = r->sealedMember(i);
                const QString where = d.className + u'.' + f.name;
                if (f.typeName == u"int")
                    QVERIFY2(v.isInteger() && v.intValue() == 0, qPrintable(where));
                else if (f.typeName == u"Number")
                    QVERIFY2(v.isDouble() && std::isnan(v.doubleValue()), qPrintable(where));
                else if (f.typeName == u"Boolean")
                    QVERIFY2(v.isBool() && !v.boolValue(), qPrintable(where));
                else
                    QVERIFY2(v.isNull(), qPrintable(where));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestRecordCatalog)
#include "tst_recordCatalog.moc"
