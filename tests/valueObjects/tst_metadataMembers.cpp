// The members every record and its metadata class carry besides the field
// accessors: the generated per-property getters, the shared empty lists, the
// available-property iterator, the _model setter, the managing service, the
// derived validity setters, and a list field set to undefined.

#include <QtTest>

#include "RecordTestSupport.h"
#include "valueObjects/Chead.h"
#include "valueObjects/CheadPK.h"
#include "valueObjects/Depot.h"
#include "valueObjects/EntityMetadata.h"
#include "valueObjects/FirstOfMonth.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/HratesVO.h"
#include "valueObjects/Operator.h"
#include "valueObjects/Pricelist.h"
#include "valueObjects/QueueIdVO.h"

#include <QSet>

using amf::Value;
using namespace valueObjects;

namespace {

// What the generated getters of a few properties answer, read through the
// record's typed metadata class.
struct Getters {
    // The lists run in step: entry i of available and of styles belongs to properties[i], so the
    // getters must be passed to probe() in the order of the names.
    QStringList properties;
    QList<bool> available;
    // Addresses rather than copies, because the test asks whether getters return the very same
    // style object, not an equal one.
    QList<const Style *> styles;
    // Not owned; it points into the probed record and is valid only as long as that record keeps
    // its metadata object.
    const EntityMetadata *typedModel = nullptr;
};
using Probe = Getters (*)(Record &);

// Calls the named getters of R's metadata class on a record of class R.
template <class R, class M = std::remove_reference_t<decltype(std::declval<R &>()._model())>>
Getters probe(Record &r, const QStringList &properties, std::initializer_list<bool (M::*)() const> available,
              std::initializer_list<const Style &(M::*)() const> styles)
{
    // The cast is unchecked, so r must really be an R. The caller ensures this by picking the
    // probe under the name the record was made with.
    M &m = static_cast<R &>(r)._model();
    Getters out{properties, {}, {}, &m};
    // The getters are member pointers of the concrete metadata class, so a missing or renamed
    // getter stops the build instead of failing a row.
    for (auto getter : available)
        out.available << (m.*getter)();
    for (auto getter : styles)
        out.styles << &(m.*getter)();
    return out;
}

// Maps a record name to its probe. An unknown name yields a null function pointer that the caller
// would then call, so every record listed in shapes() needs an entry here.
const QHash<QString, Probe> &probes()
{
    using HM = HratesVOEntityMetadata;
    using CM = CheadEntityMetadata;
    using KM = CheadPKEntityMetadata;
    using PM = PricelistEntityMetadata;
    using OM = OperatorEntityMetadata;
    static const QHash<QString, Probe> all{
        {QStringLiteral("HratesVO"),
         [](Record &r) {
             // The getter names follow a pattern: is<Property>Available raises the first letter,
             // as in isHrAvailable, while a leading underscore stays, as in is_packageAvailable.
             return probe<HratesVO>(r, {"hr", "_package", "week"},
                                    {&HM::isHrAvailable, &HM::is_packageAvailable, &HM::isWeekAvailable},
                                    {&HM::hrStyle, &HM::_packageStyle, &HM::weekStyle});
         }},
        {QStringLiteral("Chead"),
         [](Record &r) {
             return probe<Chead>(r, {"deposit", "id", "customerBean"},
                                 {&CM::isDepositAvailable, &CM::isIdAvailable, &CM::isCustomerBeanAvailable},
                                 {&CM::depositStyle, &CM::idStyle, &CM::customerBeanStyle});
         }},
        {QStringLiteral("CheadPK"),
         [](Record &r) {
             return probe<CheadPK>(r, {"location", "contract"}, {&KM::isLocationAvailable, &KM::isContractAvailable},
                                   {&KM::locationStyle, &KM::contractStyle});
         }},
        {QStringLiteral("Pricelist"),
         [](Record &r) {
             return probe<Pricelist>(
                 r, {"pricelists", "parentPricelist", "hireRates"},
                 {&PM::isPricelistsAvailable, &PM::isParentPricelistAvailable, &PM::isHireRatesAvailable},
                 {&PM::pricelistsStyle, &PM::parentPricelistStyle, &PM::hireRatesStyle});
         }},
        {QStringLiteral("Operator"),
         [](Record &r) {
             // Names that already start with a capital are used unchanged in both getters,
             // QRentalsStyle included.
             return probe<Operator>(r, {"QRentals", "QSales"}, {&OM::isQRentalsAvailable, &OM::isQSalesAvailable},
                                    {&OM::QRentalsStyle, &OM::QSalesStyle});
         }},
    };
    return all;
}

// Records of different shapes, for the tables below.
void shapes()
{
    // Three _data slots share these rows, so a record added here runs through all three tests and
    // also needs a probe in probes().
    QTest::addColumn<QString>("record");
    QTest::newRow("leading underscore (HratesVO)") << "HratesVO";
    QTest::newRow("composite key holder (Chead)") << "Chead";
    QTest::newRow("composite key (CheadPK)") << "CheadPK";
    QTest::newRow("self-referencing (Pricelist)") << "Pricelist";
    QTest::newRow("capital field names (Operator)") << "Operator";
}

} // namespace

