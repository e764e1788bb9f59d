// Records through the real AMF3 codec: written as sealed typed objects under
// their aliases, read back into the same records; received objects that
// differ from what this client declares; members that cannot fit.

#include <QtTest>

#include "amf/Amf3.h"
#include "amf/ArrayCollection.h"
#include "amf/ClassRegistry.h"
#include "amf/Messages.h"
#include "valueObjects/GraphNodeVO.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/RecordCatalog.h"
#include "valueObjects/RecordGraph.h"
#include "valueObjects/RecordLookup.h"
#include "valueObjects/SendLogVO.h"
#include "valueObjects/SynchReturnImageVO.h"
#include "valueObjects/SynchReturnTextVO.h"
#include "valueObjects/Time.h"
#include "valueObjects/Timestamp.h"
#include "valueObjects/ValuePairVO.h"
#include "valueObjects/WorkDetailVO.h"
#include "valueObjects/WorkVO.h"

#include <cmath>

using amf::Value;
using namespace valueObjects;

namespace {

// Field by field, into records and lists; false with *why set on the first
// difference.
bool sameGraph(const Value &a, const Value &b, const QString &path, QString *why)
{
    // Every failure goes through here, so the caller gets the path of the deepest difference. Each
    // level of the recursion builds its own path, and a difference in the second line of a job
    // reads like "record.details[1].reg: ...".
    auto fail = [&](const QString &what) {
        *why = path + QStringLiteral(": ") + what;
        return false;
    };
    // Two objects are settled inside this block, by content and not by identity. A pair of unlike
    // kinds, say an object against null, matches none of the three blocks and ends at the same()
    // comparison at the bottom.
    if (a.isObject() && b.isObject()) {
        const auto ra = std::dynamic_pointer_cast<Record>(a.objectValue());
        const auto rb = std::dynamic_pointer_cast<Record>(b.objectValue());
        // One record is enough to enter, so a record that came back as a plain object is reported
        // as a difference and not compared loosely.
        if (ra || rb) {
            // Descriptors are compared by address. The check relies on two records of one class
            // handing out the same descriptor object.
            if (!ra || !rb || &ra->recordDescriptor() != &rb->recordDescriptor())
                return fail(QStringLiteral("not the same record class"));
            const RecordDescriptor &d = ra->recordDescriptor();
            // The walk keeps no list of records already seen. A graph with a cycle would recurse
            // without end, so pass only acyclic records; cyclicGraphs below makes its own checks
            // instead.
            for (int i = 0; i < int(d.fields.size()); ++i) {
                if (!sameGraph(ra->fieldValue(i), rb->fieldValue(i), path + u'.' + d.fields[size_t(i)].name, why))
                    return false;
            }
            return true;
        }
        const auto ca = std::dynamic_pointer_cast<amf::ArrayCollection>(a.objectValue());
        const auto cb = std::dynamic_pointer_cast<amf::ArrayCollection>(b.objectValue());
        // Objects that are neither records nor collections count as a difference, even if both
        // sides hold the same members.
        if (!ca || !cb)
            return fail(QStringLiteral("unexpected object kind"));
        // The collection adds nothing to the path: its source array goes straight to the array
        // block below, which appends the index.
        return sameGraph(Value(ca->source()), Value(cb->source()), path, why);
    }
    if (a.isArray() && b.isArray()) {
        // Lengths are compared first because the loop indexes both arrays by the positions of the
        // first one. Only the dense part is looked at.
        if (a.arrayValue()->length() != b.arrayValue()->length())
            return fail(QStringLiteral("lengths differ"));
        for (int i = 0; i < a.arrayValue()->length(); ++i) {
            if (!sameGraph(a.arrayValue()->dense[i], b.arrayValue()->dense[i], path + QStringLiteral("[%1]").arg(i), why))
                return false;
        }
        return true;
    }
    if (a.isByteArray() && b.isByteArray())
        return a.byteArrayValue()->data == b.byteArrayValue()->data ? true : fail(QStringLiteral("bytes differ"));
    return a.same(b) ? true : fail(a.toString() + QStringLiteral(" vs ") + b.toString());
}

// Encodes and decodes again. A failed decode gives an undefined Value and puts the message in
// *error. Success leaves *error untouched, so callers pass a fresh string and take an empty one to
// mean success.
Value roundTrip(const Value &v, QString *error = nullptr)
{
    const QByteArray bytes = amf::encodeAmf3(v);
    Value out;
    amf::DecodeError err;
    if (!amf::decodeAmf3(bytes, out, &err)) {
        if (error)
            *error = err.message();
        return Value();
    }
    return out;
}

// A record with every field set to a value of its kind: nested records and
// lists of one element filled the same way down to `levels` deep.
std::shared_ptr<Record> filledRecord(const RecordDescriptor &d, int levels)
{
    // The cast is unchecked: it holds only while create() of each descriptor passed in really
    // makes a Record.
    const auto r = std::static_pointer_cast<Record>(d.create());
    for (int i = 0; i < int(d.fields.size()); ++i) {
        const FieldDescriptor &f = d.fields[size_t(i)];
        Value v;
        switch (f.kind) {
        // Values grow with the field index, so two int fields that changed places would show up:
        // field 0 gets 1, field 3 gets 4.
        case FieldKind::Int: v = Value(i + 1); break;
        case FieldKind::Number:
        // A quarter is exact in binary and the result is never whole, so the number has to travel
        // as a double: field 2 gets 2.25.
        case FieldKind::NumberExact: v = Value(i + 0.25); break;
        case FieldKind::Boolean: v = Value(true); break;
        // The accented letter takes two bytes in UTF-8, so a length counted in characters would
        // not match the bytes written.
        case FieldKind::String: v = Value(f.name + QStringLiteral(" \u00e9")); break;
        case FieldKind::ByteArray: v = Value(amf::ByteArray::make(f.name.toUtf8())); break;
        case FieldKind::Date: v = Value(amf::Date{1.7e12 + i}); break;
        case FieldKind::Object: v = Value(f.name); break;
        case FieldKind::Record:
            // At level 0 the value stays undefined and the field is skipped below. That ends the
            // recursion even for a record type that contains itself.
            if (levels > 0)
                v = Value(filledRecord(f.recordType(), levels - 1));
            break;
        case FieldKind::List:
            if (levels > 0) {
                // A list without a record type gets a date as its one element.
                const Value item = f.recordType ? Value(filledRecord(f.recordType(), levels - 1)) : Value(amf::Date{1.6e12});
                v = Value(amf::ArrayCollection::make(QList<Value>{item}));
            }
            break;
        }
        // Undefined means no value was made for the field, which then keeps what create() gave it.
        if (!v.isUndefined())
            r->assignFieldValue(i, v);
    }
    return r;
}

// Shared by records() and sharedReferencesStayShared(). The latter checks particular values set
// here: the two registrations, the empty e-mail and the position of the driver's note.
std::shared_ptr<HmheadVO> signedJob()
{
    auto job = std::make_shared<HmheadVO>();
    job->setCustDepot(3);
    job->setDocType(2);
    job->setQueueId(1001);
    job->setPdf(amf::ByteArray::make("%PDF-1.4 ..."));
    job->setSignatureTime(1700000000123.0);
    job->setLng(QStringLiteral("-6.2603"));
    job->setLat(QStringLiteral("53.3498"));
    job->setDb(2);
    job->setAssigned(true);
    job->setNewContactCaptured(true);
    job->setCustName(QStringLiteral("Hollin Plant Hire"));
    job->setContactEmail(QStringLiteral(""));  // empty, not null
    // These bytes include one above 0x7F and line breaks, so handling them as text anywhere on the
    // way would change them.
    job->setSignature(amf::ByteArray::make(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    // AMF3 integers have 29 bits and end at 268435455. This id is larger, so it travels as a
    // double and has to come back as an int.
    job->setHmheadId(555000111);
    job->setDocumentRef(QStringLiteral("HM/0042"));

    auto lines = amf::ArrayCollection::make();
    for (int i = 0; i < 2; ++i) {
        auto line = std::make_shared<HmdetailVO>();
        line->setId(i + 1);
        // The second line gets a null registration, not an empty one, and has to be null again
        // after reading.
        line->setReg(i ? QString() : QStringLiteral("R-77"));
        line->setPlantType(i ? QStringLiteral("S") : QStringLiteral("C"));
        line->setQty(QStringLiteral("2"));
        line->setSinglesId(-1);
        lines->addItem(line);
    }
    job->setDetails(lines);

    auto photo = std::make_shared<SynchReturnImageVO>();
    // 2000 bytes need a length prefix of more than one byte: AMF3 writes 2000 * 2 + 1 = 4001, and
    // a single byte holds up to 127.
    photo->setPhoto(amf::ByteArray::make(QByteArray(2000, '\xff')));
    photo->setPhotoTime(1700000001000.0);
    photo->setLat(QStringLiteral("53.5"));
    // Photos and notes are set from plain arrays, the lines above from a collection. notes() is
    // still read through getItemAt() later.
    job->setPhotos(amf::Array::make({Value(photo)}));

    auto customer = std::make_shared<SynchReturnTextVO>();
    customer->setNote(QStringLiteral("Gate code 1234"));
    auto driver = std::make_shared<SynchReturnTextVO>();
    driver->setNoteType(1);
    driver->setNote(QStringLiteral("Left by the shed — ünïcode"));
    // The driver's note has to stay at index 1, where sharedReferencesStayShared() looks for it.
    job->setNotes(amf::Array::make({Value(customer), Value(driver)}));
    job->setDriverNote(driver);  // the same note twice: one object, one reference
    return job;
}

} // namespace

// The tests share one piece of state, the global class registry. It is filled once at the start,
// and a test that empties it has to fill it again before it ends.
class TestWireRoundTrip : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test. nestedRecordsOfUnregisteredAliases() calls it
    // again to refill the registry, so it must stay fit for repeated calls.
    void initTestCase()
    {
        amf::registerMessagingAliases();
        HmheadVO::_initRemoteClassAlias();
        OffloadVO::_initRemoteClassAlias();
        SendLogVO::_initRemoteClassAlias();
        Time::_initRemoteClassAlias();
        Timestamp::_initRemoteClassAlias();
        ValuePairVO::_initRemoteClassAlias();
        GraphNodeVO::_initRemoteClassAlias();
    }
    // Qt Test runs this after each test and each data row, also after a failed one, so a cycle
    // left behind by an early return is still collected.
    void cleanup() { RecordGraph::collectCycles(); }

    void records_data()
    {
        QTest::addColumn<Value>("record");

        QTest::newRow("job with lines, photos and notes") << Value(signedJob());

        auto offload = std::make_shared<OffloadVO>();
        auto ids = amf::ArrayCollection::make();
        for (int i = 0; i < 3; ++i) {
            auto id = std::make_shared<QueueIdVO>();
            id->setId(100 + i);
            id->setDb(i);
            ids->addItem(id);
        }
        offload->setQueueIds(ids);
        offload->setEmailString(QStringLiteral("Returns for VAN 7\n3 jobs"));
        QTest::newRow("returns report") << Value(offload);

        auto log = std::make_shared<SendLogVO>();
        auto work = std::make_shared<WorkVO>();
        work->setLat(53.5);
        work->setDeleted(QStringLiteral("1"));
        work->setWhen_downloaded(0);
        work->setName(QStringLiteral("Hollin"));
        auto detail = std::make_shared<WorkDetailVO>();
        detail->setQty(2);
        detail->setWorkId(1);
        log->setWorkVO(amf::Array::make({Value(work)}));
        log->setWorkDetailVO(amf::Array::make({Value(detail)}));
        QTest::newRow("diagnostic upload") << Value(log);

        // Nothing is set here, so the members travel with their initial values and must compare
        // equal afterwards.
        QTest::newRow("empty diagnostic upload") << Value(std::make_shared<SendLogVO>());

        auto stamp = std::make_shared<Timestamp>();
        // Also above the 29-bit limit of AMF3 integers, so the int member is sent as a double.
        stamp->setNanos(999999999);
        stamp->setTime(-1.5);
        stamp->setYear(124);
        QTest::newRow("timestamp") << Value(stamp);

        auto pair = std::make_shared<ValuePairVO>();
        pair->setLabel(QStringLiteral("mobile.tracking"));
        pair->setData(true);
        QTest::newRow("settings pair") << Value(pair);
    }

    void records()
    {
        QFETCH(Value, record);
        QString error;
        const Value back = roundTrip(record, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(back.isObject());
        // A different object proves that the reader built a new record. Otherwise the comparison
        // below could be the record against itself.
        QVERIFY(back.objectValue() != record.objectValue());
        QString why;
        QVERIFY2(sameGraph(record, back, QStringLiteral("record"), &why), qPrintable(why));
    }

    // Every record of the catalog, filled and nested one level, comes back
    // as the same record with the same values.
    void everyRecordFilled_data()
    {
        // The row holds the position in the catalog; the entry there is a function, called again
        // in the test to get the descriptor.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(recordCatalog().size()); ++i)
            QTest::newRow(qPrintable(recordCatalog()[size_t(i)]().className)) << i;
    }

    void everyRecordFilled()
    {
        QFETCH(int, index);
        const RecordDescriptor &d = recordCatalog()[size_t(index)]();
        // With one level, the nested records have their simple fields filled, while their own
        // records and lists keep the initial values.
        const Value record(filledRecord(d, 1));
        QString error;
        const Value back = roundTrip(record, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // className() of a record is the alias on the wire. The descriptor's className is a
        // separate field, used here only to name rows and paths.
        QCOMPARE(back.objectValue()->className(), d.alias);
        QString why;
        QVERIFY2(sameGraph(record, back, d.className, &why), qPrintable(why));
    }

    // Nested records whose aliases nobody registered yet still arrive as
    // their records: the answer's own class was registered, its parts not.
    void nestedRecordsOfUnregisteredAliases()
    {
        const Value order(filledRecord(*catalogRecordForAlias(QStringLiteral("valueObject.CustomerOrderVO")), 2));
        // Encoded while the registry is still full, so only the reading meets the missing aliases.
        const QByteArray bytes = amf::encodeAmf3(order);
        auto &registry = amf::ClassRegistry::instance();
        registry.clearForTests();
        amf::registerMessagingAliases();
        Record::initRemoteClassAliasSingle(*catalogRecordForAlias(QStringLiteral("valueObject.CustomerOrderVO")));
        // Kept in a variable and checked later: a failing QVERIFY returns at once, which here
        // would leave the registry nearly empty for the tests that follow.
        const bool partsUnregistered = !registry.contains(QStringLiteral("valueObject.CustomerVO"))
            && !registry.contains(QStringLiteral("valueObject.CustOrderHireVO"));
        Value back;
        amf::DecodeError err;
        const bool decoded = amf::decodeAmf3(bytes, back, &err);
        // Refills the registry before the first check that can leave the function.
        initTestCase();
        QVERIFY(partsUnregistered);
        QVERIFY2(decoded, qPrintable(err.message()));
        QString why;
        QVERIFY2(sameGraph(order, back, QStringLiteral("order"), &why), qPrintable(why));
        const auto received = back.objectAs<Record>();
        const auto customer = received->member(QStringLiteral("customer")).objectAs<Record>();
        QVERIFY(customer);
        QCOMPARE(customer->className(), QStringLiteral("valueObject.CustomerVO"));
    }

    void sharedReferencesStayShared()
    {
        const Value back = roundTrip(Value(signedJob()));
        auto job = back.objectAs<HmheadVO>();
        QVERIFY(job);
        QCOMPARE(job->details()->getItemAt(0).objectAs<HmdetailVO>()->reg(), QStringLiteral("R-77"));
        // QString treats null and empty as equal in a comparison, so the difference has to be
        // asked for with isNull().
        QVERIFY(job->details()->getItemAt(1).objectAs<HmdetailVO>()->reg().isNull());
        QVERIFY(!job->contactEmail().isNull());
        QVERIFY(job->contactEmail().isEmpty());
        // driverNote and the second note were one object when sent.
        QCOMPARE(job->driverNote(), job->notes()->getItemAt(1).objectAs<SynchReturnTextVO>());
    }

    // What another server version might send: a member this client lacks, an
    // int as a double, a list as a plain array, a member left out.
    void receivedObjectDifferingFromTheRecord()
    {
        // A generic object carries the alias of a record but takes whatever members it is given,
        // so it can send what the record class itself would not write.
        auto line = amf::GenericObject::make(QStringLiteral("valueObject.HmdetailVO"));
        line->setSealed(QStringLiteral("reg"), QStringLiteral("R-1"));
        line->setSealed(QStringLiteral("singlesId"), Value(42.0));
        auto sent = amf::GenericObject::make(QStringLiteral("valueObject.HmheadVO"));
        // The unknown member goes first, so the reader has to step over it and still match the
        // ones after it to the right fields.
        sent->setSealed(QStringLiteral("routeNumber"), QStringLiteral("R7"));
        sent->setSealed(QStringLiteral("queueId"), Value(7.0));
        // The largest 32-bit int, sent as a double: the last whole number that the conversion can
        // accept.
        sent->setSealed(QStringLiteral("hmheadId"), Value(2147483647.0));
        sent->setSealed(QStringLiteral("details"), amf::Array::make({Value(line)}));
        sent->setSealed(QStringLiteral("custName"), QStringLiteral("Hollin"));

        QString error;
        const Value back = roundTrip(Value(sent), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto job = back.objectAs<HmheadVO>();
        QVERIFY(job);
        QCOMPARE(job->queueId(), 7);
        QCOMPARE(job->hmheadId(), 2147483647);
        QCOMPARE(job->custName(), QStringLiteral("Hollin"));
        QVERIFY(job->details());
        QCOMPARE(job->details()->length(), 1);
        auto received = job->details()->getItemAt(0).objectAs<HmdetailVO>();
        QVERIFY(received);
        QCOMPARE(received->reg(), QStringLiteral("R-1"));
        QCOMPARE(received->singlesId(), 42);
        // Members not sent keep their initial values.
        QVERIFY(std::isnan(job->signatureTime()));
        QVERIFY(job->documentRef().isNull());
        QVERIFY(!job->photos());
    }

    void memberThatCannotFitFailsTheDecode_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<Value>("value");
        QTest::newRow("array into int") << "docType" << Value(amf::Array::make());
        // A date is not taken for a number, although AMF3 carries it as a double inside.
        QTest::newRow("date into Number") << "signatureTime" << Value(amf::Date{0});
        QTest::newRow("text into list") << "details" << Value("none");
        QTest::newRow("bytes into String") << "custName" << Value(amf::ByteArray::make("x"));
        // A proper record, but of the wrong class: driverNote holds a SynchReturnTextVO.
        QTest::newRow("line as the note") << "driverNote"
                                          << Value(amf::GenericObject::make(QStringLiteral("valueObject.HmdetailVO")));
    }

    void memberThatCannotFitFailsTheDecode()
    {
        QFETCH(QString, member);
        QFETCH(Value, value);
        auto sent = amf::GenericObject::make(QStringLiteral("valueObject.HmheadVO"));
        // A member that fits goes first, so the decode fails with the record already partly
        // filled.
        sent->setSealed(QStringLiteral("queueId"), 7);
        sent->setSealed(member, value);
        // Nested one level down, so the fault must end the whole decode.
        auto outer = amf::ArrayCollection::make({Value(sent)});
        QString error;
        const Value back = roundTrip(Value(outer), &error);
        // The caller gets nothing at all, not a collection with a half-filled job in it.
        QVERIFY(back.isUndefined());
        // The message has to name both the member and the alias, so its wording is part of what is
        // tested.
        QVERIFY2(error.contains(QStringLiteral("member %1 of valueObject.HmheadVO").arg(member)), qPrintable(error));
    }

    // A cyclic graph is written with a reference back (the writer terminates);
    // this reader refuses the cycle as a fault, and nothing leaks either way.
    void cyclicGraphs()
    {
        auto node = std::make_shared<GraphNodeVO>();
        node->setName(QStringLiteral("loop"));
        // The node owns itself through a shared pointer, so letting go of the local variable does
        // not free it.
        node->setParent(node);
        auto child = std::make_shared<GraphNodeVO>();
        child->setParent(node);
        node->setChildren(amf::Array::make({Value(child)}));
        const QByteArray bytes = amf::encodeAmf3(Value(node));
        QVERIFY(!bytes.isEmpty());
        // Both ways back to the node are short references. A writer that spelled the cycle out
        // would soon pass 200 bytes.
        QVERIFY(bytes.size() < 200);
        Value out;
        amf::DecodeError err;
        const bool decoded = amf::decodeAmf3(bytes, out, &err);
        // Two outcomes pass: the decode is refused, or it yields a node that is its own parent.
        QVERIFY(!decoded || out.objectAs<GraphNodeVO>());
        if (decoded)
            QCOMPARE(out.objectAs<GraphNodeVO>()->parent(), out.objectAs<GraphNodeVO>());
        // A weak pointer does not keep the node alive, so it can tell later whether the node was
        // freed.
        std::weak_ptr<GraphNodeVO> weak = node;
        node.reset();
        child.reset();
        // A decoded graph is dropped too, so that no local owner is left when the cycles are
        // collected.
        out = Value();
        RecordGraph::collectCycles();
        QVERIFY(weak.expired());
    }
};

// The records need no window or screen, so the test runs on a core application.
QTEST_GUILESS_MAIN(TestWireRoundTrip)
#include "tst_wireRoundTrip.moc"
