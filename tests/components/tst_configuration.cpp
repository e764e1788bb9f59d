/*
 * Drives Configuration through its life: defaults at start, a fetch answered or failed by hand,
 * the save to disk, and a second instance reading the file back. Tests work on a Fixture with a
 * temporary directory, a fake server port, a fake keep-awake switch and hand-moved timers. A test
 * calls fetchConfigurationFromServer first and then makes the port answer or fail, since the
 * answer goes to a call already waiting. It then compares the props map, the events, the
 * keep-awake calls or the file's decoded bytes with what that answer should give.
 */
#include "FakeServerPort.h"

#include "components/Configuration.h"
#include "amf/Amf3.h"
#include "amf/ClassRegistry.h"
#include "platform/fakes/FakePlatformServices.h"
#include "platform/fakes/FakeTimerSource.h"
#include "support/StorageFaults.h"
#include "valueObjects/ValuePairVO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using components::Configuration;
using components::HashMap;

namespace {

// Label and data are raw values rather than strings, so a test can also build a pair with a null
// label or a number as its data.
amf::Value pair(const amf::Value &label, const amf::Value &data)
{
    auto p = std::make_shared<valueObjects::ValuePairVO>();
    p->setLabel(label);
    p->setData(data);
    return amf::Value(p);
}

amf::Value pairs(const QList<std::pair<QString, QString>> &kv)
{
    QList<amf::Value> items;
    for (const auto &[k, v] : kv)
        items.append(pair(amf::Value(k), amf::Value(v)));
    return amf::Value(amf::ArrayCollection::make(items));
}

// Values are compared as text here, so a number and its text form look alike; tests that care
// about the type read the map directly.
QMap<QString, QString> contents(const HashMap &map)
{
    QMap<QString, QString> out;
    for (const amf::Value &k : map.getKeys())
        out.insert(k.toString(), map.getValue(k).toString());
    return out;
}

QMap<QString, QString> defaultsMap()
{
    QMap<QString, QString> out;
    for (const auto &[k, v] : Configuration::defaults())
        out.insert(k, v);
    return out;
}

// The settings file as entries, read straight from its bytes.
QMap<QString, QString> fileContents(const QString &path, bool *ok)
{
    *ok = false;
    // ok turns true only at the end, so an unreadable file and a file holding an empty list, which
    // both give an empty map, can be told apart.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    amf::Value v;
    if (!amf::decodeAmf3(f.readAll(), v) || !v.isArray())
        return {};
    QMap<QString, QString> out;
    // Only the dense part is read, and one element that is not a HashMapEntry rejects the whole
    // file.
    for (const amf::Value &e : v.arrayValue()->dense) {
        auto entry = e.objectAs<components::HashMapEntry>();
        if (!entry)
            return {};
        out.insert(entry->key().toString(), entry->value().toString());
    }
    *ok = true;
    return out;
}

} // namespace

class TestConfiguration : public QObject {
    Q_OBJECT

    struct Fixture {
        QTemporaryDir dir;
        std::shared_ptr<FakeServerPort> port = std::make_shared<FakeServerPort>();
        platform::FakeKeepAwake keepAwake;
        platform::FakeTimerSource timers;
        QStringList events;

        // Declare the Fixture before the Configuration it makes: the Configuration is given
        // pointers to keepAwake and timers, and its listeners write to events, so it has to be
        // destroyed first.
        std::unique_ptr<Configuration> make()
        {
            Configuration::Context ctx;
            ctx.directory = dir.path();
            ctx.port = port;
            ctx.keepAwake = &keepAwake;
            ctx.timers = &timers;
            auto c = std::make_unique<Configuration>(ctx);
            c->addEventListener(Configuration::LOADED, [this](const valueObjects::Event &) { events.append("LOADED"); });
            c->addEventListener(Configuration::FETCH_FAILED,
                                [this](const valueObjects::Event &) { events.append("FAILED"); });
            return c;
        }
        QString file() const { return dir.filePath(Configuration::FileName); }
        void writeFile(const QByteArray &bytes)
        {
            QFile f(file());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    };

private slots:
    void firstStartHasExactlyTheDefaults()
    {
        Fixture fx;
        auto c = fx.make();
        QCOMPARE(contents(*c->props()), defaultsMap());
        QCOMPARE(c->props()->size(), 7);
        QVERIFY(fx.keepAwake.calls.isEmpty());
        QVERIFY(!QFile::exists(fx.file()));
        // Loading again without a file announces nothing either.
        c->loadConfigurationFromFileIntoProps();
        QVERIFY(fx.events.isEmpty());
    }

