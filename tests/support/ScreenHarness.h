#pragma once
// The screen-flow harness: the whole app (start-up, session, navigator, real
// screens) offscreen on a temporary data directory with fake timers,
// positions, camera and URLs. Its server is either the in-process stand-in
// back office on loopback with its demo data (useOffice) or a server port the
// test answers by hand (useFakeServer). Helpers find a screen's controls by
// object name, click and type, move the fake timers, wait for the navigator
// and save screenshots of the active screen as test artifacts.

#include "RemotingTestSupport.h"
#include "components/FakeServerPort.h"

#include "app/Wrenfold.h"
#include "app/Wrenfold_mx_managers_SystemManager.h"
#include "components/Configuration.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/Session.h"
#include "components/ViewState.h"
#include "messagebox/MessageBox.h"
#include "platform/PopUpManager.h"
#include "platform/View.h"
#include "platform/ViewNavigator.h"
#include "platform/fakes/FakePlatform.h"
#include "valueObjects/AndroidDeviceVO.h"
#include "valueObjects/HmheadVO.h"
#include "valueObjects/ValuePairVO.h"
#include "views/Screens.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <memory>

class ScreenHarness {
public:
    platform::FakePlatform platform;
    std::unique_ptr<OfficeFixture> office;
    std::shared_ptr<FakeServerPort> fakeServer;
    // In place of fakeServer: the port of the session's calls, and the ports
    // of servers tried before they are stored (see Offices.h).
    std::shared_ptr<components::ServerPort> serverPort;
    std::function<std::shared_ptr<components::ServerPort>(const QUrl &)> serverPortsAt;
    std::unique_ptr<app::Wrenfold_mx_managers_SystemManager> systemManager;
    std::unique_ptr<components::Session> session;
    std::unique_ptr<app::Wrenfold> application;

    ScreenHarness()
    {
        systemManager = std::make_unique<app::Wrenfold_mx_managers_SystemManager>(platform);
        systemManager->runMixins();
    }
    ~ScreenHarness()
    {
        application.reset();
        session.reset();
        systemManager.reset();
        office.reset();
    }

    // The record the server answers for a mobile device it knows.
    static std::shared_ptr<valueObjects::AndroidDeviceVO> mobileDevice(const QString &name = QStringLiteral("VAN-01"))
    {
        auto d = std::make_shared<valueObjects::AndroidDeviceVO>();
        d->setId(1);
        d->setDeviceName(name);
        d->setMobile(1);
        d->setIsHireSystem(true);
        d->setDepot(1);
        return d;
    }

    QString dataDirectory() { return platform.storage().applicationStorageDirectory(); }

    // The stand-in back office with fresh demo data.
    bool useOffice()
    {
        office = std::make_unique<OfficeFixture>();
        return office->ok();
    }
    quint16 officePort() const { return office->server->serverPorts().value(0); }
    backoffice::Control &control() { return office->control(); }

    // Calls answered by the test; takes effect when the session is made.
    FakeServerPort &useFakeServer()
    {
        fakeServer = std::make_shared<FakeServerPort>();
        return *fakeServer;
    }

    // Stores the device settings as the settings screen does once a device
    // is verified: the office's address and port, or the given ones.
    bool storeDevice(const QString &name, qint32 mobile = 1, qint32 id = 1, qint32 depot = 1,
                     const QString &address = QStringLiteral("127.0.0.1"), QString port = {})
    {
        if (port.isNull())
            port = office ? QString::number(officePort()) : QStringLiteral("8400");
        QDir().mkpath(dataDirectory());
        components::LocalConfigDB config(dataDirectory());
        config.setAppserverAddress(address);
        config.setAppserverPort(port);
        config.setDeviceName(name);
        config.setDeviceId(id);
        config.setDeviceDepot(depot);
        config.setDeviceMobile(mobile);
        return config.saveConfig();
    }

