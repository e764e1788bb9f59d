/*
 * Exercises the shared view state through its setters and the propertyChange events they send.
 * Each setter compares first, then stores, then announces, and the tests fix what counts as a
 * change for each kind of value: text by content, numbers by value, lists and maps by identity. A
 * recorder registered as a listener collects the events, so the count after each call tells
 * whether the setter saw a change.
 */
#include <QtTest>

#include "components/RunMode.h"
#include "components/StateName.h"
#include "components/ViewState.h"

using components::ViewState;
using valueObjects::PropertyChangeEvent;

namespace {
// Keeps a copy of each event sent. The listener captures this, so a Recorder must stay where it
// was built and live as long as the view state may announce. The cast relies on propertyChange
// events being PropertyChangeEvent objects.
struct Recorder {
    QList<PropertyChangeEvent> events;
    explicit Recorder(ViewState &vs)
    {
        vs.addEventListener(QStringLiteral("propertyChange"), [this](const valueObjects::Event &e) {
            events << static_cast<const PropertyChangeEvent &>(e);
        });
    }
};
} // namespace

class TestViewState : public QObject {
    Q_OBJECT
private slots:
    void initialValues()
    {
        ViewState vs;
        QCOMPARE(vs.selected(), 0);
        QVERIFY(vs.firstTime());
        // NaN stands for "no rotation set". It needs isnan because NaN is not equal to itself.
        QVERIFY(std::isnan(vs.signatureRotationDegrees()));
        QVERIFY(vs.listData() && vs.listData()->length() == 0);
        QVERIFY(vs.signature() && vs.signature()->dense.isEmpty());
        QVERIFY(vs.config() && vs.config()->isEmpty() && vs.config()->weakKeys());
        QVERIFY(vs.state().isNull());
        QVERIFY(vs.runMode().isNull());
        QVERIFY(vs.deviceName().isNull());
        QVERIFY(!vs.localDB() && !vs.svc());
        QVERIFY(!vs.hasEventListener(QStringLiteral("propertyChange")));
    }

    // Null and empty text are different values here: null to null is silent, null to "" is the
    // first event, "" to "" is silent, and the signed state is the second.
    void textChangesByContentNullApartFromEmpty()
    {
        ViewState vs;
        Recorder r(vs);
        vs.setState(QString());
        QCOMPARE(r.events.size(), 0);
        vs.setState(QStringLiteral(""));
        QCOMPARE(r.events.size(), 1);
        vs.setState(QStringLiteral(""));
        QCOMPARE(r.events.size(), 1);
        vs.setState(components::StateName::DOCUMENT_SIGNED);
        QCOMPARE(r.events.size(), 2);
        const PropertyChangeEvent &e = r.events.last();
        QCOMPARE(e.property, QStringLiteral("state"));
        QCOMPARE(e.type, QStringLiteral("propertyChange"));
        QCOMPARE(e.kind, QStringLiteral("update"));
        QCOMPARE(e.oldValue.toString(), QStringLiteral(""));
        QCOMPARE(e.newValue.toString(), QStringLiteral("document_signed"));
        QCOMPARE(e.source, static_cast<const void *>(&vs));
        QCOMPARE(e.target, static_cast<const void *>(&vs));
    }

    // NaN differs from NaN, so even setting the initial value again sends an event. Of the two
    // calls with 90 only the first does, which makes 2.
    void nanAlwaysChanges()
    {
        ViewState vs;
        Recorder r(vs);
        vs.setSignatureRotationDegrees(std::nan(""));
        QCOMPARE(r.events.size(), 1);
        vs.setSignatureRotationDegrees(90);
        vs.setSignatureRotationDegrees(90);
        QCOMPARE(r.events.size(), 2);
        QCOMPARE(r.events.last().newValue.toDouble(), 90.0);
    }

    void referencesCompareByIdentity()
    {
        ViewState vs;
        Recorder r(vs);
        auto same = vs.listData();
        // Changing the content of the held list is not a change of the property. Setting the same
        // pointer stays silent, while a new list with equal content is announced.
        same->addItem(amf::Value(1));
        vs.setListData(same);
        QCOMPARE(r.events.size(), 0);
        vs.setListData(amf::ArrayCollection::make(QList<amf::Value>{amf::Value(1)}));
        QCOMPARE(r.events.size(), 1);
        QCOMPARE(r.events.last().property, QStringLiteral("listData"));
        vs.setConfig(vs.config());
        QCOMPARE(r.events.size(), 1);
        vs.setConfig(components::HashMap::make());
        QCOMPARE(r.events.size(), 2);
    }

    void storesBeforeAnnouncing()
    {
        ViewState vs;
        // Starts at a value that selected never has here, so a listener that was not called would
        // show.
        int seen = -1;
        vs.addEventListener(QStringLiteral("propertyChange"), [&](const valueObjects::Event &) { seen = vs.selected(); });
        vs.setSelected(4);
        QCOMPARE(seen, 4);
    }

    void withoutListenerStoresSilently()
    {
        ViewState vs;
        vs.setRunMode(components::RunMode::COUNTER);
        vs.setDeviceId(7);
        QCOMPARE(vs.runMode(), QStringLiteral("counter"));
        QCOMPARE(vs.deviceId(), 7);
        QVERIFY(!vs.hasEventListener(QStringLiteral("propertyChange")));
        // The listener joins only after 7 was stored in silence; setting 7 again sends nothing,
        // which shows the earlier value was really kept and compared.
        Recorder r(vs);
        vs.setDeviceId(7);
        QCOMPARE(r.events.size(), 0);
    }

    void constants()
    {
        QCOMPARE(components::RunMode::MOBILE, QStringLiteral("mobile"));
        QCOMPARE(components::StateName::DOCUMENT_SIGNING_ABORTED, QStringLiteral("signing_aborted"));
        QCOMPARE(components::StateName::CONFIGURING, QStringLiteral("configuring"));
    }
};

QTEST_GUILESS_MAIN(TestViewState)
#include "tst_viewstate.moc"
