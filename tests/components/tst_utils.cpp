/*
 * Checks small pure helpers against fixed tables: the number of a document type turned into its
 * name, and a position with a site name turned into a map link. It also covers the map host, which
 * is shared static state and must be put back by the test that changes it, and the starting values
 * of two event types. The data functions feed the test of the same name one row at a time.
 */
#include <QtTest>

#include "components/GoogleMaps.h"
#include "components/Utils.h"
#include "components/customevent/LabelChangeEvent.h"

#include <cmath>

class TestUtils : public QObject {
    Q_OBJECT
private slots:
    void documentTypeName_data()
    {
        QTest::addColumn<quint32>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("1") << 1u << "Delivery";
        QTest::newRow("3") << 3u << "Delivery";
        QTest::newRow("5") << 5u << "Delivery";
        QTest::newRow("2") << 2u << "Collection";
        QTest::newRow("7") << 7u << "Collection";
        QTest::newRow("4") << 4u << "Changeover";
        QTest::newRow("6") << 6u << "N/A";
        QTest::newRow("0") << 0u << "Undefined";
        QTest::newRow("8") << 8u << "Undefined";
        // The cast wraps to 4294967294, so a negative number falls into the same default as other
        // unknown types.
        QTest::newRow("negative arrives large") << quint32(-2) << "Undefined";
    }
    void documentTypeName()
    {
        QFETCH(quint32, type);
        QFETCH(QString, name);
        QCOMPARE(components::Utils::documentTypeName(type), name);
    }

    void mapLink_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << 53.5 << -6.25 << "Depot" << "?q=53.5,-6.25(Depot)&z=17&iwloc=A&ll=53.5,-6.25";
        // A position that is not a number is written as NaN and still gives a valid link.
        QTest::newRow("no position") << std::nan("") << std::nan("") << "Depot" << "?q=NaN,NaN(Depot)&z=17&iwloc=A&ll=NaN,NaN";
        // Percent-encoding keeps the name inside its brackets: & becomes %26, = becomes %3D and )
        // becomes %29, so the name cannot close the bracket or set z itself.
        QTest::newRow("name cannot add query keys") << 1.0 << 2.0 << "A&z=1)#x y"
                                                     << "?q=1,2(A%26z%3D1%29%23x%20y)&z=17&iwloc=A&ll=1,2";
    }
    void mapLink()
    {
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(QString, name);
        QFETCH(QString, query);
        const QString link = components::GoogleMaps(lat, lng).getSiteLocationString(name);
        QCOMPARE(link, components::GoogleMaps::baseUrl() + query);
        QVERIFY(link.startsWith(QLatin1String("http://")));
        QVERIFY(QUrl(link).isValid());
    }

    // A host that carries a path or query is refused and the previous one stays in force.
    void mapHostIsASetting()
    {
        const QString before = components::GoogleMaps::mapHost();
        components::GoogleMaps::setMapHost(QStringLiteral("maps.example.org"));
        QCOMPARE(components::GoogleMaps::baseUrl(), QStringLiteral("http://maps.example.org/maps"));
        components::GoogleMaps::setMapHost(QStringLiteral("evil.org/x?y="));
        QCOMPARE(components::GoogleMaps::mapHost(), QStringLiteral("maps.example.org"));
        // The host is static, so without this the other tests in the process would see the changed
        // one.
        components::GoogleMaps::setMapHost(before);
    }

    void eventsStartEmpty()
    {
        // A new event carries a null text or a false flag until its sender fills it in.
        components::LabelChangeEvent label(components::LabelChangeEvent::TYPE);
        QVERIFY(label.labelText.isNull());
        QCOMPARE(label.type, QStringLiteral("LABELCHANGEVENT"));
        QVERIFY(!label.bubbles && !label.cancelable);
        components::ButtonsEnabledEvent buttons(components::ButtonsEnabledEvent::TYPE);
        QVERIFY(!buttons.enabled);
        QCOMPARE(buttons.type, QStringLiteral("BUTTONSENABLEDEVENT"));
    }
};

QTEST_GUILESS_MAIN(TestUtils)
#include "tst_utils.moc"