    // Stores jobs in the job database as a download would: `todo` to do,
    // `parked` signed and not yet sent, `toReturn` to return; their queue
    // ids count up from `firstQueueId`.
    bool storeJobs(int todo, int parked, int toReturn, int firstQueueId = 1)
    {
        QDir().mkpath(dataDirectory());
        components::LocalDB db(dataDirectory());
        const int total = todo + parked + toReturn;
        for (int q = firstQueueId; q < firstQueueId + total; ++q) {
            auto j = std::make_shared<valueObjects::HmheadVO>();
            j->setQueueId(q);
            j->setHmheadId(1000 + q);
            j->setDb(1);
            j->setDocType(1);
            j->setDocumentRef(QStringLiteral("D%1").arg(q));
            j->setDetails(amf::Value(amf::ArrayCollection::make()));
            if (!db.storeDocument(j))
                return false;
        }
        QList<qint32> ids;
        const auto list = db.toDoList();
        for (const amf::Value &v : list->source()->dense)
            if (auto item = v.objectAs<components::JobListItem>();
                item && item->workdoc && item->workdoc->queueId() >= firstQueueId)
                ids.append(item->workid);
        std::sort(ids.begin(), ids.end());
        if (ids.size() != total)
            return false;
        for (int i = 0; i < parked; ++i)
            db.parkDocument(ids[todo + i]);
        for (int i = 0; i < toReturn; ++i)
            db.setToReturn(ids[todo + parked + i]);
        return true;
    }

    // What the settings file holds for a key now.
    QString fileSetting(const QString &key)
    {
        components::Configuration::Context ctx;
        ctx.directory = dataDirectory();
        ctx.timers = &platform.timers();
        components::Configuration file(ctx);
        return file.props()->text(key);
    }
    // Writes the settings file through the settings component, as a fetch
    // from the server would.
    bool storeSettings(const QList<std::pair<QString, QString>> &pairs)
    {
        auto port = std::make_shared<FakeServerPort>();
        components::Configuration::Context ctx;
        ctx.directory = dataDirectory();
        ctx.port = port;
        ctx.keepAwake = &platform.keepAwake();
        ctx.timers = &platform.timers();
        components::Configuration configuration(ctx);
        bool loaded = false;
        configuration.addEventListener(components::Configuration::LOADED,
                                       [&](const valueObjects::Event &) { loaded = true; });
        if (!configuration.fetchConfigurationFromServer())
            return false;
        port->answer(settingsList(pairs));
        return loaded;
    }

    // The server's answer to getConfigurationForMobileDevice with these pairs.
    static amf::Value settingsList(const QList<std::pair<QString, QString>> &pairs)
    {
        auto list = amf::ArrayCollection::make();
        for (const auto &[key, value] : pairs) {
            auto pair = std::make_shared<valueObjects::ValuePairVO>();
            pair->setLabel(amf::Value(key));
            pair->setData(amf::Value(value));
            list->addItem(amf::Value(pair));
        }
        return amf::Value(list);
    }

    // Starts the app: the session on the platform and the chosen server,
    // then the application window with its first view.
    void start()
    {
        session = std::make_unique<components::Session>(platform);
        if (fakeServer)
            session->setServerPort(fakeServer);
        else if (serverPort)
            session->setServerPort(serverPort);
        if (serverPortsAt)
            session->setServerPortsAt(serverPortsAt);
        application = systemManager->create({}, session.get());
        application->resize(480, 800);
        application->show();
    }

    components::ViewState &vs() { return *session->viewState(); }
    platform::ViewNavigator *navigator() { return application->navigator(); }
    platform::View *active() { return navigator()->activeView(); }
    QString activeName()
    {
        platform::View *v = active();
        return v ? v->objectName() : QString();
    }

