/*
 * Checks which class each wire alias ends up bound to in a class registry, and that a settings
 * entry decodes into its own C++ type once those aliases are registered. The class descriptions at
 * the top pair a name with a factory; the tests offer them to the start-up registration or
 * straight to the registry, then look the alias up again. The alias tests build their own
 * registries and so cannot affect one another, while the decoding test fills the default one,
 * because the decode call takes none.
 */
#include <QtTest>

#include "amf/Amf3.h"
#include "amf/Messages.h"
#include "amf/StartupRegistrations.h"

using amf::ClassInfo;
using amf::Value;

namespace {

// Stand-in for the settings-file entry class that lives above this library.
class Entry : public amf::Object {
public:
    QString className() const override { return QStringLiteral("components.hashmap.HashMapEntry"); }
    // The order here must match the index in sealedMember(): 0 is key, 1 is value. The
    // byte-for-byte comparison after decoding relies on the same order.
    QStringList sealedMemberNames() const override { return {QStringLiteral("key"), QStringLiteral("value")}; }
    Value sealedMember(int i) const override { return i == 0 ? key : value; }
    // Any name other than key lands in value, and the call reports success without touching the
    // error string, so an unknown member is never rejected here.
    bool setMember(const QString &name, const Value &v, QString *) override
    {
        (name == QLatin1String("key") ? key : value) = v;
        return true;
    }
    Value key, value;
};

const ClassInfo kMap{QStringLiteral("HashMap"), [] { return amf::GenericObject::make("components.hashmap.HashMap"); }};
const ClassInfo kEntry{QStringLiteral("HashMapEntry"), [] { return std::make_shared<Entry>(); }};
const ClassInfo kOther{QStringLiteral("Other"), [] { return amf::GenericObject::make("other"); }};

ClassInfo infoNamed(const QString &name)
{
    if (name == QLatin1String("HashMapEntry"))
        return kEntry;
    return kOther;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    // The two write rules: start-up rows replace a different class; records
    // register only when nobody holds the alias.
    void aliasRules_data()
    {
        QTest::addColumn<QString>("before");      // class holding the alias first, "" = none
        QTest::addColumn<QString>("rule");        // "startup" or "record"
        QTest::addColumn<QString>("offered");     // class offered by the rule
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("registered");
        QTest::newRow("startup, alias unknown") << "" << "startup" << "HashMapEntry" << "HashMapEntry" << true;
        QTest::newRow("startup, other class holds it") << "Other" << "startup" << "HashMapEntry" << "HashMapEntry" << true;
        // The result lists only the aliases this run wrote, so an alias whose class already
        // matches is absent from it and counts as not registered.
        QTest::newRow("startup, same class holds it") << "HashMapEntry" << "startup" << "HashMapEntry" << "HashMapEntry" << false;
        QTest::newRow("record, alias unknown") << "" << "record" << "HashMapEntry" << "HashMapEntry" << true;
        QTest::newRow("record, other class holds it") << "Other" << "record" << "HashMapEntry" << "Other" << false;
        QTest::newRow("record, same class holds it") << "HashMapEntry" << "record" << "HashMapEntry" << "HashMapEntry" << false;
    }
    void aliasRules()
    {
        QFETCH(QString, before);
        QFETCH(QString, rule);
        QFETCH(QString, offered);
        QFETCH(QString, after);
        QFETCH(bool, registered);
        const QString alias = QStringLiteral("components.hashmap.HashMapEntry");
        amf::ClassRegistry reg;
        if (!before.isEmpty())
            reg.registerClassAlias(alias, infoNamed(before));
        bool did;
        // The offered class goes into the entry slot, the second argument, which is the one bound
        // to this alias; kMap only fills the other slot.
        if (rule == QLatin1String("startup"))
            did = amf::registerStartupAliases(kMap, infoNamed(offered), reg).contains(alias);
        else
            did = reg.registerIfAbsent(alias, infoNamed(offered));
        QCOMPARE(did, registered);
        QCOMPARE(reg.getClassByAlias(alias)->className, after);
    }

    void lookupFailsForUnknownAlias()
    {
        amf::ClassRegistry reg;
        QString error;
        QVERIFY(!reg.getClassByAlias(QStringLiteral("valueObject.Nope"), &error));
        QVERIFY(error.contains(QLatin1String("valueObject.Nope")));
    }

    void sixteenAliasesInOrder()
    {
        amf::ClassRegistry reg;
        const QStringList done = amf::registerStartupAliases(kMap, kEntry, reg);
        // The comparison is by position as well as by name, so moving a registration breaks it
        // just as adding one does.
        QCOMPARE(done, (QStringList{
            "components.hashmap.HashMap", "components.hashmap.HashMapEntry", "flex.messaging.io.ArrayCollection",
            "flex.messaging.io.ArrayList", "flex.graphics.ImageSnapshot", "flex.messaging.config.ConfigMap",
            "flex.messaging.messages.AcknowledgeMessage", "DSK", "flex.messaging.messages.AsyncMessage", "DSA",
            "flex.messaging.messages.CommandMessage", "DSC", "flex.messaging.messages.ErrorMessage",
            "flex.messaging.messages.MessagePerformanceInfo", "flex.messaging.messages.RemotingMessage",
            "flex.messaging.io.ObjectProxy"}));
        // A second run registers nothing again.
        QVERIFY(amf::registerStartupAliases(kMap, kEntry, reg).isEmpty());
        QVERIFY(std::dynamic_pointer_cast<amf::AcknowledgeMessageExt>(reg.create("DSK")));
        QVERIFY(std::dynamic_pointer_cast<amf::ArrayCollection>(reg.create("flex.messaging.io.ArrayCollection")));
    }

    // The text lengths in the bytes are written as length * 2 + 1: the 31-character class name
    // gives 63, key gives 7 and value gives 11. The second entry names its traits by reference
    // instead of repeating them. The literal before ab is split because a and b are hex digits and
    // would otherwise be read as part of the escape.
    void settingsEntriesReadBackTyped()
    {
        amf::registerStartupAliases(kMap, kEntry);
        // [ {key:"mobile.tracking", value:"true"} as HashMapEntry, and again by traits reference ]
        const QByteArray bytes = QByteArray::fromHex("090501")
            + QByteArray::fromHex("0a23") + char(31 * 2 + 1) + "components.hashmap.HashMapEntry"
            + "\x07key" + "\x0bvalue" + "\x06\x1fmobile.tracking" + "\x06\x09true"
            + QByteArray::fromHex("0a01") + "\x06\x05" "ab" + QByteArray::fromHex("0404");
        Value v;
        amf::DecodeError err;
        QVERIFY2(amf::decodeAmf3(bytes, v, &err), qPrintable(err.message()));
        const auto &items = v.arrayValue()->dense;
        QCOMPARE(items.size(), 2);
        auto first = items[0].objectAs<Entry>();
        QVERIFY(first);
        QCOMPARE(first->key.stringValue(), QStringLiteral("mobile.tracking"));
        QCOMPARE(first->value.stringValue(), QStringLiteral("true"));
        QVERIFY(items[1].objectAs<Entry>());
        // Encoding must give back the same bytes, so the second entry has to refer to the first
        // one's traits again rather than write them out.
        QCOMPARE(amf::encodeAmf3(v), bytes);
    }

    void shellData()
    {
        QCOMPARE(amf::effectTriggers().size(), 13);
        QCOMPARE(amf::effectTriggers().first(), (std::pair<QString, QString>{"addedEffect", "added"}));
        QCOMPARE(amf::effectTriggers().last(), (std::pair<QString, QString>{"showEffect", "show"}));
        QCOMPARE(amf::inheritingStyles().size(), 83);
        QVERIFY(amf::inheritingStyles().contains(QStringLiteral("fontSize")));
        QVERIFY(!amf::inheritingStyles().contains(QStringLiteral("backgroundColor")));
        // removeDuplicates() edits the list in place and returns how many it dropped, so it works
        // on a copy; 0 means every style name is unique.
        QStringList copy = amf::inheritingStyles();
        QCOMPARE(copy.removeDuplicates(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
