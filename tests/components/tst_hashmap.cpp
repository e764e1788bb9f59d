/*
 * Pins how HashMap treats keys and values, mostly on the three-entry map from settings(), whose
 * null value lets the tests tell an absent key from one stored with null. Keys are matched
 * strictly and values loosely. Resetting blanks the values and keeps the keys, while clearing
 * drops both. Entries can be copied from map to map, and copying stops at the first bad one. Each
 * test builds its own maps, so the order of the tests does not matter.
 */
#include <QtTest>

#include "components/hashmap/HashMap.h"

using amf::Value;
using components::HashMap;
using components::HashMapEntry;

namespace {
std::shared_ptr<HashMap> settings()
{
    auto m = HashMap::make();
    m->put(Value("mobile.tracking"), Value("true"));
    m->put(Value("mobile.interval"), Value("30"));
    m->put(Value("mobile.keepalive"), Value(nullptr));
    return m;
}

// Compares without regard to order, so no test depends on the order in which the map lists its
// keys. The lists are taken by value because each match is erased from b: {a, a} against {a, b}
// fails on the second a.
bool sameItems(QList<Value> a, QList<Value> b)
{
    if (a.size() != b.size())
        return false;
    for (const Value &x : a) {
        auto it = std::find_if(b.begin(), b.end(), [&](const Value &y) { return x.same(y); });
        if (it == b.end())
            return false;
        b.erase(it);
    }
    return true;
}
} // namespace

class TestHashMap : public QObject {
    Q_OBJECT
private slots:
    void missingKeyIsUndefinedNotNull()
    {
        auto m = settings();
        const Value v = m->getValue(Value("mobile.unknown"));
        QVERIFY(v.isUndefined());
        QVERIFY(!v.strictEquals(Value("true")));
        QVERIFY(m->getValue(Value("mobile.keepalive")).isNull());
        QVERIFY(m->containsKey(Value("mobile.keepalive")));
        // A missing key gives a null QString, which Qt keeps apart from an empty one.
        QVERIFY(m->text(QStringLiteral("mobile.unknown")).isNull());
        QCOMPARE(m->text(QStringLiteral("mobile.tracking")), QStringLiteral("true"));
    }

    void putReplacesAndKeysStayOnce()
    {
        auto m = settings();
        m->put(Value("mobile.tracking"), Value("false"));
        QCOMPARE(m->size(), 3);
        QCOMPARE(m->getValue(Value("mobile.tracking")).stringValue(), QStringLiteral("false"));
    }

    // Value(1) and Value(1.0) are one key and the text "1" is another, so three puts leave two
    // entries and the last number wins. Objects match by identity: b is as empty as a, yet is not
    // found.
    void keysCompareStrictly()
    {
        HashMap m;
        m.put(Value(1), Value("number"));
        m.put(Value("1"), Value("text"));
        m.put(Value(1.0), Value("number again"));
        QCOMPARE(m.size(), 2);
        QCOMPARE(m.getValue(Value(1)).stringValue(), QStringLiteral("number again"));
        auto a = amf::GenericObject::make();
        auto b = amf::GenericObject::make();
        m.put(Value(a), Value("a"));
        QVERIFY(m.containsKey(Value(a)));
        QVERIFY(!m.containsKey(Value(b)));
    }

    void resetKeepsKeys()
    {
        auto m = settings();
        const QList<Value> keys = m->getKeys();
        m->reset();
        QCOMPARE(m->size(), 3);
        QVERIFY(!m->isEmpty());
        QVERIFY(sameItems(m->getKeys(), keys));
        for (const Value &k : keys) {
            QVERIFY(m->containsKey(k));
            QVERIFY(m->getValue(k).isUndefined());
        }
    }

    void resetAndClearAllExcept_data()
    {
        QTest::addColumn<Value>("keep");
        QTest::addColumn<int>("sizeAfterClear");
        QTest::newRow("present key") << Value("mobile.tracking") << 1;
        // Keeping a key that is not there adds nothing: every value is reset and the clear leaves
        // the map empty.
        QTest::newRow("absent key") << Value("mobile.absent") << 0;
    }
    void resetAndClearAllExcept()
    {
        QFETCH(Value, keep);
        QFETCH(int, sizeAfterClear);
        auto m = settings();
        m->resetAllExcept(keep);
        QCOMPARE(m->size(), 3);
        for (const Value &k : m->getKeys()) {
            if (k.looseEquals(keep))
                QCOMPARE(m->getValue(k).stringValue(), QStringLiteral("true"));
            else
                QVERIFY(m->getValue(k).isUndefined());
        }
        // A fresh map, since the reset above has already blanked the values of m.
        auto c = settings();
        c->clearAllExcept(keep);
        QCOMPARE(c->size(), sizeAfterClear);
        QCOMPARE(c->isEmpty(), sizeAfterClear == 0);
    }