    // Runs the event loop until `done` holds; false after the time-out.
    template <typename F>
    bool waitFor(F done, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return done(); }, timeoutMs);
    }
    // The navigator has settled with that screen on top.
    bool waitForView(const QString &objectName, int timeoutMs = 15000)
    {
        return waitFor([&] { return !navigator()->hasPendingChanges() && activeName() == objectName; }, timeoutMs);
    }

    // The app on a stored mobile VAN-01 and a hand-answered server, at its
    // home screen with the device check answered by `device`.
    bool startAtHome(const amf::Value &device = amf::Value(mobileDevice()))
    {
        useFakeServer();
        if (!storeDevice(QStringLiteral("VAN-01")))
            return false;
        start();
        if (!waitFor([&] { return fakeServer->waitingFor(QStringLiteral("verifyDeviceName")) >= 0; })
            || !fakeServer->answerTo(QStringLiteral("verifyDeviceName"), device))
            return false;
        return waitForView(QStringLiteral("WrenfoldHome"));
    }
    // Lets queued navigation and answers already received run.
    void settle(int ms = 50) { QTest::qWait(ms); }

    // Pushes a screen with the shared view state as its data; the screen
    // once the navigator has settled on it, else null.
    template <typename Screen>
    Screen *push(platform::ViewFactory factory, const QString &objectName)
    {
        navigator()->pushView(std::move(factory), views::viewStateData(session->viewState()));
        if (!waitForView(objectName))
            return nullptr;
        return qobject_cast<Screen *>(active());
    }
    // Taps a row of a list as a finger would.
    static void tapRow(QListView *list, int row)
    {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }

    // A control of the active screen or of its header.
    template <typename T = QWidget>
    T *find(const QString &objectName)
    {
        if (platform::View *v = active()) {
            if (auto *w = v->findChild<T *>(objectName))
                return w;
            if (v->titleContent()) {
                if (v->titleContent()->objectName() == objectName)
                    if (auto *w = qobject_cast<T *>(v->titleContent()))
                        return w;
                if (auto *w = v->titleContent()->findChild<T *>(objectName))
                    return w;
            }
        }
        return application->findChild<T *>(objectName);
    }
    // The text a label or a text field of the active screen shows.
    QString text(const QString &objectName)
    {
        if (auto *l = find<QLabel>(objectName))
            return l->text();
        if (auto *e = find<QLineEdit>(objectName))
            return e->text();
        return QStringLiteral("<no %1>").arg(objectName);
    }
    bool enabled(const QString &objectName)
    {
        QWidget *w = find(objectName);
        return w && w->isEnabled();
    }
    bool click(const QString &objectName)
    {
        auto *b = find<QAbstractButton>(objectName);
        if (!b || !b->isVisible() || !b->isEnabled())
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }
    bool type(const QString &objectName, const QString &text)
    {
        auto *e = find<QLineEdit>(objectName);
        if (!e)
            return false;
        e->clear();
        QTest::keyClicks(e, text);
        return true;
    }
    // The message box open over the app (the newest one), or null.
    messagebox::MessageBox *messageBox()
    {
        messagebox::MessageBox *open = nullptr;
        for (auto *box : application->findChildren<messagebox::MessageBox *>())
            if (platform::PopUpManager::isPopUp(box) && box->isVisible())
                open = box;
        return open;
    }
    // Clicks the open box's button with that text ("OK", "Yes", "No", "Cancel").
    bool answerBox(const QString &buttonText)
    {
        auto *box = messageBox();
        if (!box)
            return false;
        for (QPushButton *b : box->buttonRow())
            if (b->text() == buttonText) {
                QTest::mouseClick(b, Qt::LeftButton);
                settle();
                return true;
            }
        return false;
    }

    // From the home screen on a hand-answered server: opens Settings as the
    // driver does (a double tap on the header), clears the job database with
    // the office's leave and comes back home.
    bool clearDatabaseFromHome()
    {
        QTest::mouseDClick(find(QStringLiteral("header")), Qt::LeftButton);
        return waitForView(QStringLiteral("Config")) && click(QStringLiteral("btnInitDB")) && answerBox(QStringLiteral("Yes"))
            && fakeServer->answerTo(QStringLiteral("verifyCanClearDatabase"), amf::Value(true)) && answerBox(QStringLiteral("OK"))
            && click(QStringLiteral("btnBack")) && waitForView(QStringLiteral("WrenfoldHome"));
    }

    // Opens Settings over the current screen, pings the stored server and
    // asks to verify `name`: what follows (a question, the answer) is the
    // caller's to check.
    bool askDeviceChange(const QString &name)
    {
        navigator()->pushView(views::configScreen(*session), views::viewStateData(session->viewState()));
        return waitForView(QStringLiteral("Config")) && click(QStringLiteral("btnPing"))
            && waitFor([&] { return text(QStringLiteral("lblInfo")) == QLatin1String("Connection Successful"); })
            && type(QStringLiteral("txtDevice"), name) && click(QStringLiteral("btnVerify"));
    }

    // Moves the fake timers (and the fake clock) forward.
    void fire(qint64 ms) { platform.fakeTimers.advance(ms); }

    // Saves the window as screenshots/<name>.png beside the test binary.
    QString screenshot(const QString &name)
    {
        settle();
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        const QString path = dir + u'/' + name + QStringLiteral(".png");
        application->grab().save(path);
        return path;
    }

    // One value from the stand-in's database.
    QVariant officeValue(const QString &sql)
    {
        QSqlQuery q(office->store->database());
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
};
