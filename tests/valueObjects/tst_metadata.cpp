// The metadata object's lookups and their error texts, validity, the change
// list, and alias registration with the related walk.

#include <QtTest>

#include "RecordTestSupport.h"
#include "amf/ClassRegistry.h"
#include "valueObjects/AuditMobileDeviceVO.h"
#include "valueObjects/EntityMetadata.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "valueObjects/RecordGraph.h"
#include "valueObjects/SendLogVO.h"
#include "valueObjects/SynchReturnImageVO.h"
#include "valueObjects/SynchReturnTextVO.h"
#include "valueObjects/Time.h"
#include "valueObjects/Timestamp.h"
#include "valueObjects/ValuePairVO.h"
#include "valueObjects/WorkDetailVO.h"
#include "valueObjects/WorkVO.h"

using amf::Value;
using namespace valueObjects;

// Drives a record's metadata object, reached through _model(), and the alias registry that the
// record classes fill. A slot whose name ends in _data runs before its namesake and supplies the
// rows, so the two must agree on column names and types. ChangeLog listens to the record while the
// metadata is used, which shows whether a call raised events or stayed silent. The alias slots
// work on one shared registry instance, so they clear it before they start and again when they
// finish; otherwise one slot's aliases would decide the next one's result.
class TestMetadata : public QObject {
    Q_OBJECT
private slots:
    void lookups_data()
    {
        // Cells are streamed in the order of these addColumn calls, so a new column has to be
        // added to every row at the same position.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("expected");  // the answer, or the error message
        // Chooses the path lookups() must take: false means expected is compared with the answer,
        // true means it is compared with the text of the thrown error.
        QTest::addColumn<bool>("fails");

        // A default QString is null, not merely empty. It goes to the lookup as it is, and the
        // expected messages spell it as the word null.
        const QString null;  // a null name
        // A list field answers with the collection type alone; the class of its elements comes
        // from getCollectionBase, as the "collection base" row for the same field shows.
        QTest::newRow("type of a list") << "HmheadVO" << "getPropertyType" << "details" << "ArrayCollection" << false;
        QTest::newRow("type of Number") << "HmheadVO" << "getPropertyType" << "signatureTime" << "Number" << false;
        QTest::newRow("type of Boolean") << "HmheadVO" << "getPropertyType" << "assigned" << "Boolean" << false;
        // Record types come back with their valueObjects. prefix, while built-in types such as
        // Number and Boolean have none.
        QTest::newRow("type of a record") << "HmheadVO" << "getPropertyType" << "driverNote"
                                          << "valueObjects.SynchReturnTextVO" << false;
        QTest::newRow("type of unknown") << "HmheadVO" << "getPropertyType" << "speed"
                                         << "speed is not a property of HmheadVO" << true;
        QTest::newRow("type of null name") << "HmheadVO" << "getPropertyType" << null
                                           << "null is not a property of HmheadVO" << true;
        QTest::newRow("collection base") << "HmheadVO" << "getCollectionBase" << "details"
                                         << "valueObjects.HmdetailVO" << false;
        QTest::newRow("collection base of a text") << "HmheadVO" << "getCollectionBase" << "custName"
                                                   << "custName is not a collection property of entity HmheadVO" << true;
        // A record without list fields gives the same message as one whose named field is not a
        // list, so callers need no special case.
        QTest::newRow("collection base, no list fields") << "Time" << "getCollectionBase" << "time"
                                                         << "time is not a collection property of entity Time" << true;
        // This row and the next use the same record, one field refused and one accepted, so the
        // answer has to depend on the field and not on the class.
        QTest::newRow("collection base of emailString") << "OffloadVO" << "getCollectionBase" << "emailString"
                                                        << "emailString is not a collection property of entity OffloadVO"
                                                        << true;
        QTest::newRow("collection base of queueIds") << "OffloadVO" << "getCollectionBase" << "queueIds"
                                                     << "valueObjects.QueueIdVO" << false;
        QTest::newRow("collection base of workDetailVO") << "SendLogVO" << "getCollectionBase" << "workDetailVO"
                                                         << "valueObjects.WorkDetailVO" << false;
        // The wording differs by operation: getValue and isAvailable say "does not exist",
        // setValue says "is not a modifiable property" and getDependants says "is not a data
        // property". The texts are compared whole, so changing a word in one of them breaks its
        // rows.
        QTest::newRow("getValue unknown") << "HmheadVO" << "getValue" << "nothing"
                                          << "nothing does not exist for entity HmheadVO" << true;
        QTest::newRow("getValue null name") << "HmheadVO" << "getValue" << null
                                            << "null does not exist for entity HmheadVO" << true;
        // The name value is unknown on ValuePairVO, whereas label, in a later row, is a real field
        // of type Object.
        QTest::newRow("getValue on a pair") << "ValuePairVO" << "getValue" << "value"
                                            << "value does not exist for entity ValuePairVO" << true;
        QTest::newRow("isAvailable") << "HmheadVO" << "isAvailable" << "custName" << "true" << false;
        QTest::newRow("isAvailable unknown") << "HmheadVO" << "isAvailable" << "x"
                                             << "x does not exist for entity HmheadVO" << true;
        QTest::newRow("setValue unknown") << "HmheadVO" << "setValue" << "nothing"
                                          << "nothing is not a modifiable property of entity HmheadVO" << true;
        // A known property without dependants gives an empty list, which joins to the empty text;
        // an unknown name throws instead, as the next row expects.
        QTest::newRow("getDependants") << "HmheadVO" << "getDependants" << "docType" << "" << false;
        QTest::newRow("getDependants unknown") << "HmheadVO" << "getDependants" << "x"
                                               << "x is not a data property of entity HmheadVO" << true;
        QTest::newRow("dependant constraints unknown") << "QueueIdVO" << "getDependantInvalidConstraints" << "x"
                                                       << "x is not a data property of entity QueueIdVO" << true;
        // The same name is refused on Time and accepted on Timestamp, so the two classes must keep
        // separate property lists.
        QTest::newRow("type on Time of nanos") << "Time" << "getPropertyType" << "nanos"
                                               << "nanos is not a property of Time" << true;
        QTest::newRow("type on Timestamp of nanos") << "Timestamp" << "getPropertyType" << "nanos" << "int" << false;
        QTest::newRow("type of a pair field") << "ValuePairVO" << "getPropertyType" << "label" << "Object" << false;
        QTest::newRow("type of photo") << "SynchReturnImageVO" << "getPropertyType" << "photo" << "ByteArray" << false;
        QTest::newRow("type of speed on a point") << "SyncTrackingVO" << "getPropertyType" << "speed"
                                                  << "speed is not a property of SyncTrackingVO" << true;
        QTest::newRow("type of id on availability") << "AvailabilityVO" << "getPropertyType" << "id"
                                                    << "id is not a property of AvailabilityVO" << true;
    }