    void fetchReplacesSettingsWithTheServers()
    {
        Fixture fx;
        auto c = fx.make();
        // Kept to check further down that a non-empty answer fills this same map object instead of
        // putting a new one in its place.
        const auto map = c->props();
        bool fileSeenAtEvent = false;
        c->addEventListener(Configuration::LOADED, [&](const valueObjects::Event &) {
            bool ok = false;
            // The call runs before ok is read, as && goes left to right. Reading the file inside
            // the listener shows that the save comes before LOADED is announced.
            fileSeenAtEvent = fileContents(fx.file(), &ok).size() == 3 && ok;
        });
        QVERIFY(c->fetchConfigurationFromServer());
        QCOMPARE(fx.port->operations(), QStringList{"getConfigurationForMobileDevice"});
        QVERIFY(fx.port->answer(pairs({{"mobile.tracking", "true"},
                                       {"mobile.keepalive", "true"},
                                       {"mobile.counter.refreshDelay", "2500"}})));
        const QMap<QString, QString> expected{{"mobile.tracking", "true"},
                                              {"mobile.keepalive", "true"},
                                              {"mobile.counter.refreshDelay", "2500"}};
        QCOMPARE(contents(*c->props()), expected);
        QCOMPARE(c->props().get(), map.get());  // holders of the map see the change
        bool ok = false;
        QCOMPARE(fileContents(fx.file(), &ok), expected);
        QVERIFY(ok);
        QCOMPARE(fx.events, QStringList{"LOADED"});
        QVERIFY(fileSeenAtEvent);
        QCOMPARE(fx.keepAwake.calls, QList<bool>{true});
        // Owner-only, like the databases beside it.
        QCOMPARE(QFile::permissions(fx.file()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());

        // A new instance reads back what was saved.
        Configuration::Context ctx;
        ctx.directory = fx.dir.path();
        Configuration again(ctx);
        QCOMPARE(contents(*again.props()), expected);
    }

    void laterPairWithSameLabelWins()
    {
        Fixture fx;
        auto c = fx.make();
        c->fetchConfigurationFromServer();
        fx.port->answer(pairs({{"mobile.tracking", "false"}, {"mobile.tracking", "true"}}));
        QCOMPARE(c->props()->text("mobile.tracking"), QStringLiteral("true"));
        QCOMPARE(c->props()->size(), 1);
    }

    void keepAliveOnlyForExactTrue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("awake");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("TRUE") << "TRUE" << false;
        QTest::newRow("yes") << "yes" << false;
        QTest::newRow("empty") << "" << false;
    }

    void keepAliveOnlyForExactTrue()
    {
        QFETCH(QString, value);
        QFETCH(bool, awake);
        Fixture fx;
        auto c = fx.make();
        c->fetchConfigurationFromServer();
        fx.port->answer(pairs({{"mobile.keepalive", value}}));
        // A value other than "true" still leads to one call, with false, so an applied answer sets
        // the state instead of leaving the last one.
        QCOMPARE(fx.keepAwake.calls, QList<bool>{awake});
    }

    void failedFetchKeepsTheSettingsInForce()
    {
        Fixture fx;
        auto c = fx.make();
        c->fetchConfigurationFromServer();
        fx.port->answer(pairs({{"mobile.tracking", "true"}}));
        bool ok = false;
        const auto fileBefore = fileContents(fx.file(), &ok);
        // Clearing leaves the list with only what the second fetch announces; the LOADED of the
        // first would otherwise be in it.
        fx.events.clear();

        QVERIFY(c->fetchConfigurationFromServer());
        fx.port->fail();
        QCOMPARE(contents(*c->props()), (QMap<QString, QString>{{"mobile.tracking", "true"}}));
        QCOMPARE(fx.events, QStringList{"FAILED"});
        QCOMPARE(fileContents(fx.file(), &ok), fileBefore);
    }