// Checks what the metadata classes offer beyond plain lookups, largely by comparing addresses: two
// records of one class are made, and an equal address shows that a list or style belongs to the
// class and not to the object. The slots fed by shapes() repeat this for records of different
// form. The remaining ones watch events and lifetimes, using listeners on the record or its
// metadata object and weak pointers that must expire at a given moment.
class TestMetadataMembers : public QObject {
    Q_OBJECT
private slots:
    void perPropertyGetters_data() { shapes(); }

    // Every is<Property>Available answers true, every <property>Style the
    // class's one null style, for any record of the class.
    void perPropertyGetters()
    {
        QFETCH(QString, record);
        auto a = recordtest::makeRecord(record);
        auto b = recordtest::makeRecord(record);
        QVERIFY(a && b);
        const Getters ga = probes().value(record)(*a);
        const Getters gb = probes().value(record)(*b);
        const RecordDescriptor &d = a->recordDescriptor();
        // The typed _model() and the one called through the base class must give the same object,
        // otherwise changes made through one would not show in the other.
        QCOMPARE(ga.typedModel, static_cast<const EntityMetadata *>(&a->_model()));
        for (qsizetype i = 0; i < ga.properties.size(); ++i) {
            const QString &p = ga.properties[i];
            // Guards the hand-written names in probes(): a misspelt one has no index in the
            // descriptor.
            QVERIFY2(d.indexOf(p) >= 0, qPrintable(p));
            QVERIFY(ga.available[i]);
            // Compares addresses, so a getter returning another style with the same contents would
            // fail.
            QCOMPARE(ga.styles[i], &d.nullStyle);
            QCOMPARE(gb.styles[i], ga.styles[i]);
            // The lookup by name answers with a null pointer, whereas the typed getter returns a
            // reference and so needs the null style object to refer to.
            QVERIFY(!a->_model().getStyle(p));
        }
    }

    void nullStyleIsTheClasssOwn()
    {
        auto rates = std::make_shared<HratesVO>();
        auto head = std::make_shared<Chead>();
        // The style is shared within a class but not across classes: two record types must have
        // null styles at different addresses.
        QVERIFY(&rates->_model()._packageStyle() != &head->_model().idStyle());
    }

    void sharedEmptyLists_data() { shapes(); }

    // One empty list object per class answers the source properties, the
    // failure messages and the dependant constraints of any name; each
    // property has its own empty list of dependants.
    void sharedEmptyLists()
    {
        QFETCH(QString, record);
        auto a = recordtest::makeRecord(record);
        auto b = recordtest::makeRecord(record);
        EntityMetadata &ma = a->_model();
        EntityMetadata &mb = b->_model();
        const QStringList *shared = &ma.getSourceProperties();
        QVERIFY(shared->isEmpty());
        QCOMPARE(&mb.getSourceProperties(), shared);
        // Any name is accepted here, even one that is no property, and so is the null name on the
        // next line.
        QCOMPARE(&ma.getPropertyValidationFailureMessages(QStringLiteral("anything")), shared);
        QCOMPARE(&ma.getPropertyValidationFailureMessages(QString()), shared);

        // Collects the address of every dependants list, so that two properties sharing one list
        // are noticed.
        QSet<const QStringList *> dependantLists;
        for (const QString &p : ma.getProperties()) {
            QCOMPARE(&ma.getDependantInvalidConstraints(p), shared);
            const QStringList *dependants = &ma.getDependants(p);
            QVERIFY(dependants->isEmpty());
            // Being empty is not enough: the list must also be a different object from the shared
            // one.
            QVERIFY(dependants != shared);
            QCOMPARE(&mb.getDependants(p), dependants);  // class state, not the object's
            QVERIFY2(!dependantLists.contains(dependants), qPrintable(p));
            dependantLists.insert(dependants);
        }
        QCOMPARE(dependantLists.size(), ma.getProperties().size());
        QVERIFY(ma.getIdentityMap().isEmpty());  // no record has a key, composite ones included
    }