    void lookups()
    {
        QFETCH(QString, record);
        QFETCH(QString, operation);
        QFETCH(QString, property);
        QFETCH(QString, expected);
        QFETCH(bool, fails);

        // QVERIFY leaves the slot on failure, so a null record is never dereferenced by the lines
        // that follow.
        auto r = recordtest::makeRecord(record);
        QVERIFY(r);
        // Attached before the operation runs, so that an event raised by a lookup, or by a
        // setValue that ends in an error, is caught too.
        recordtest::ChangeLog log(*r);
        EntityMetadata &m = r->_model();
        QString answer;
        try {
            // Each answer is turned into text so that one column can serve all operations: a bool
            // becomes true or false, a list is joined with commas, and the constraint list is
            // reduced to its size. setValue leaves the answer null, which is enough because its
            // row expects an error.
            if (operation == u"getPropertyType")
                answer = m.getPropertyType(property);
            else if (operation == u"getCollectionBase")
                answer = m.getCollectionBase(property);
            else if (operation == u"getValue")
                answer = m.getValue(property).toString();
            else if (operation == u"isAvailable")
                answer = m.isAvailable(property) ? QStringLiteral("true") : QStringLiteral("false");
            else if (operation == u"setValue")
                m.setValue(property, 1);
            else if (operation == u"getDependants")
                answer = m.getDependants(property).join(u',');
            else if (operation == u"getDependantInvalidConstraints")
                answer = QString::number(m.getDependantInvalidConstraints(property).size());
            else
                QFAIL("unknown operation in the table");
            // Reached only when nothing was thrown, so a row marked as failing has to be reported
            // here before its answer is compared.
            QVERIFY2(!fails, "the lookup should have failed");
            QCOMPARE(answer, expected);
        } catch (const ValueObjectError &e) {
            // The opposite case: a row that should succeed but threw reports the error's own text,
            // which says more than a failed comparison would.
            QVERIFY2(fails, qPrintable(e.message()));
            QCOMPARE(e.message(), expected);
        }
        QVERIFY(log.changes.isEmpty());  // a lookup changes nothing
    }