    void malformedAnswerChangesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("text") << 0;
        QTest::newRow("null") << 1;
        QTest::newRow("list with a stranger") << 2;
        QTest::newRow("pair without a text key") << 3;
    }

    void malformedAnswerChangesNothing()
    {
        QFETCH(int, kind);
        Fixture fx;
        auto c = fx.make();
        c->fetchConfigurationFromServer();
        amf::Value answer;
        switch (kind) {
        case 0: answer = amf::Value(QStringLiteral("mobile.tracking=true")); break;
        case 1: answer = amf::Value::null(); break;
        case 2:
            // A good pair comes first and a bare text second: the answer is refused whole, so the
            // good pair must not reach the map.
            answer = amf::Value(amf::ArrayCollection::make(
                {pair(amf::Value("mobile.tracking"), amf::Value("true")), amf::Value(QStringLiteral("x"))}));
            break;
        default:
            answer = amf::Value(amf::ArrayCollection::make({pair(amf::Value::null(), amf::Value("true"))}));
            break;
        }
        fx.port->answer(answer);
        QCOMPARE(contents(*c->props()), defaultsMap());
        QCOMPARE(fx.events, QStringList{"FAILED"});
        QVERIFY(!QFile::exists(fx.file()));
        QVERIFY(fx.keepAwake.calls.isEmpty());
    }

    // An empty list is a valid answer and not a failure. Unlike a non-empty one it puts a new map
    // in props(), and the old map, which held the defaults, is emptied too, so code still holding
    // it sees no stale settings.
    void emptyAnswerGivesNewEmptyMap()
    {
        Fixture fx;
        auto c = fx.make();
        const auto before = c->props();
        c->fetchConfigurationFromServer();
        fx.port->answer(amf::Value(amf::ArrayCollection::make()));
        QVERIFY(c->props()->isEmpty());
        QVERIFY(c->props().get() != before.get());
        QVERIFY(before->isEmpty());
        bool ok = false;
        // An empty result alone could also mean a missing file; ok shows that an empty list was
        // really written.
        QVERIFY(fileContents(fx.file(), &ok).isEmpty());
        QVERIFY(ok);
        QCOMPARE(fx.events, QStringList{"LOADED"});
        QCOMPARE(fx.keepAwake.calls, QList<bool>{false});
    }

    void deadlineCountsAsFailure()
    {
        Fixture fx;
        auto c = fx.make();
        QVERIFY(c->fetchConfigurationFromServer());
        // One fetch at a time.
        QVERIFY(!c->fetchConfigurationFromServer());
        // Moving the fake clock by the full deadline is enough to end the call; no real time has
        // to pass.
        fx.timers.advance(components::CallSlot::DefaultDeadlineMs);
        QCOMPARE(fx.events, QStringList{"FAILED"});
        // The call was given up, so the late answer finds no taker: answer returns false and the
        // defaults stay.
        QCOMPARE(fx.port->answer(pairs({{"mobile.tracking", "true"}})), false);
        QCOMPARE(contents(*c->props()), defaultsMap());
        QVERIFY(c->fetchConfigurationFromServer());
    }