    void availablePropertyIterator_data() { shapes(); }

    // Every property, in declaration order; the names outlive the record.
    void availablePropertyIterator()
    {
        QFETCH(QString, record);
        auto r = recordtest::makeRecord(record);
        // A copy and not a reference, because the record is released before the names are
        // compared.
        const QStringList expected = r->_model().getProperties();
        std::unique_ptr<IPropertyIterator> first = r->_model().getAvailableProperties();
        std::unique_ptr<IPropertyIterator> second = r->_model().getAvailableProperties();
        QVERIFY(first.get() != second.get());
        QVERIFY(second->hasNext());
        // The second iterator moves first; if the two shared a position, the walk with first would
        // later miss the first name.
        QCOMPARE(second->next(), expected.first());  // each iterator walks on its own
        // Releases the record while first is still in use, so the iterator must hold the names
        // itself and not reach back into the record.
        r.reset();
        QStringList seen;
        while (first->hasNext())
            seen << first->next();
        QCOMPARE(seen, expected);
        // Past the end, next() answers with a null string and does not throw.
        QVERIFY(first->next().isNull());
    }

    // The setter of _model stores a metadata object made for the record and
    // announces it; one made for another record, or none, is refused.
    void modelSetter()
    {
        auto head = std::make_shared<HmheadVO>();
        auto other = std::make_shared<HmheadVO>();
        // After set_model() this address serves only for comparison with the event's old value; it
        // must not be dereferenced, as the record has replaced that object.
        HmheadVOEntityMetadata *before = &head->_model();
        QList<std::pair<EntityMetadata *, EntityMetadata *>> events;
        head->addEventListener(QStringLiteral("propertyChange"), [&](const Event &e) {
            const auto &pc = static_cast<const PropertyChangeEvent &>(e);
            QCOMPARE(pc.property, QStringLiteral("_model"));
            // The event carries base-class pointers, so they are read as EntityMetadata * and the
            // typed pointers are cast before comparing.
            events.append(std::make_pair(pc.oldValue.value<EntityMetadata *>(), pc.newValue.value<EntityMetadata *>()));
        });

        auto replacement = std::make_unique<HmheadVOEntityMetadata>(*head);
        // Taken before the move, which leaves replacement empty.
        HmheadVOEntityMetadata *after = replacement.get();
        head->set_model(std::move(replacement));
        QCOMPARE(&head->_model(), after);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].first, static_cast<EntityMetadata *>(before));
        QCOMPARE(events[0].second, static_cast<EntityMetadata *>(after));
        // The new metadata object must read from the same record: docType is 0 on a record that
        // was never filled.
        QCOMPARE(head->_model().getValue(QStringLiteral("docType")).intValue(), 0);

        // True only if set_model() threw and the message names the class. Silent acceptance and an
        // error with another text both count as not refused.
        const auto refused = [&](std::unique_ptr<HmheadVOEntityMetadata> model) {
            try {
                head->set_model(std::move(model));
            } catch (const ValueObjectError &e) {
                return e.message().contains(QStringLiteral("HmheadVO"));
            }
            return false;
        };
        QVERIFY(refused(std::make_unique<HmheadVOEntityMetadata>(*other)));
        QVERIFY(refused(nullptr));
        // Both refusals must leave the replacement in place and raise no event, so the count stays
        // at the one from the successful call.
        QCOMPARE(&head->_model(), after);
        QCOMPARE(events.size(), 1);
    }

    // Kept, never announced, released with the record.
    void managingService()
    {
        // Needs no behaviour, since just its lifetime is observed.
        struct Service : IFiberManagingService {};
        auto service = std::make_shared<Service>();
        std::weak_ptr<Service> weak = service;
        {
            auto head = std::make_shared<HmheadVO>();
            recordtest::ChangeLog log(*head);
            // Moves the one strong reference into the record. Had a copy been passed, the local
            // pointer would keep the service alive and the final check would fail.
            head->setManagingService(std::move(service));
            QVERIFY(!weak.expired());
            QVERIFY(log.changes.isEmpty());
        }
        QVERIFY(weak.expired());
    }

    // The derived validity setters announce a change through the metadata
    // object, and only a change; an empty list never replaces an empty one.
    void derivedValiditySetters()
    {
        auto id = std::make_shared<QueueIdVO>();
        EntityMetadata &m = id->_model();
        QStringList names;
        m.addEventListener(QStringLiteral("propertyChange"), [&](const Event &e) {
            names << static_cast<const PropertyChangeEvent &>(e).property;
        });
        // A separate log on the record shows that validity changes are announced by the metadata
        // object alone.
        recordtest::ChangeLog recordEvents(*id);

        QVERIFY(id->calculateIsValid());
        QVERIFY(id->validityComputed());
        QVERIFY(m.invalidConstraints().isEmpty());
        QVERIFY(names.isEmpty());

        id->setIsValid_der(false);  // calculateIsValid answers without storing: still false
        QVERIFY(names.isEmpty());
        // The first call changes false to true and is announced; the second finds true already
        // stored and stays silent.
        id->setIsValid_der(true);
        id->setIsValid_der(true);
        QCOMPARE(names, QStringList{"isValid"});
        QVERIFY(m.isValid());

        id->setInvalidConstraints_der({});
        id->setValidationFailureMessages_der({});
        QCOMPARE(names.size(), 1);
        id->setInvalidConstraints_der({QStringLiteral("required")});
        QCOMPARE(m.invalidConstraints(), QStringList{"required"});
        // Equal contents in a new list count as no change, so nothing is announced.
        id->setInvalidConstraints_der({QStringLiteral("required")});
        id->setValidationFailureMessages_der({QStringLiteral("a value is required")});
        id->setInvalidConstraints_der({});
        // Traces the announced steps: isValid to true, constraints from empty to "required",
        // messages filled, constraints back to empty. The repeated and empty-over-empty calls
        // leave no entry.
        QCOMPARE(names, (QStringList{"isValid", "invalidConstraints", "validationFailureMessages", "invalidConstraints"}));
        QVERIFY(m.invalidConstraints().isEmpty());
        QVERIFY(recordEvents.changes.isEmpty());
    }

    void listSetToUndefined_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("field");
        QTest::newRow("Operator.QRentals") << "Operator" << "QRentals";
        QTest::newRow("Depot.singles") << "Depot" << "singles";
        QTest::newRow("FirstOfMonth.custs") << "FirstOfMonth" << "custs";
        QTest::newRow("HmheadVO.details") << "HmheadVO" << "details";
    }

    // Undefined stores null and is announced even over null (both values
    // null); null over null is no change.
    void listSetToUndefined()
    {
        QFETCH(QString, record);
        QFETCH(QString, field);
        auto r = recordtest::makeRecord(record);
        recordtest::ChangeLog log(*r);
        EntityMetadata &m = r->_model();

        // Value::null() and Value() are different inputs here: the first is null, the second
        // undefined, and only the second is announced over a null field.
        m.setValue(field, Value::null());
        QVERIFY(log.changes.isEmpty());

        m.setValue(field, Value());
        QCOMPARE(log.changes.size(), 1);
        QCOMPARE(log.changes[0].property, field);
        QVERIFY(log.changes[0].oldValue.isNull());
        QVERIFY(log.changes[0].newValue.isNull());
        QVERIFY(m.getValue(field).isNull());

        const auto list = amf::ArrayCollection::make();
        // The second change, from null to the list; undefined on the next line makes the third.
        m.setValue(field, Value(list));
        m.setValue(field, Value());
        QCOMPARE(log.changes.size(), 3);
        // The old value must be the very collection that was stored, compared by pointer, so the
        // event may not carry a copy.
        QCOMPARE(log.changes[2].oldValue.objectValue(), amf::ObjectPtr(list));
        QVERIFY(log.changes[2].newValue.isNull());
        QVERIFY(m.getValue(field).isNull());
    }
};

// Defines its own main(), so this test has to be built as a program separate from the one above.
QTEST_GUILESS_MAIN(TestMetadataMembers)
#include "tst_metadataMembers.moc"