    void valuesByName()
    {
        auto head = std::make_shared<HmheadVO>();
        head->setCustName(QStringLiteral("Hollin Plant"));
        EntityMetadata &m = head->_model();
        QCOMPARE(m.getValue(QStringLiteral("custName")).stringValue(), QStringLiteral("Hollin Plant"));
        // A list field that was never set reads as null, not as an empty collection.
        QVERIFY(m.getValue(QStringLiteral("details")).isNull());

        // setValue goes through the setter: events and coercion included.
        recordtest::ChangeLog log(*head);
        // Coercion to int drops the fraction: 2.9 is stored as 2, not rounded to 3.
        m.setValue(QStringLiteral("docType"), 2.9);
        QCOMPARE(head->docType(), 2);
        m.setValue(QStringLiteral("documentRef"), 42);
        QCOMPARE(head->documentRef(), QStringLiteral("42"));
        // An undefined value clears a text field to the null string; it does not become the text
        // "undefined".
        m.setValue(QStringLiteral("documentRef"), Value());
        QVERIFY(head->documentRef().isNull());
        // One event for each of the three setValue calls. The custName assignment is not counted,
        // because the log was attached after it.
        QCOMPARE(log.changes.size(), 3);

        // A record field refuses a record of another class.
        try {
            // The setter has to reject the wrong class before it stores or announces anything; the
            // two checks after the try block depend on that order.
            m.setValue(QStringLiteral("driverNote"), std::make_shared<HmdetailVO>());
            QFAIL("a line was stored as a note");
        } catch (const ValueObjectError &e) {
            QVERIFY(e.message().contains(QStringLiteral("valueObjects.SynchReturnTextVO")));
        }
        QVERIFY(!head->driverNote());
        QCOMPARE(log.changes.size(), 3);
    }

    void propertyLists()
    {
        auto head = std::make_shared<HmheadVO>();
        EntityMetadata &m = head->_model();
        // Count, first name and last name together pin the list's length and both its ends.
        // Adding, removing or moving a field of HmheadVO may require new values here.
        QCOMPARE(m.getProperties().size(), 34);
        QCOMPARE(m.getProperties().first(), QStringLiteral("custDepot"));
        QCOMPARE(m.getProperties().last(), QStringLiteral("documentRef"));
        // No field of this record is derived or guarded, so these three lists equal the full one,
        // and the guarded list further down is empty.
        QCOMPARE(m.getDataProperties(), m.getProperties());
        QCOMPARE(m.getNonDerivedProperties(), m.getProperties());
        QCOMPARE(m.getUnguardedProperties(), m.getProperties());
        QCOMPARE(m.getCollectionProperties(), (QStringList{"details", "photos", "notes"}));
        QVERIFY(m.getGuardedProperties().isEmpty());
        QVERIFY(m.getRequiredProperties().isEmpty());
        QVERIFY(m.getAssociationProperties().isEmpty());
        QVERIFY(m.getSourceProperties().isEmpty());
        QVERIFY(m.getDependedOnServices().isEmpty());
        QVERIFY(m.getIdentityMap().isEmpty());
        QVERIFY(!m.getStyle(QStringLiteral("custName")));
        QCOMPARE(m.getPropertyLength(QStringLiteral("custName")), 0);
        // One metadata object per record, kept.
        QCOMPARE(&head->_model(), &m);
        // The cast gives both sides the type Record *, which QCOMPARE needs in order to compare
        // them.
        QCOMPARE(&m.record(), static_cast<Record *>(head.get()));
    }