    void removeMissingKeyChangesNothing()
    {
        auto m = settings();
        m->remove(Value("nope"));
        QCOMPARE(m->size(), 3);
        m->clear();
        QVERIFY(m->isEmpty());
    }

    // The rows follow ECMAScript's == rule: 1 equals "1", null equals undefined, true equals 1,
    // and NaN equals nothing, itself included.
    void valueLookupsUseLooseEquality_data()
    {
        QTest::addColumn<Value>("stored");
        QTest::addColumn<Value>("probe");
        QTest::addColumn<bool>("found");
        QTest::newRow("number finds text") << Value("1") << Value(1) << true;
        QTest::newRow("null finds undefined") << Value() << Value(nullptr) << true;
        QTest::newRow("true finds 1") << Value(1) << Value(true) << true;
        QTest::newRow("text differs") << Value("a") << Value("b") << false;
        QTest::newRow("NaN never found") << Value(std::nan("")) << Value(std::nan("")) << false;
    }
    void valueLookupsUseLooseEquality()
    {
        QFETCH(Value, stored);
        QFETCH(Value, probe);
        QFETCH(bool, found);
        HashMap m;
        m.put(Value("k"), stored);
        QCOMPARE(m.containsValue(probe), found);
        // A value that is not found gives undefined as its key, so a caller can tell it from a
        // real one.
        QCOMPARE(m.getKey(probe).isUndefined(), !found);
        if (found)
            QCOMPARE(m.getKey(probe).stringValue(), QStringLiteral("k"));
        QVERIFY(!HashMap().containsValue(probe));
    }

    // When two keys share a value, either may come back; callers must not count on the first one
    // put.
    void getKeyOfSharedValueIsOneOfTheKeys()
    {
        HashMap m;
        m.put(Value("a"), Value("x"));
        m.put(Value("b"), Value("x"));
        const QString k = m.getKey(Value("x")).stringValue();
        QVERIFY(k == QLatin1String("a") || k == QLatin1String("b"));
    }

    void entriesRoundTrip()
    {
        auto m = settings();
        HashMap copy;
        QVERIFY(copy.putAllEntries(m->getEntries()));
        QCOMPARE(copy.size(), m->size());
        for (const Value &k : m->getKeys())
            QVERIFY(copy.getValue(k).same(m->getValue(k)));
        // An empty array is a success that changes nothing, unlike the null array in the next
        // test, which is a failure.
        QVERIFY(copy.putAllEntries(amf::Array::make()));
        QCOMPARE(copy.size(), m->size());
    }

    void badEntryStopsThereAndReportsFailure()
    {
        // Element 1 bears the entry's class name but is a plain generic object, so it is refused
        // by type. There is no rollback: "a" stays stored, and "c" is not reached.
        auto entries = amf::Array::make({Value(HashMapEntry::make(Value("a"), Value("1"))),
                                         Value(amf::GenericObject::make(QStringLiteral("components.hashmap.HashMapEntry"))),
                                         Value(HashMapEntry::make(Value("c"), Value("3")))});
        HashMap m;
        QString error;
        QVERIFY(!m.putAllEntries(entries, &error));
        QVERIFY(error.contains(QLatin1String("element 1")));
        QVERIFY(m.containsKey(Value("a")));
        QVERIFY(!m.containsKey(Value("c")));
        QVERIFY(!m.putAllEntries(nullptr, &error));
        QVERIFY(!m.putEntry(nullptr));
        QCOMPARE(m.size(), 1);
    }

    void entryWireForm()
    {
        HashMapEntry e;
        QVERIFY(e.key().isUndefined());
        QVERIFY(e.value().isUndefined());
        QCOMPARE(e.className(), QStringLiteral("components.hashmap.HashMapEntry"));
        // The names and their order are part of the serialized form, so a renamed or reordered
        // member fails here.
        QCOMPARE(e.sealedMemberNames(), QStringList({QStringLiteral("key"), QStringLiteral("value")}));
        QVERIFY(!e.isDynamic());
        QVERIFY(!e.isExternalizable());
        // The map itself carries nothing on the wire.
        QVERIFY(settings()->sealedMemberNames().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHashMap)
#include "tst_hashmap.moc"