    void unusableFileFallsBackToDefaults_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("garbage") << QByteArray("mobile.tracking=true\n");
        QTest::newRow("truncated array") << QByteArray::fromHex("0905010a");
        QTest::newRow("a text, not an array") << amf::encodeAmf3(amf::Value(QStringLiteral("hello")));
        // The fields carry the right names and only the class differs, so an object is judged by
        // its type and not by having a key and a value.
        auto foreign = amf::GenericObject::make(QStringLiteral("some.other.Entry"));
        foreign->setSealed(QStringLiteral("key"), amf::Value("mobile.tracking"));
        foreign->setSealed(QStringLiteral("value"), amf::Value("true"));
        QTest::newRow("foreign objects") << amf::encodeAmf3(amf::Value(amf::Array::make({amf::Value(foreign)})));
        // Its dense part is empty, so reading that part alone would take the file for a valid
        // empty list and lose the defaults.
        auto assoc = amf::Array::make();
        assoc->associative.append({QStringLiteral("mobile.tracking"), amf::Value("true")});
        QTest::newRow("associative array") << amf::encodeAmf3(amf::Value(assoc));
        // A complete empty list followed by one more byte: the file has to be used up to its end
        // to count.
        QTest::newRow("trailing bytes")
            << amf::encodeAmf3(amf::Value(amf::Array::make())) + QByteArray("x");
    }

    void unusableFileFallsBackToDefaults()
    {
        QFETCH(QByteArray, bytes);
        Fixture fx;
        fx.writeFile(bytes);
        // Registered before the constructor runs, as the warning comes from there; Qt Test also
        // fails the test when the expected message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Configuration: ignoring the settings file"));
        auto c = fx.make();
        QCOMPARE(contents(*c->props()), defaultsMap());
        QVERIFY(fx.keepAwake.calls.isEmpty());
        // Said, not silent: Home shows why the defaults are in force.
        QVERIFY(!c->loadProblem().isEmpty());
    }

    // A folder where the settings file should be is no settings file either.
    void folderInPlaceIsSaid()
    {
        Fixture fx;
        QVERIFY(QDir().mkpath(fx.file()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Configuration: ignoring the settings file"));
        auto c = fx.make();
        QCOMPARE(contents(*c->props()), defaultsMap());
        QVERIFY(!c->loadProblem().isEmpty());
    }


    void fileRoundTripKeepsKeysAndValues()
    {
        Fixture fx;
        auto c = fx.make();
        c->fetchConfigurationFromServer();
        // The values are a number, a text with a space and an empty text. The empty one has to
        // come back as a string, not as null or undefined, and still count as an entry.
        QList<amf::Value> items{pair(amf::Value("mobile.tracking.refreshintervalseconds"), amf::Value(10)),
                                pair(amf::Value("mobile.application.updateURL"), amf::Value("http://host/a b")),
                                pair(amf::Value("mobile.empty"), amf::Value(""))};
        fx.port->answer(amf::Value(amf::ArrayCollection::make(items)));
        Configuration::Context ctx;
        ctx.directory = fx.dir.path();
        Configuration again(ctx);
        QCOMPARE(again.props()->getValue(amf::Value("mobile.tracking.refreshintervalseconds")).toNumber(), 10.0);
        QCOMPARE(again.props()->text("mobile.application.updateURL"), QStringLiteral("http://host/a b"));
        QVERIFY(again.props()->getValue(amf::Value("mobile.empty")).isString());
        QCOMPARE(again.props()->size(), 3);
    }

    // An answer that names one large value many times (as a decoded
    // reference does) is saved with it once: the file stays about the size
    // of the answer on the wire, and reads back whole.
    void sharedValueSavedOnce_data()
    {
        QTest::addColumn<amf::Value>("value");
        // 10007 characters, all ASCII, so as many bytes in UTF-8: 3 for the opening tag, 10000 in
        // the middle and 4 for the closing tag.
        const QString text = QLatin1String("<s>") + QString(10000, u'x') + QLatin1String("</s>");
        QTest::newRow("xml") << amf::Value(amf::Xml{text, false});
        QTest::newRow("xml document") << amf::Value(amf::Xml{text, true});
        QTest::newRow("text") << amf::Value(text);
        QTest::newRow("bytes") << amf::Value(amf::ByteArray::make(text.toUtf8()));
    }
    void sharedValueSavedOnce()
    {
        QFETCH(amf::Value, value);
        constexpr int Pairs = 2000;
        Fixture fx;
        auto c = fx.make();
        c->fetchConfigurationFromServer();
        QList<amf::Value> items;
        for (int i = 0; i < Pairs; ++i)
            items.append(pair(amf::Value(QStringLiteral("mobile.x%1").arg(i)), value));
        QVERIFY(fx.port->answer(amf::Value(amf::ArrayCollection::make(items))));
        QCOMPARE(fx.events, QStringList{"LOADED"});
        const qint64 size = QFileInfo(fx.file()).size();
        // The limit is 10100 + 2000 * 64 = 138100 bytes, room for one copy of the value and 64
        // bytes for each pair. Writing the value out for each pair would take 2000 * 10007, about
        // 20 million bytes.
        QVERIFY2(size > 0 && size < 10100 + Pairs * 64, qPrintable(QString::number(size)));

        Configuration::Context ctx;
        ctx.directory = fx.dir.path();
        Configuration again(ctx);
        QCOMPARE(again.props()->size(), Pairs);
        // The last entry is read because it depends on a reference back to the first copy being
        // resolved. The type is compared besides the text, as equal text would not tell an XML
        // value from a string.
        const amf::Value back = again.props()->getValue(amf::Value(QStringLiteral("mobile.x%1").arg(Pairs - 1)));
        QCOMPARE(int(back.type()), int(value.type()));
        QCOMPARE(back.toString(), value.toString());
    }

    void unwritableDirectoryStillAppliesTheAnswer()
    {
        Fixture fx;
        // Built by hand, as make() would use the fixture's own directory. The path set below runs
        // through a plain file, so no folder can be created there, whatever the user's rights.
        Configuration::Context ctx;
        // A file where the directory should be: nothing can be saved there.
        const QString blocker = fx.dir.filePath("blocker");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        ctx.directory = blocker + "/data";
        ctx.port = fx.port;
        Configuration c(ctx);
        QStringList events;
        c.addEventListener(Configuration::LOADED, [&](const valueObjects::Event &) { events.append("LOADED"); });
        c.fetchConfigurationFromServer();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings file could not be written"));
        fx.port->answer(pairs({{"mobile.tracking", "true"}}));
        // A failed save does not undo the answer: the map is changed and LOADED announced as
        // usual, and saveError() carries the reason.
        QCOMPARE(c.props()->text("mobile.tracking"), QStringLiteral("true"));
        QCOMPARE(events, QStringList{"LOADED"});
        QVERIFY(c.saveError().startsWith(QStringLiteral("cannot create ")));
    }

    // A save whose bytes cannot reach a full disk leaves the file as it
    // was and says so; once there is room the next save lands.
    void fullDiskKeepsTheSettingsFile()
    {
        Fixture fx;
        auto c = fx.make();
        QVERIFY(c->fetchConfigurationFromServer());
        QVERIFY(fx.port->answer(pairs({{"mobile.tracking", "true"}, {"mobile.keepalive", "true"}})));
        QCOMPARE(c->saveError(), QString());
        QFile before(fx.file());
        QVERIFY(before.open(QIODevice::ReadOnly));
        // Raw bytes this time, not decoded entries, so a rewrite that decodes alike would be
        // noticed too.
        const QByteArray saved = before.readAll();
        before.close();
        QVERIFY(!saved.isEmpty());
        {
            // The disk counts as full only inside this block; leaving it restores the room the
            // last save needs.
            storagefaults::FullDisk full;
            QVERIFY(full.ok());
            QVERIFY(c->fetchConfigurationFromServer());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("settings file could not be written"));
            QVERIFY(fx.port->answer(pairs({{"mobile.tracking", "false"}})));
        }
        QVERIFY(!c->saveError().isEmpty());
        QFile after(fx.file());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), saved);
        // No half-written copy is left beside it.
        QCOMPARE(QDir(fx.dir.path()).entryList(QDir::Files), QStringList{Configuration::FileName});

        QVERIFY(c->fetchConfigurationFromServer());
        QVERIFY(fx.port->answer(pairs({{"mobile.tracking", "false"}})));
        QCOMPARE(c->saveError(), QString());
        bool ok = false;
        QCOMPARE(fileContents(fx.file(), &ok), (QMap<QString, QString>{{"mobile.tracking", "false"}}));
        QVERIFY(ok);
    }
};

// No test needs a GUI, so a core application is enough. The moc file is included because a class
// with Q_OBJECT is defined in a .cpp file, where its generated code needs the definition.
QTEST_GUILESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