    void validityIsComputedOnceWithoutEvents()
    {
        auto head = std::make_shared<HmheadVO>();
        recordtest::ChangeLog log(*head);
        EntityMetadata &m = head->_model();
        int metadataEvents = 0;
        // Metadata events and record events come from two different objects, so each gets its own
        // listener; the log above would not show events raised on m.
        m.addEventListener(QStringLiteral("propertyChange"), [&](const Event &) { ++metadataEvents; });
        // Has to come before the first isValid(), since that call does the computing and turns
        // validityComputed() true.
        QVERIFY(!head->validityComputed());
        QVERIFY(m.isValid());
        QVERIFY(head->validityComputed());
        QVERIFY(m.invalidConstraints().isEmpty());
        QVERIFY(m.validationFailureMessages().isEmpty());
        QVERIFY(m.isValid());
        QCOMPARE(metadataEvents, 0);
        QVERIFY(log.changes.isEmpty());
    }

    void changeList()
    {
        // Declared outside the block so that it can still be asked about the record once the
        // strong references inside are gone.
        std::weak_ptr<HmheadVO> weak;
        {
            auto head = std::make_shared<HmheadVO>();
            weak = head;
            // The getter has a side effect: each call appends the record to its own list. This
            // call and the next therefore leave two entries, both pointing to head.
            head->getChangedObjects();
            amf::ArrayPtr list = head->getChangedObjects();
            QCOMPARE(list->length(), 2);
            QCOMPARE(list->dense[0].objectValue(), amf::ObjectPtr(head));
            QCOMPARE(list->dense[1].objectValue(), amf::ObjectPtr(head));
            // This third call appends again, yet it returns the same array object, so list sees
            // the change as well.
            QCOMPARE(head->getChangedObjects(), list);  // the live array, not a copy
            // Clearing empties the array in place, which is why the pointer taken earlier now
            // reports length 0.
            head->clearChangedObjects();
            QCOMPARE(list->length(), 0);
            // Puts the record back into its list after the clearing. Without this there would be
            // no cycle, and the record would already be freed at the end of the block.
            head->getChangedObjects();
        }
        // The change list holds the record itself: a cycle the collector frees.
        QVERIFY(!weak.expired());
        RecordGraph::collectCycles();
        QVERIFY(weak.expired());
    }

    void aliasFirstWins()
    {
        auto &registry = amf::ClassRegistry::instance();
        // Drops aliases that earlier slots registered by creating records; the impostor can claim
        // its alias only while it is free.
        registry.clearForTests();
        const amf::ClassInfo impostor{QStringLiteral("test.Impostor"), [] { return amf::GenericObject::make(); }};
        // Takes the alias before HmheadVO asks for it. The result is true because the registry was
        // just cleared.
        QVERIFY(registry.registerIfAbsent(QStringLiteral("valueObject.HmdetailVO"), impostor));

        HmheadVO::_initRemoteClassAlias();
        // Aliases begin with "valueObject." and class names with "valueObjects."; mixing them up
        // makes a lookup miss.
        QCOMPARE(registry.getClassByAlias(QStringLiteral("valueObject.HmheadVO"))->className,
                 QStringLiteral("valueObjects.HmheadVO"));
        // The line class is reached by the walk but finds its alias taken. The earlier entry
        // stays, and the other related classes are still registered.
        QCOMPARE(registry.getClassByAlias(QStringLiteral("valueObject.HmdetailVO"))->className,
                 QStringLiteral("test.Impostor"));
        QCOMPARE(registry.getClassByAlias(QStringLiteral("valueObject.SynchReturnTextVO"))->className,
                 QStringLiteral("valueObjects.SynchReturnTextVO"));
        QCOMPARE(registry.getClassByAlias(QStringLiteral("valueObject.SynchReturnImageVO"))->className,
                 QStringLiteral("valueObjects.SynchReturnImageVO"));
        // The walk follows only classes related to HmheadVO, so an unrelated record stays
        // unregistered.
        QVERIFY(!registry.contains(QStringLiteral("valueObject.QueueIdVO")));

        // A second call registers nothing and raises nothing.
        HmheadVO::_initRemoteClassAlias();
        QCOMPARE(registry.getClassByAlias(QStringLiteral("valueObject.HmdetailVO"))->className,
                 QStringLiteral("test.Impostor"));

        // A registered alias creates its record.
        auto made = registry.create(QStringLiteral("valueObject.SynchReturnTextVO"));
        // The cast succeeds only if the factory built the real record class; a generic object
        // would give null.
        QVERIFY(std::dynamic_pointer_cast<SynchReturnTextVO>(made));
        // Removes the impostor, which would otherwise be found by later slots using the same
        // registry.
        registry.clearForTests();
    }

    void relatedWalk_data()
    {
        QTest::addColumn<QString>("record");
        // The complete set of catalog aliases expected after the walk, the record's own included,
        // since relatedWalk() also compares the count.
        QTest::addColumn<QStringList>("registered");
        QTest::newRow("OffloadVO") << "OffloadVO" << QStringList{"valueObject.OffloadVO", "valueObject.QueueIdVO"};
        QTest::newRow("SendLogVO") << "SendLogVO"
                                   << QStringList{"valueObject.SendLogVO", "valueObject.WorkVO", "valueObject.WorkDetailVO"};
        QTest::newRow("HmdetailVO alone") << "HmdetailVO" << QStringList{"valueObject.HmdetailVO"};
        // Time and Timestamp are registered under Java class names, without the valueObject prefix
        // of the other rows.
        QTest::newRow("Time alone") << "Time" << QStringList{"java.sql.Time"};
        QTest::newRow("Timestamp alone") << "Timestamp" << QStringList{"java.sql.Timestamp"};
        QTest::newRow("ValuePairVO alone") << "ValuePairVO" << QStringList{"valueObject.ValuePairVO"};
    }

    void relatedWalk()
    {
        QFETCH(QString, record);
        QFETCH(QStringList, registered);
        auto &registry = amf::ClassRegistry::instance();
        registry.clearForTests();
        const RecordDescriptor *d = nullptr;
        for (DescriptorFn fn : recordCatalog()) {
            // The address is kept beyond the loop, so a catalog function has to return a reference
            // to a descriptor that outlives the call.
            if (fn().className == record)
                d = &fn();
        }
        // Stays null when the row names a class that is not in the catalog.
        QVERIFY(d);
        Record::initRemoteClassAliasSingle(*d);
        Record::initRemoteClassAliasAllRelated(*d);
        for (const QString &alias : registered)
            QVERIFY2(registry.contains(alias), qPrintable(alias));
        // Containment alone would miss extra registrations, so the whole catalog is counted too:
        // for SendLogVO exactly three aliases may be present.
        int count = 0;
        for (DescriptorFn fn : recordCatalog())
            count += registry.contains(fn().alias) ? 1 : 0;
        QCOMPARE(count, registered.size());
        registry.clearForTests();
    }

    // The class registers its own alias no later than its first record.
    void ownAliasOnFirstUse()
    {
        auto &registry = amf::ClassRegistry::instance();
        registry.clearForTests();
        // Shows that the alias is absent after clearing, so its presence below can only come from
        // constructing the record.
        QVERIFY(!registry.contains(QStringLiteral("valueObject.AuditMobileDeviceVO")));
        auto entry = std::make_shared<AuditMobileDeviceVO>();
        QVERIFY(registry.contains(QStringLiteral("valueObject.AuditMobileDeviceVO")));
        registry.clearForTests();
    }
};

// Supplies a main() with a core application and no GUI, so the test runs without a display. The
// moc include is needed because the Q_OBJECT class lives in a source file.
QTEST_GUILESS_MAIN(TestMetadata)
#include "tst_metadata.moc"
