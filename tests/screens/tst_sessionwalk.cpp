// A random walk over the whole session against two back offices answered by
// hand: driver steps on every screen, the offices' answers in any order and
// any way (swapped, refused, lost after the office carried the call out,
// late), changes of name and of office as steps of their own, a counter and
// its queue, kills anywhere (inside a commit too) and a full disk at every
// write, in an order a seed decides. Each office keeps a ledger of what it
// received and did; after every step the walk's invariants are checked
// against the ledgers and the job database file. A seed that breaks one
// prints its numbered steps and the ledger lines that break it, so it can be
// run again alone (WF_WALK_SEED=<seed>). CI runs a few seeds; WF_WALK_SEEDS=<n>
// runs n more (from WF_WALK_FIRST=<seed>, which then runs those only, so
// ranges split across processes), WF_WALK_STEPS=<n> makes each walk longer,
// WF_WALK_PRINT=1 prints the steps of every seed, WF_WALK_STATS=1 what each
// seed reached (a sent job whose status is not written, a report's had mark,
// a change half made, the no-id window, a counter's sending, GPS points) and
// the steps it ran.
//
// Steps and invariants are tables: a part of the app that the walk does not
// cover yet adds its own steps (with when each may run) and its own
// invariants to Walk's lists, and every seed then mixes them with the rest.
// Each invariant catches a fault put back by hand: the connection re-pointed
// only at Home (a signed job reaches another office), Back past the contact
// screen leaving the signing stored (an abandoned signing is sent), a report
// in doubt sent on one tap or the returns marks dropped over every owner (a
// report twice), a booking in doubt booked on one tap (a line booked twice)
// or forgotten, the lists reading a name at every office, another owner's
// copy counted as held (an entry the office thinks taken is on no list),
// Home counting deleted jobs, GPS points not held back for their office (a
// point reaches another office), a job answered for another entry stored, a
// download with no device id (device 0), a change half made going on
// working, a Clear on a leave given for another owner, a withdrawn
// signing's strokes kept only in memory, the owner's gate left open while a
// change is half made (a returns report or a booking reaches another office,
// or goes under another name), Back from the signature screen keeping the
// strokes (a job opened again shows another signing's pad), an entry for a
// job held under another entry of the same owner counted as taken, and a
// call made under another device's id at its office (each office numbers
// the devices its own way, so an id from the other office or for another
// name is a known id all the same).

#include "support/Offices.h"
#include "support/ScreenHarness.h"
#include "support/SigningRun.h"
#include "support/StorageFaults.h"

#include "components/CallSlot.h"
#include "components/CounterQueue.h"
#include "components/DeviceChange.h"
#include "components/JobSender.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/Offload.h"
#include "components/Session.h"
#include "components/Tracking.h"
#include "remoting/Fault.h"
#include "remoting/ServerGreeting.h"
#include "services/EJBFacade.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "views/ActualReturns.h"
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"

#include <QListView>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

using namespace signing;
using components::JobSender;
using components::LocalDB;
using components::Offload;
using storagefaults::FullDisk;
using Did = Office::Did;

namespace {

const QString Home = QStringLiteral("WrenfoldHome");
const QString ToDo = QStringLiteral("ToDoList");
const QString Details = QStringLiteral("DocumentDetails");
const QString Signature = QStringLiteral("signReturn");
const QString Contact = QStringLiteral("SiteAndContact");
const QString Settings = QStringLiteral("Config");
const QString Counter = QStringLiteral("DESK-1");
const QStringList Names{QStringLiteral("VAN-01"), QStringLiteral("VAN-02"), Counter};

// The calls whose carrying out changes what the office holds.
bool changesTheOffice(const QString &operation)
{
    return operation == QLatin1String("syncHireMovement") || operation == QLatin1String("physicalReturns")
        || operation == QLatin1String("specifySingle") || operation == QLatin1String("pickDocuments");
}

// Reads the job database file on a connection of its own, as no screen or
// list of the app reads it.
class FileReader {
public:
    explicit FileReader(const QString &path) : m_name(QStringLiteral("walk.reader.%1").arg(++serial()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        m_ok = QFile::exists(path) && db.open();
    }
    ~FileReader()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool ok() const { return m_ok; }
    QList<QVariantList> rows(const QString &sql, const QVariantList &binds = {}) const
    {
        QList<QVariantList> out;
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return out;
        for (const QVariant &b : binds)
            q.addBindValue(b);
        if (!q.exec())
            return out;
        while (q.next()) {
            QVariantList row;
            for (int c = 0; c < q.record().count(); ++c)
                row.append(q.value(c));
            out.append(row);
        }
        return out;
    }
    QVariant value(const QString &sql, const QVariantList &binds = {}) const
    {
        const auto r = rows(sql, binds);
        return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
    }

private:
    static int &serial()
    {
        static int n = 0;
        return n;
    }
    QString m_name;
    bool m_ok = false;
};

class Walk {
public:
    struct Step {
        QString name;
        int weight = 1;
        std::function<bool(Walk &)> can;  // may run now
        std::function<void(Walk &)> run;  // QTest failures inside count as a broken step
    };
    struct Invariant {
        QString name;
        std::function<QString(Walk &)> broken;  // what is wrong, with its ledger lines; empty while it holds
    };

    // The offices outlive the app, whose calls they hold.
    Office A{QStringLiteral("A"), QStringLiteral("127.0.0.1"), QStringLiteral("8400")};
    Office B{QStringLiteral("B"), QStringLiteral("127.0.0.1"), QStringLiteral("8401")};
    std::shared_ptr<OfficeRouter> router = std::make_shared<OfficeRouter>();
    QList<Office *> offices() { return {&A, &B}; }

    SigningRun r;
    ScreenHarness &h = r.h;
    QRandomGenerator rng;
    QStringList log;
    QList<Step> steps;
    QList<Invariant> invariants;


    // Each office's queue: the job of each entry, the name it is for, and
    // whether that name has taken it.
    struct Entry {
        int head = 0;
        QString device;
        bool picked = false;
        // The office took it back (it queued the job afresh): it is given
        // to no one again, and named to a device that holds it as gone.
        bool withdrawn = false;
    };
    std::map<Office *, std::map<qint32, Entry>> queue;
    std::map<Office *, qint32> nextQueue;
    int nextHead = 1;
    int nextBatch = 1;
    int nextSingle = 1;
    // The names each entry was given to (an office answer listing it for
    // that name's device), by office and queue id.
    std::map<std::pair<Office *, qint32>, QStringList> given;
    // The entries an office was told the device took, under which name; and
    // the entries the office has since given to another name.
    struct Taken {
        Office *office;
        QString name;
        qint32 queue;
    };
    QList<Taken> told;
    std::set<std::pair<Office *, qint32>> movedAway;

    // What the driver did: the customer's signature of each job signed and
    // finished (or cut short by a kill), with the office and name it belongs
    // to; signatures the driver backed out of.
    struct Signed {
        Office *office;
        QString name;
        QByteArray signature;
    };
    std::map<qint32, Signed> mustArrive;
    QList<QByteArray> abandoned;
    // The job open on the job screens, and its signing while one is stored.
    qint32 flowWorkId = -1;
    qint32 flowQueue = 0;
    QByteArray flowSignature;
    bool flowSigned = false;
    // Report and booking calls the driver sent with a second tap, after the
    // screen said the first may have arrived; the line each booking is for.
    std::set<std::pair<Office *, int>> secondTaps;
    std::map<std::pair<Office *, int>, std::pair<qint32, qint32>> bookingOf;  // call -> (queue, line id)

    // Answers the device heard on a full disk, with the number of kills
    // before each: the device may not have been able to write what they told
    // it, so a kill since can make it forget them. The queue ids of the
    // returns heard so in this run of the app.
    std::map<std::pair<Office *, int>, int> heardOnFullDisk;
    // Calls answered late while the disk was full, with the kills before.
    std::map<std::pair<Office *, int>, int> lateOnFullDisk;
    QList<qint32> returnsHeardUnwritten;
    int kills = 0;
    // The device heard the office did it, and has not forgotten.
    bool heard(Office *o, int i)
    {
        const auto it = heardOnFullDisk.find({o, i});
        return o->heard(i) && (it == heardOnFullDisk.end() || it->second == kills);
    }
    void heardOn(bool fullDisk, Office &o, int i)
    {
        if (!fullDisk)
            return;
        heardOnFullDisk[{&o, i}] = kills;
        if (o.call(i).operation == QLatin1String("physicalReturns"))
            returnsHeardUnwritten += o.queuesOf(i);
    }

    // The disk of the step's writes on a full disk: 0 when nothing fits,
    // else the bytes left on it. Reset after every step.
    rlim_t room = 0;
    // The disk fills at the next commit of a change, once its identity is
    // stored: the commit fails, and so does the put-back. Full until the
    // step ends.
    bool fillAtCommit = false;
    std::optional<FullDisk> filledAtCommit;

    // The GPS points the device stored, each by its latitude, with the
    // office and name stored when it was taken.
    struct Point {
        double lat = 0;
        Office *office = nullptr;
        QString name;
    };
    QList<Point> points;
    int nextPoint = 1;
    // Each wrong answer to a job request is a job marked so: none is ever stored.
    static inline const QString NotAskedFor = QStringLiteral("not the job asked for");

    // The job requests each office answered with a job not asked for, and
    // where each office's ledger stood at the last Clear.
    std::set<std::pair<Office *, int>> wrongAnswers;
    std::map<Office *, int> clearedAt;
    // The name and office stored when each call went out, by office and call.
    std::map<std::pair<Office *, int>, std::pair<QString, Office *>> sentAs;

    // The signature pad. The customer's strokes each job kept at OK (by
    // work id and queue): its pad, opened again, shows them or nothing. The
    // pad the walk last saw open, the job it is for, and the strokes it
    // shows: those it opened with and those drawn since.
    using Strokes = QList<views::SignaturePad::Stroke>;
    std::map<std::pair<qint32, qint32>, Strokes> keptStrokes;
    QPointer<views::SignaturePad> padSeen;
    std::pair<qint32, qint32> padJob{-1, 0};
    Strokes padNow;
    // The signature OK makes of the strokes on the pad, as the walk drew them.
    QByteArray signatureOf(const Strokes &strokes)
    {
        views::SignaturePad pad;
        pad.resize(r.pad() ? r.pad()->size() : QSize(300, 200));
        pad.setStrokes(strokes);
        return pad.encodePng();
    }

    // What the seed reached, and the steps it ran, for WF_WALK_STATS.
    std::set<QString> reached;
    std::set<QString> ran;

    // A kill at the next commit: the data folder as it was inside it.
    bool killAtCommit = false;
    std::unique_ptr<QTemporaryDir> snapshot;
    bool snapshotTaken = false;

    explicit Walk(quint32 seed) : rng(seed)
    {
        router->offices = {&A, &B};
        router->connection = [this] { return h.session ? h.session->facade()->endpoint() : QString(); };
        // Every office knows every name; DESK-1 is a counter. Each numbers
        // them its own way from the same ids (B one along), so every id one
        // office gave out names another device at the other.
        for (Office *o : offices()) {
            QStringList names = Names;
            if (o == &B)
                std::rotate(names.begin(), names.end() - 1, names.end());
            qint32 id = 11;
            for (const QString &n : std::as_const(names))
                o->devices[id++] = {n, n != Counter};
            // The identity stored as each call goes out: what it is made under.
            o->calls.onSend = [this, o](const FakeServerPort::Call &) { sentAs[{o, o->count() - 1}] = {storedName(), storedOffice()}; };
        }
        nextQueue[&A] = 100;
        nextQueue[&B] = 5000;
    }
    ~Walk()
    {
        components::DeviceChange::setCommittingHook({});
        for (Office *o : offices())
            o->calls.onSend = {};
    }

    int pick(int n) { return n <= 0 ? 0 : int(rng.bounded(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    void note(const QString &text) { log.last() += text; }

    std::shared_ptr<LocalDB> db() { return h.session->localDB(); }
    components::LocalConfigDB stored() { return components::LocalConfigDB(h.dataDirectory()); }
    QString storedName() { return stored().deviceName().trimmed(); }
    // The owner of the lists as the file records it: a change half made
    // leaves another identity stored.
    std::pair<QString, Office *> listsOwner()
    {
        FileReader file(jobFile());
        const auto rows = file.rows(QStringLiteral("SELECT device_name, office FROM work_lists_owner"));
        if (rows.isEmpty())
            return {QString(), nullptr};
        for (Office *o : offices())
            if (components::DeviceChange::officeOf(o->address, o->port) == rows.first().at(1).toString())
                return {rows.first().at(0).toString().trimmed(), o};
        return {rows.first().at(0).toString().trimmed(), nullptr};
    }
    Office *storedOffice()
    {
        const auto c = stored();
        for (Office *o : offices())
            if (c.appserverPort() == o->port && c.appserverAddress() == o->address)
                return o;
        return nullptr;
    }
    Office *officeOfQueue(qint32 q) { return q >= 5000 ? &B : &A; }
    // The job database file, as the app names it in the data folder.
    QString jobFile() { return h.dataDirectory() + QStringLiteral("/") + jobFileName; }
    QString jobFileName;

    // ---------------------------------------------------------- the offices

    // The job of an entry, as the office gives it out: a record of its own
    // each time. Deliveries and collections alternate; some deliveries
    // carry a serialised line whose item the driver picks.
    Job jobOf(Office *o, qint32 q)
    {
        const Entry &e = queue[o][q];
        const int head = e.head;
        QList<Line> lines;
        if (head % 4 == 3) {
            Line l = makeLine(QStringLiteral("S"), QString());
            l->setPdescId(77);
            l->setChdetailId(500 + head);
            l->setHmdetailId(600 + head);
            lines.append(l);
        }
        Job j = makeJob(head, head % 2 == 0 ? 2 : 1, lines);
        j->setQueueId(q);
        j->setAssigned(true);
        j->setDeviceName(e.device);
        return j;
    }
    qint32 queueFor(Office *o, const QString &name, int head = 0)
    {
        const qint32 q = nextQueue[o]++;
        queue[o][q] = Entry{head > 0 ? head : nextHead++, name, false};
        return q;
    }

    // The office has the job of entry q signed: it gives it out no more.
    bool delivered(Office &o, qint32 q)
    {
        for (int i = 0; i < o.count(); ++i)
            if (o.call(i).operation == QLatin1String("syncHireMovement") && o.carriedOut(i) && o.queuesOf(i).contains(q))
                return true;
        return false;
    }

    // The office's own answer to call i: what it would say having done it.
    amf::Value answerOf(Office &o, int i)
    {
        const auto &c = o.call(i);
        const QString &op = c.operation;
        auto ids = [](const QList<qint32> &queues) {
            QList<amf::Value> out;
            for (qint32 q : queues) {
                auto id = std::make_shared<valueObjects::QueueIdVO>();
                id->setId(q);
                id->setDb(1);
                out.append(amf::Value(id));
            }
            return amf::Value(amf::ArrayCollection::make(out));
        };
        if (op == QLatin1String("ping"))
            return amf::Value(remoting::serverGreeting());
        if (op == QLatin1String("verifyDeviceName")) {
            const qint32 id = o.deviceId(c.args.value(0).toString().trimmed());
            if (id == 0)
                return amf::Value::null();
            auto d = ScreenHarness::mobileDevice(c.args.value(0).toString().trimmed());
            d->setId(id);
            d->setMobile(o.devices[id].second ? 1 : 0);
            return amf::Value(d);
        }
        if (op == QLatin1String("getConfigurationForMobileDevice"))
            return ScreenHarness::settingsList(trackingSettings());
        if (op == QLatin1String("getBatch_id"))
            return amf::Value(double(nextBatch++));
        if (op == QLatin1String("getJobsWhichHaveBeenReAssigned")) {
            const QString name = o.nameOf(i);
            QList<qint32> gone;
            for (qint32 q : o.queuesOf(i))
                if (auto it = queue[&o].find(q); it != queue[&o].end() && (it->second.withdrawn || it->second.device != name))
                    gone.append(q);
            return ids(gone);
        }
        if (op == QLatin1String("getSigcapQueueIdsForDevice")) {
            const QString name = o.nameOf(i);
            QList<qint32> mine;
            for (const auto &[q, e] : queue[&o])
                if (e.device == name && !e.picked && !e.withdrawn && !delivered(o, q))
                    mine.append(q);
            return ids(mine);
        }
        if (op == QLatin1String("getDocForSigcapQueueId")) {
            const QList<qint32> q = o.queuesOf(i);
            if (q.isEmpty() || !queue[&o].count(q.first()))
                return amf::Value::null();
            return amf::Value(jobOf(&o, q.first()));
        }
        if (op == QLatin1String("availableSingles")) {
            QList<amf::Value> free;
            for (int k = 0; k < 2; ++k) {
                auto l = std::make_shared<HmdetailVO>();
                l->setSinglesId(nextSingle);
                l->setReg(QStringLiteral("R-%1").arg(nextSingle));
                l->setSerialNo(QStringLiteral("S-%1").arg(nextSingle));
                ++nextSingle;
                free.append(amf::Value(l));
            }
            return amf::Value(amf::ArrayCollection::make(free));
        }
        return amf::Value(true);
    }
    // What carrying call i out does to the office's own records.
    void carryOut(Office &o, int i)
    {
        const auto &c = o.call(i);
        if (c.operation == QLatin1String("getSigcapQueueIdsForDevice")) {
            const QString name = o.nameOf(i);
            for (const auto &[q, e] : queue[&o])
                if (e.device == name && !e.picked && !e.withdrawn && !delivered(o, q) && !given[{&o, q}].contains(name))
                    given[{&o, q}].append(name);
        }
        if (c.operation == QLatin1String("pickDocuments")) {
            const QString name = o.nameOf(i);
            for (qint32 q : o.queuesOf(i))
                if (auto it = queue[&o].find(q); it != queue[&o].end() && it->second.device == name && !it->second.withdrawn) {
                    it->second.picked = true;
                    told.append({&o, name, q});
                }
        }
    }
    bool answerWith(Office &o, int i, Did did, const amf::Value &v)
    {
        o.did[i] = did;
        if (o.carriedOut(i))
            carryOut(o, i);
        return o.calls.answerCall(i, v);
    }

    // ---------------------------------------------------------- the app

    bool atRest()
    {
        if (h.navigator()->hasPendingChanges() || h.messageBox())
            return false;
        const QString at = h.activeName();
        return (at == Home && h.vs().runMode() != RunMode::COUNTER) || (at == ToDo && h.vs().runMode() == RunMode::COUNTER);
    }
    bool counter() { return h.vs().runMode() == RunMode::COUNTER; }
    bool busy() { return h.session->work<JobSender>().busy(); }
    bool settled() { return !h.navigator()->hasPendingChanges(); }

    // Tracking on, a position and an upload at every moment that passes.
    static QList<std::pair<QString, QString>> trackingSettings()
    {
        return {{QStringLiteral("mobile.tracking"), QStringLiteral("true")},
                {QStringLiteral("mobile.tracking.refreshintervalseconds"), QString::number(TrackingMs / 1000)},
                {QStringLiteral("mobile.tracking.syncintervalseconds"), QString::number(TrackingMs / 1000)}};
    }
    static constexpr int TrackingMs = components::CounterQueue::DefaultDelayMs;

    bool start()
    {
        h.serverPort = router;
        h.serverPortsAt = [router = router](const QUrl &endpoint) { return router->portAt(endpoint); };
        if (!h.storeDevice(QStringLiteral("VAN-01"), 1, A.deviceId(QStringLiteral("VAN-01")), 1, A.address, A.port))
            return false;
        // As earlier runs left them: VAN-02's jobs at A and VAN-01's at B
        // kept for them (three to do, one signed and parked, one to
        // return), then VAN-01's at A on the lists: eight to do and two
        // collections the office has had, due to return.
        {
            LocalDB file(h.dataDirectory());
            const auto store = [&](Office *o, const QString &name, int todo, int parked, int returns) {
                QList<std::pair<qint32, qint32>> stored;  // queue, work id
                for (int k = 0; k < todo + parked + returns; ++k) {
                    const qint32 q = queueFor(o, name);
                    queue[o][q].picked = true;
                    given[{o, q}].append(name);
                    told.append({o, name, q});
                    if (!file.storeDocument(jobOf(o, q)))
                        return false;
                    const auto heads = file.toDoHeads();
                    for (const amf::Value &v : heads->source()->dense)
                        if (auto item = v.objectAs<components::JobListItem>(); item && item->workdoc->queueId() == q)
                            stored.append({q, item->workid});
                }
                if (stored.size() != todo + parked + returns)
                    return false;
                for (int k = todo; k < todo + parked; ++k) {
                    const QByteArray sig = QByteArray("signed in an earlier run ") + QByteArray::number(stored[k].first);
                    file.updateSignature(stored[k].second, sig, 1.0, 51.0, -1.0);
                    if (!file.parkDocument(stored[k].second))
                        return false;
                    mustArrive[stored[k].first] = Signed{o, name, sig};
                }
                for (int k = todo + parked; k < todo + parked + returns; ++k)
                    file.setToReturn(stored[k].second);
                return true;
            };
            const auto owner = [](Office *o, const QString &name) {
                return LocalDB::Owner{name, components::DeviceChange::officeOf(o->address, o->port)};
            };
            for (const auto &[o, name] : {std::pair{&A, QStringLiteral("VAN-02")}, std::pair{&B, QStringLiteral("VAN-01")}}) {
                file.setListsOwner(owner(o, name));
                if (!store(o, name, 3, 1, 1))
                    return false;
                file.keepFor(name, owner(o, name).office);
            }
            file.setListsOwner(owner(&A, QStringLiteral("VAN-01")));
            if (!store(&A, QStringLiteral("VAN-01"), 8, 0, 2))
                return false;
        }
        for (Office *o : offices())
            for (int k = 0; k < 3; ++k)
                queueFor(o, Names.at(pick(int(Names.size()))));
        if (!h.storeSettings(trackingSettings()))
            return false;
        h.start();
        jobFileName = QFileInfo(db()->filePath()).fileName();
        return h.waitFor([&] { return A.calls.waitingFor(QStringLiteral("verifyDeviceName")) >= 0; })
            && answerWith(A, A.calls.waitingFor(QStringLiteral("verifyDeviceName")), Did::Answered,
                          answerOf(A, A.calls.waitingFor(QStringLiteral("verifyDeviceName"))))
            && h.waitForView(Home);
    }

    // Back, screen by screen, until `name` shows; false when Back cannot get there.
    bool backTo(const QString &name)
    {
        for (int i = 0; i < 8 && h.activeName() != name; ++i) {
            const QString from = h.activeName();
            if (!h.click(QStringLiteral("btnBack"))
                || !h.waitFor([&] { return settled() && h.activeName() != from; }, 3000))
                return false;
        }
        return h.activeName() == name;
    }
    bool backToRest()
    {
        for (int i = 0; i < 8 && !atRest(); ++i) {
            if (h.messageBox()) {
                h.answerBox(QStringLiteral("OK")) || h.answerBox(QStringLiteral("No"));
                continue;
            }
            const QString from = h.activeName();
            if (!h.click(QStringLiteral("btnBack")) || !h.waitFor([&] { return settled() && h.activeName() != from; }, 3000))
                return false;
            h.settle(10);
        }
        if (flowWorkId > 0 && h.activeName() != Details && h.activeName() != Signature && h.activeName() != Contact)
            flowWorkId = -1;
        return atRest();
    }
    // The to-do list (the queue, on a counter).
    views::ToDoList *toDoList()
    {
        if (h.activeName() == Home && (!h.click(QStringLiteral("btnToDo")) || !h.waitForView(ToDo)))
            return nullptr;
        return h.activeName() == ToDo ? qobject_cast<views::ToDoList *>(h.active()) : nullptr;
    }

    qint32 workIdOfQueue(qint32 q)
    {
        for (const auto &list : {db()->toDoHeads(), db()->toSyncHeads(), db()->toReturnList()})
            for (const amf::Value &v : list->source()->dense)
                if (auto item = v.objectAs<components::JobListItem>(); item && item->workdoc->queueId() == q)
                    return item->workid;
        return -1;
    }
    QList<qint32> listedQueues()
    {
        QList<qint32> out;
        for (const auto &list : {db()->toDoHeads(), db()->toSyncHeads(), db()->toReturnList()})
            for (const amf::Value &v : list->source()->dense)
                if (auto item = v.objectAs<components::JobListItem>())
                    out.append(item->workdoc->queueId());
        return out;
    }

    // Every ledger line, at either office, that names queue q.
    QString ledgerOf(qint32 q, const QString &operation = {})
    {
        QString out;
        for (Office *o : offices())
            for (int i = 0; i < o->count(); ++i)
                if ((operation.isEmpty() || o->call(i).operation == operation) && o->queuesOf(i).contains(q))
                    out += QStringLiteral("\n    ") + o->line(i);
        return out.isEmpty() ? QStringLiteral("\n    (no office has heard of queue %1)").arg(q) : out;
    }

    // The app ends at once and starts again; `files`, when given, is the
    // data folder it starts on.
    void kill(const QString &files = {})
    {
        // A signing stored when the app ended is the customer's: it must arrive.
        if (flowWorkId > 0 && flowSigned)
            mustArrive[flowQueue] = Signed{officeOfQueue(flowQueue), storedName(), flowSignature};
        flowWorkId = -1;
        flowSigned = false;
        h.application.reset();
        h.session.reset();
        components::Tracking::reset();
        returnsHeardUnwritten.clear();
        ++kills;
        if (!files.isEmpty()) {
            // Started on the files of that moment, the device never heard
            // the answers that came after it: the office carried them out.
            for (Office *o : offices())
                for (int i = 0; i < o->count(); ++i)
                    if (o->heard(i) && !heardAtSnapshot.count({o, i}))
                        o->did[i] = Did::AnswerLost;
            QDir data(h.dataDirectory());
            for (const QString &f : data.entryList(QDir::Files))
                data.remove(f);
            for (const QString &f : QDir(files).entryList(QDir::Files))
                QFile::copy(files + u'/' + f, data.filePath(f));
        }
        h.start();
        h.waitFor([&] { return settled() && !h.activeName().isEmpty(); }, 3000);
        h.settle(10);
    }
    // Copies the data folder as a crash would leave it now, and what the
    // device had heard by then.
    std::set<std::pair<Office *, int>> heardAtSnapshot;
    void takeSnapshot()
    {
        heardAtSnapshot.clear();
        for (Office *o : offices())
            for (int i = 0; i < o->count(); ++i)
                if (o->heard(i))
                    heardAtSnapshot.insert({o, i});
        snapshot = std::make_unique<QTemporaryDir>();
        QDir data(h.dataDirectory());
        for (const QString &f : data.entryList(QDir::Files))
            if (!f.endsWith(QLatin1String("-shm")))
                QFile::copy(data.filePath(f), snapshot->filePath(f));
        snapshotTaken = true;
    }

    // What the file and the ledgers show the walk has reached by now.
    void noteReached()
    {
        FileReader file(jobFile());
        if (file.value(QStringLiteral("SELECT count(*) FROM work_sent")).toInt() > 0)
            reached.insert(QStringLiteral("work_sent"));
        if (file.value(QStringLiteral("SELECT count(*) FROM returns_mark WHERE mark = 3")).toInt() > 0)
            reached.insert(QStringLiteral("had mark"));
        const auto [name, office] = listsOwner();
        if (!name.isEmpty() && (name != storedName() || office != storedOffice()))
            reached.insert(QStringLiteral("half made"));
        if (storedName() == Counter)
            reached.insert(QStringLiteral("DESK-1"));
        if (!points.isEmpty())
            reached.insert(QStringLiteral("points"));
        for (Office *o : offices())
            for (int i = 0; i < o->count(); ++i) {
                const QString &op = o->call(i).operation;
                if (op == QLatin1String("syncHireMovement") && o->carriedOut(i) && o->nameOf(i) == Counter)
                    reached.insert(QStringLiteral("counter sent"));
                if (op == QLatin1String("synchronize_tracking_event") && o->carriedOut(i))
                    reached.insert(QStringLiteral("points sent"));
            }
    }

    // Runs `count` steps; empty when every invariant held after each.
    QString run(int count)
    {
        components::DeviceChange::setCommittingHook([this] {
            if (killAtCommit && !snapshotTaken)
                takeSnapshot();
            if (fillAtCommit && !filledAtCommit)
                filledAtCommit.emplace();
        });
        for (int n = 0; n < count; ++n) {
            QList<const Step *> open;
            int total = 0;
            for (const Step &s : steps)
                if (s.can(*this)) {
                    open.append(&s);
                    total += s.weight;
                }
            if (open.isEmpty())
                return QStringLiteral("no step can run on %1").arg(h.activeName());
            int at = pick(total);
            const Step *chosen = open.first();
            for (const Step *s : open) {
                if (at < s->weight) {
                    chosen = s;
                    break;
                }
                at -= s->weight;
            }
            log.append(chosen->name);
            ran.insert(chosen->name);
            chosen->run(*this);
            if (QTest::currentTestFailed())
                return QStringLiteral("step %1 failed").arg(chosen->name);
            killAtCommit = false;
            room = 0;
            fillAtCommit = false;
            if (filledAtCommit) {
                note(QStringLiteral(", the disk full from the commit on"));
                filledAtCommit.reset();
            }
            if (snapshotTaken) {
                note(QStringLiteral(", killed at the commit"));
                snapshotTaken = false;
                kill(snapshot->path());
            }
            h.settle(10);
            noteReached();
            for (const Invariant &inv : invariants)
                if (const QString why = inv.broken(*this); !why.isEmpty())
                    return inv.name + QStringLiteral(": ") + why;
        }
        return {};
    }
};

// ---------------------------------------------------------------- office answers

void cleared(Walk &w);
void download(Walk &w);
void timePasses(Walk &w);
void backOne(Walk &w, bool fullDisk);
void pickItem(Walk &w);
void offload(Walk &w);

// Office o answers call i as the seed chooses: done and heard, refused, a
// fault, done with the answer lost, or done with the answer late (after the
// caller's wait). On a full disk when `fullDisk`.
void answerCall(Walk &w, Office &o, int i, bool fullDisk, bool diskFullAlready = false)
{
    const QString op = o.call(i).operation;
    w.note(QStringLiteral(": %1#%2 %3").arg(o.name).arg(i).arg(op));
    std::optional<FullDisk> full;
    if (fullDisk && !diskFullAlready) {
        full.emplace(w.db()->filePath(), w.room);
        QVERIFY(full->ok());
        w.note(w.room > 0 ? QStringLiteral(" on a disk with %1 bytes left").arg(w.room) : QStringLiteral(" on a full disk"));
    }
    const bool boolean = op == QLatin1String("syncHireMovement") || op == QLatin1String("physicalReturns")
        || op == QLatin1String("specifySingle") || op == QLatin1String("verifyCanClearDatabase");
    // A download is a chain of calls: most of them get through, so that
    // downloads end, and end stored, as often as they fail.
    const bool chain = QStringList{QStringLiteral("getBatch_id"), QStringLiteral("logAuditMobileDevice"),
                                   QStringLiteral("getJobsWhichHaveBeenReAssigned"), QStringLiteral("getSigcapQueueIdsForDevice"),
                                   QStringLiteral("getDocForSigcapQueueId"), QStringLiteral("verifyDeviceName")}
                           .contains(op);
    const int kind = chain && w.chance(70) ? 0 : w.pick(100);
    if (kind < 50) {
        w.note(QStringLiteral(" yes"));
        w.heardOn(fullDisk, o, i);
        w.answerWith(o, i, Did::Answered, w.answerOf(o, i));
    } else if (kind < 58 && (boolean || op == QLatin1String("ping") || op == QLatin1String("verifyDeviceName"))) {
        w.note(QStringLiteral(" no"));
        const amf::Value no = op == QLatin1String("ping") ? amf::Value(QStringLiteral("not the greeting"))
                              : op == QLatin1String("verifyDeviceName") ? amf::Value::null()
                                                                        : amf::Value(false);
        w.answerWith(o, i, Did::Refused, no);
    } else if (kind < 66) {
        w.note(QStringLiteral(" a fault"));
        o.did[i] = Did::Failed;
        o.calls.failCall(i);
    } else if (kind < 82) {
        // The office carried the call out; the connection failed on the way
        // back, after the whole request was written.
        w.note(QStringLiteral(" done, answer lost"));
        o.did[i] = Did::AnswerLost;
        w.carryOut(o, i);
        o.calls.failCall(i, QString::fromLatin1(remoting::Fault::DeliveryInDoubt),
                         QStringLiteral("The connection failed after the request was sent; it is not sent again"));
    } else {
        // Done, but the answer comes after the caller's wait has ended.
        w.note(QStringLiteral(" done, answered late"));
        // On a full disk the caller may not be able to write that the call
        // is in doubt: a kill since can make it forget.
        if (fullDisk)
            w.lateOnFullDisk[{&o, i}] = w.kills;
        w.h.fire(components::CallSlot::DefaultDeadlineMs + 1);
        w.h.settle(10);
        w.answerWith(o, i, Did::AnsweredLate, w.answerOf(o, i));
    }
    w.h.settle(10);
}

// A call some office has not answered yet, chosen at random: the newest of
// two of one operation as often as the oldest.
std::optional<std::pair<Office *, int>> waitingCall(Walk &w, const QStringList &operations = {})
{
    QList<std::pair<Office *, int>> out;
    for (Office *o : w.offices())
        for (int i = 0; i < o->count(); ++i) {
            const auto &c = o->call(i);
            if (!c.answered && !c.dropped() && (operations.isEmpty() || operations.contains(c.operation)))
                out.append({o, i});
        }
    if (out.isEmpty())
        return std::nullopt;
    return out.at(w.pick(int(out.size())));
}

void officeAnswers(Walk &w, bool fullDisk)
{
    // On a disk with a few KB left, the answers whose writes may fit in
    // part: a send's status and its mark, a report's and its mark.
    auto call = w.room > 0 ? waitingCall(w, {QStringLiteral("syncHireMovement"), QStringLiteral("physicalReturns")}) : std::nullopt;
    if (!call)
        call = waitingCall(w);
    QVERIFY(call);
    answerCall(w, *call->first, call->second, fullDisk);
}

// An office carries out a call whose caller has gone (Back, Clear, a change
// of owner, a kill): nobody hears it, but the office has it.
void officeCarriesOutOrphan(Walk &w)
{
    QList<std::pair<Office *, int>> out;
    for (Office *o : w.offices())
        for (int i = 0; i < o->count(); ++i)
            if (o->call(i).dropped() && o->outcome(i) == Did::Nothing && changesTheOffice(o->call(i).operation))
                out.append({o, i});
    QVERIFY(!out.isEmpty());
    const auto [o, i] = out.at(w.pick(int(out.size())));
    o->did[i] = Did::CarriedOutUnheard;
    w.carryOut(*o, i);
    w.note(QStringLiteral(": %1").arg(o->line(i)));
}
bool orphanWaits(Walk &w)
{
    for (Office *o : w.offices())
        for (int i = 0; i < o->count(); ++i)
            if (o->call(i).dropped() && o->outcome(i) == Did::Nothing && changesTheOffice(o->call(i).operation))
                return true;
    return false;
}

// The office's own changes between downloads: a new entry, an entry given
// to another name, an entry for a job the device holds under another owner.
void officeQueues(Walk &w)
{
    Office *o = w.offices().at(w.pick(2));
    const QString name = Names.at(w.pick(int(Names.size())));
    const qint32 q = w.queueFor(o, name);
    w.note(QStringLiteral(": %1 queues %2 for %3").arg(o->name).arg(q).arg(name));
}
void officeReassigns(Walk &w)
{
    // Not a job the device has signed, nor one an office has had signed:
    // an office gives another name only work still to be done.
    QList<std::pair<Office *, qint32>> entries;
    for (Office *o : w.offices())
        for (const auto &[q, e] : w.queue[o]) {
            if (e.withdrawn)
                continue;
            bool signedOnce = w.mustArrive.count(q) > 0;
            for (int i = 0; i < o->count() && !signedOnce; ++i)
                signedOnce = o->call(i).operation == QLatin1String("syncHireMovement") && o->carriedOut(i) && o->queuesOf(i).contains(q);
            if (!signedOnce)
                entries.append({o, q});
        }
    if (entries.isEmpty()) {
        w.note(QStringLiteral(" (none to give)"));
        return;
    }
    const auto [o, q] = entries.at(w.pick(int(entries.size())));
    Walk::Entry &e = w.queue[o][q];
    QString to = e.device;
    while (to == e.device)
        to = Names.at(w.pick(int(Names.size())));
    w.note(QStringLiteral(": %1 gives %2 (%3) to %4").arg(o->name).arg(q).arg(e.device, to));
    w.movedAway.insert({o, q});
    if (!w.given[{o, q}].contains(to))
        w.given[{o, q}].append(to);
    e.device = to;
    e.picked = false;
}
// An office queues a job the device holds under another entry: for
// another owner (the other office, or another name at the same one), or
// again for the owner it is held for. At the same office the job moves to
// the new entry: the office withdraws the one it was held under. A job of
// the lists' owner held under the old entry (signed, parked, due to return,
// or not yet asked about by a download under way) makes the new entry none
// the device takes.
void officeQueuesHeldHead(Walk &w)
{
    FileReader file(w.jobFile());
    const auto rows = file.rows(QStringLiteral("SELECT w.queueid, w.hmheadid, o.device_name, w.status FROM work w "
                                               "LEFT JOIN job_owner o ON o.work_id = w.id WHERE w.deleted = 0"));
    if (rows.isEmpty()) {
        w.note(QStringLiteral(" (the device holds no job)"));
        return;
    }
    // Half the time a job of the lists' owner, which its next download meets.
    const auto [listsName, listsOffice] = w.listsOwner();
    QList<QVariantList> own;
    for (const auto &row : rows)
        if (row.at(2).toString().trimmed() == listsName && w.officeOfQueue(row.at(0).toInt()) == listsOffice
            && row.at(3).toInt() != LocalDB::SetAside && w.given[{listsOffice, row.at(0).toInt()}].contains(listsName))
            own.append(row);
    const bool second = !own.isEmpty() && w.chance(50);
    const auto row = second ? own.at(w.pick(int(own.size()))) : rows.at(w.pick(int(rows.size())));
    const qint32 heldQueue = row.at(0).toInt();
    Office *heldAt = w.officeOfQueue(heldQueue);
    const QString heldFor = row.at(2).toString().trimmed();
    const QStringList owners = w.given[{heldAt, heldQueue}];
    Office *o = nullptr;
    QString name;
    if (second) {
        o = heldAt;
        name = heldFor;
    } else {
        // Another owner: the other office, or another name at the same one.
        o = w.offices().at(w.pick(2));
        name = Names.at(w.pick(int(Names.size())));
        if (o == heldAt && owners.contains(name))
            o = heldAt == &w.A ? &w.B : &w.A;
    }
    const qint32 q = w.queueFor(o, name, row.at(1).toInt());
    if (o == heldAt) {
        w.movedAway.insert({heldAt, heldQueue});
        if (auto it = w.queue[heldAt].find(heldQueue); it != w.queue[heldAt].end())
            it->second.withdrawn = true;
    }
    if (o == heldAt && name == heldFor)
        w.reached.insert(QStringLiteral("second entry"));
    w.note(QStringLiteral(": %1 queues %2 for %3 with the head of %4%5")
               .arg(o->name).arg(q).arg(name).arg(heldQueue)
               .arg(o == heldAt ? QStringLiteral(", which it withdraws") : QString()));
}

// An office answers a job request with a job it was not asked for: another
// entry's (of the same name), the entry's job from another db, another
// device's entry, or the job of an entry it never queued. The device
// stores none of them and tells the office it took none.
void officeAnswersWrongJob(Walk &w)
{
    const auto call = waitingCall(w, {QStringLiteral("getDocForSigcapQueueId")});
    QVERIFY(call);
    Office &o = *call->first;
    const int i = call->second;
    const qint32 asked = o.queuesOf(i).value(0);
    const QString askedFor = w.queue[&o].count(asked) ? w.queue[&o][asked].device : w.storedName();
    QList<qint32> sameName, otherName;
    for (const auto &[q, e] : w.queue[&o])
        if (q != asked)
            (e.device == askedFor ? sameName : otherName).append(q);
    Job job;
    QString what;
    switch (w.pick(4)) {
    case 0:
        if (!sameName.isEmpty()) {
            const qint32 q = sameName.at(w.pick(int(sameName.size())));
            job = w.jobOf(&o, q);
            what = QStringLiteral("the job of %1").arg(q);
            break;
        }
        [[fallthrough]];
    case 1:
        if (w.queue[&o].count(asked)) {
            job = w.jobOf(&o, asked);
            job->setDb(2);
            what = QStringLiteral("its job on db 2");
            break;
        }
        [[fallthrough]];
    case 2:
        if (!otherName.isEmpty()) {
            const qint32 q = otherName.at(w.pick(int(otherName.size())));
            job = w.jobOf(&o, q);
            what = QStringLiteral("%1's job of %2").arg(w.queue[&o][q].device).arg(q);
            break;
        }
        [[fallthrough]];
    default:
        // The entry is what makes a job the device's: the record's own
        // device name is not read, so an answer that only names another
        // device is the entry's job and no wrong answer.
        job = makeJob(w.nextHead++, 1);
        job->setQueueId(asked + 100000);
        job->setAssigned(true);
        what = QStringLiteral("the job of an entry it never queued");
    }
    job->setDocumentRef(Walk::NotAskedFor);
    w.note(QStringLiteral(": %1#%2 asked for %3, answers %4").arg(o.name).arg(i).arg(asked).arg(what));
    w.reached.insert(QStringLiteral("wrong answer"));
    w.wrongAnswers.insert({&o, i});
    w.answerWith(o, i, Did::Answered, amf::Value(job));
    w.h.settle(10);
}

// ---------------------------------------------------------------- driver steps

// The position sensor gives a fix to the tracking's request (the tracking
// timer asks for one first when none waits); on a full disk when
// `fullDisk`. A point the file holds afterwards is the device's.
void takePosition(Walk &w, bool fullDisk)
{
    const auto waiting = [&] {
        for (auto *source : w.h.platform.fakePositions.liveSources())
            if (source->running())
                return true;
        return false;
    };
    if (!waiting()) {
        w.h.fire(Walk::TrackingMs + 1);
        w.h.settle(10);
    }
    if (!waiting()) {
        w.note(QStringLiteral(" (no position asked for)"));
        return;
    }
    const double lat = 40.0 + w.nextPoint++ / 10000.0;
    {
        std::optional<FullDisk> full;
        if (fullDisk) {
            full.emplace(w.db()->filePath(), w.room);
            QVERIFY(full->ok());
        }
        w.h.platform.fakePositions.emitPosition(lat, 1.0);
        w.h.settle(10);
    }
    FileReader file(w.jobFile());
    bool stored = false;
    for (const auto &row : file.rows(QStringLiteral("SELECT lat FROM tracking")))
        stored |= std::abs(row.at(0).toDouble() - lat) < 1e-7;
    Office *o = w.storedOffice();
    w.note(QStringLiteral(" at %1 as %2 at %3%4").arg(lat, 0, 'f', 4).arg(w.storedName(), o ? o->name : QStringLiteral("?"),
                                                       stored ? QString() : QStringLiteral(" (not stored)")));
    if (stored)
        w.points.append({lat, o, w.storedName()});
}

// From the job's details on to the signature screen, whose pad opens
// afresh. False where the app refuses the signing (a change of name or
// office half made): it says why, and the walk stays where it is.
bool toSignature(Walk &w)
{
    w.padSeen = nullptr;
    [&] { QVERIFY(w.h.click(QStringLiteral("btnProcess"))); }();
    if (QTest::currentTestFailed())
        return false;
    w.h.settle(10);
    if (w.h.waitFor([&] { return w.settled() && (w.h.activeName() != Details || w.h.messageBox()); }, 3000)
        && w.h.activeName() == Signature)
        return true;
    QString said;
    if (auto *box = w.h.messageBox()) {
        said = box->message();
        w.h.answerBox(QStringLiteral("OK"));
        w.h.settle(10);
    } else {
        said = w.h.text(QStringLiteral("lblInfo"));
    }
    [&] { QVERIFY2(!said.isEmpty(), qPrintable(QStringLiteral("Process led to %1 and said nothing").arg(w.h.activeName()))); }();
    w.note(QStringLiteral(" (the signing refused: %1)").arg(said.replace(u'\n', u' ')));
    return false;
}

// Back from the contact screen (the signing withdrawn, the customer's
// strokes kept), the app killed, and the job opened again: its pad shows
// the customer's strokes.
void backFromContactKilled(Walk &w)
{
    const qint32 q = w.flowQueue;
    backOne(w, false);
    if (QTest::currentTestFailed() || w.h.activeName() == Contact)
        return;
    w.kill();
    w.note(QStringLiteral(", killed"));
    if (!w.atRest() && !w.backToRest()) {
        w.note(QStringLiteral(" (not at rest: %1)").arg(w.h.activeName()));
        return;
    }
    views::ToDoList *list = w.toDoList();
    QVERIFY(list);
    w.h.settle(10);
    int row = -1;
    for (int i = 0; i < list->model()->count(); ++i)
        if (const auto job = w.db()->retrieveDocument(list->model()->workIdAt(i)); job && job->queueId() == q)
            row = i;
    if (row < 0 || w.busy() || !w.h.find<QListView>(QStringLiteral("listToDo"))->isEnabled()) {
        w.note(QStringLiteral(" (queue %1 not to open)").arg(q));
        return;
    }
    auto *jobs = w.h.find<QListView>(QStringLiteral("listToDo"));
    jobs->scrollTo(jobs->model()->index(row, 0));
    w.h.settle(10);
    w.flowWorkId = list->model()->workIdAt(row);
    w.flowQueue = q;
    w.flowSigned = false;
    ScreenHarness::tapRow(jobs, row);
    QVERIFY2(w.h.waitForView(Details, 3000), qPrintable(w.h.activeName()));
    w.h.settle(10);
    w.note(QStringLiteral(", queue %1 open again").arg(q));
    if (!w.h.enabled(QStringLiteral("btnProcess"))) {
        w.note(QStringLiteral(" (an item to pick first)"));
        return;
    }
    const Walk::Strokes kept = w.keptStrokes[{w.flowWorkId, q}];
    if (!toSignature(w))
        return;
    w.h.settle(10);
    QVERIFY2(w.r.pad() && !kept.isEmpty() && w.r.pad()->strokes() == kept,
             qPrintable(QStringLiteral("queue %1: the customer's strokes, withdrawn by Back from the contact screen, are not on its pad after a restart").arg(q)));
    w.reached.insert(QStringLiteral("strokes kept"));
}

// Opens a job of the to-do list (the queue, on a counter) that is no signing
// and, when it can be signed, signs it and taps OK; on a full disk when
// `fullDisk`. The walk stays on the screen it reaches.
void signJob(Walk &w, bool fullDisk)
{
    views::ToDoList *list = w.toDoList();
    QVERIFY(list);
    w.h.settle(10);
    QList<int> rows;
    for (int i = 0; i < list->model()->count(); ++i)
        if (!w.db()->isSigning(list->model()->workIdAt(i)))
            rows.append(i);
    if (rows.isEmpty() || w.busy() || !w.h.find<QListView>(QStringLiteral("listToDo"))->isEnabled()) {
        w.note(QStringLiteral(" (nothing to open)"));
        QVERIFY(w.backToRest());
        return;
    }
    const int row = rows.at(w.pick(int(rows.size())));
    const qint32 workId = list->model()->workIdAt(row);
    auto *jobs = w.h.find<QListView>(QStringLiteral("listToDo"));
    jobs->scrollTo(jobs->model()->index(row, 0));
    w.h.settle(10);
    ScreenHarness::tapRow(jobs, row);
    QVERIFY2(w.h.waitForView(Details, 3000), qPrintable(w.h.activeName()));
    w.h.settle(10);
    const auto opened = w.db()->retrieveDocument(workId);
    QVERIFY2(opened, qPrintable(QStringLiteral("the list opened job %1, which the job database does not hold").arg(workId)));
    w.flowWorkId = workId;
    w.flowQueue = opened->queueId();
    w.flowSigned = false;
    w.note(QStringLiteral(" queue %1").arg(w.flowQueue));
    if (!w.h.enabled(QStringLiteral("btnProcess"))) {
        w.note(QStringLiteral(" (an item to pick first)"));
        return;
    }
    if (toSignature(w))
        w.h.settle(10);
}

// On the job's details: on to the signature screen.
void process(Walk &w)
{
    if (w.flowWorkId <= 0) {
        w.flowWorkId = w.h.vs().workId();
        w.flowQueue = w.db()->retrieveDocument(w.flowWorkId)->queueId();
        w.flowSigned = false;
    }
    w.note(QStringLiteral(" queue %1").arg(w.flowQueue));
    if (toSignature(w))
        w.h.settle(10);
}

// On the signature screen: the customer signs (anew) and the driver taps OK.
void signAndOk(Walk &w, bool fullDisk)
{
    QList<QPoint> points;
    for (int i = 0; i < 4; ++i)
        points.append(QPoint(10 + w.pick(200), 10 + w.pick(200)));
    QVERIFY2(w.r.pad()->width() > 220 && w.r.pad()->height() > 220, "the pad is smaller than the strokes drawn on it");
    w.r.draw(points);
    w.padNow.append(views::SignaturePad::Stroke(points.begin(), points.end()));
    const QByteArray drawn = w.signatureOf(w.padNow);
    // The stored kind rules until the office's check says otherwise.
    const QString kind = w.h.vs().runMode().isEmpty() ? RunMode::ofKind(w.stored().deviceMobile()) : w.h.vs().runMode();
    const bool mobile = kind == RunMode::MOBILE;
    {
        std::optional<FullDisk> full;
        if (fullDisk) {
            full.emplace(w.db()->filePath(), w.room);
            QVERIFY(full->ok());
        }
        QVERIFY(w.h.click(QStringLiteral("btnConfirm")));
        w.h.settle(10);
    }
    w.h.waitFor([&] { return w.settled(); }, 3000);
    QVERIFY2(!(mobile && w.h.activeName() == ToDo),
             "a signing on a mobile device went straight back to the list, without the contact screen");
    if (!mobile && w.h.activeName() == ToDo) {
        // A counter's signing has no contact screen: OK stores it and the
        // queue sends it.
        if (w.flowSigned && !w.flowSignature.isEmpty())
            w.abandoned.append(w.flowSignature);
        w.mustArrive[w.flowQueue] = Walk::Signed{w.officeOfQueue(w.flowQueue), w.storedName(), drawn};
        w.flowWorkId = -1;
        w.flowSigned = false;
        w.note(QStringLiteral(" (as a counter)"));
        w.reached.insert(QStringLiteral("counter signed"));
        return;
    }
    if (w.h.activeName() != Contact) {
        // Not stored: what was signed before stands as it was.
        QVERIFY2(fullDisk, qPrintable(w.h.activeName()));
        w.note(QStringLiteral(" (not stored)"));
        return;
    }
    // A signing made over an earlier one replaces it: the earlier is not the customer's.
    if (w.flowSigned && !w.flowSignature.isEmpty())
        w.abandoned.append(w.flowSignature);
    w.flowSigned = true;
    w.flowSignature = drawn;
    // Kept with the signing: the contact screen's Back leaves them the job's.
    w.keptStrokes[{w.flowWorkId, w.flowQueue}] = w.padNow;
}

// Back one screen, from wherever the walk is; on a full disk when `fullDisk`.
void backOne(Walk &w, bool fullDisk)
{
    const QString from = w.h.activeName();
    {
        std::optional<FullDisk> full;
        if (fullDisk) {
            full.emplace(w.db()->filePath(), w.room);
            QVERIFY(full->ok());
        }
        QVERIFY(w.h.click(QStringLiteral("btnBack")));
        w.h.waitFor([&] { return w.settled() && w.h.activeName() != from; }, 3000);
        w.h.settle(10);
    }
    w.note(QStringLiteral(" from %1 to %2").arg(from, w.h.activeName()));
    // Backing out past the contact screen takes the signing back: the
    // signature screen's OK stores one anew. A Back that could not write
    // that keeps the driver on the contact screen, the job still signed.
    if (from == Contact && w.h.activeName() != Contact && w.flowSigned) {
        w.abandoned.append(w.flowSignature);
        w.flowSigned = false;
    }
    // Backing out of the signature screen drops the customer's strokes; on
    // a full disk the drop may fail, and the strokes stay the job's.
    if (from == Signature && w.h.activeName() != Signature && !fullDisk)
        w.keptStrokes.erase(w.padJob);
    if (from == Details)
        w.flowWorkId = -1;
}

void finish(Walk &w, bool fullDisk)
{
    {
        std::optional<FullDisk> full;
        if (fullDisk) {
            full.emplace(w.db()->filePath(), w.room);
            QVERIFY(full->ok());
        }
        QVERIFY(w.h.click(QStringLiteral("btnNext")));
        QVERIFY(w.h.waitForView(ToDo, 3000));
        w.h.settle(10);
    }
    w.mustArrive[w.flowQueue] = Walk::Signed{w.officeOfQueue(w.flowQueue), w.storedName(), w.flowSignature};
    w.flowWorkId = -1;
    w.flowSigned = false;
}

void syncAll(Walk &w)
{
    QVERIFY(w.h.click(QStringLiteral("btnSync")));
    QVERIFY(w.h.waitForView(QStringLiteral("SyncList")));
    // The list checks the connection before Sync All is offered.
    if (const auto ping = waitingCall(w, {QStringLiteral("ping")}))
        answerCall(w, *ping->first, ping->second, false);
    if (!w.busy() && w.h.click(QStringLiteral("btnSync")))
        w.note(QStringLiteral(", Sync All"));
    // The driver stays on the list as often as not.
    if (w.chance(50))
        QVERIFY(w.backToRest());
}

void download(Walk &w)
{
    QVERIFY(w.toDoList());
    if (!w.h.click(QStringLiteral("btnRefresh")))
        w.note(QStringLiteral(" (Refresh not offered)"));
    w.h.settle(10);
}

// A moment passes: the queue's tick on a counter, the screens' short waits.
void timePasses(Walk &w)
{
    w.h.fire(components::CounterQueue::DefaultDelayMs + 1);
    w.h.settle(10);
}

// The counter's queue ticks, and the office answers what the tick sends
// (a download, the parked jobs) as the seed chooses, until it waits for
// nothing more.
void counterWorks(Walk &w)
{
    timePasses(w);
    int ticks = 1;
    for (int n = 0; n < 16 && !QTest::currentTestFailed(); ++n) {
        const auto call = waitingCall(w, {QStringLiteral("getBatch_id"), QStringLiteral("logAuditMobileDevice"),
                                          QStringLiteral("getJobsWhichHaveBeenReAssigned"), QStringLiteral("getSigcapQueueIdsForDevice"),
                                          QStringLiteral("getDocForSigcapQueueId"), QStringLiteral("pickDocuments"),
                                          QStringLiteral("verifyDeviceName"), QStringLiteral("syncHireMovement")});
        if (!call) {
            // The check done, the queue's work starts at its next tick.
            if (ticks++ == 3)
                return;
            timePasses(w);
            continue;
        }
        answerCall(w, *call->first, call->second, false);
    }
}

// Settings over Home or the queue, as the driver opens it: a double tap on the header.
void openSettings(Walk &w)
{
    QTest::mouseDClick(w.h.find(QStringLiteral("header")), Qt::LeftButton);
    QVERIFY(w.h.waitForView(Settings, 3000));
}

// In Settings: answers what the change asks (the question, the sends that
// go first, the ping, the check of the name) until it has ended one way or
// another. The office answers each call as the seed chooses.
void driveChange(Walk &w, bool fullDisk = false, bool allYes = false)
{
    for (int n = 0; n < 30; ++n) {
        w.h.settle(10);
        if (w.h.messageBox()) {
            if (!w.h.answerBox(QStringLiteral("Yes")))
                w.h.answerBox(QStringLiteral("OK"));
            continue;
        }
        const auto call = waitingCall(w, {QStringLiteral("ping"), QStringLiteral("verifyDeviceName"), QStringLiteral("syncHireMovement")});
        if (!call)
            return;
        // The change's own calls: mostly answered and heard.
        if (allYes || w.chance(70)) {
            w.note(QStringLiteral(": %1#%2 %3 yes").arg(call->first->name).arg(call->second).arg(call->first->call(call->second).operation));
            w.heardOn(fullDisk, *call->first, call->second);
            w.answerWith(*call->first, call->second, Did::Answered, w.answerOf(*call->first, call->second));
        } else {
            answerCall(w, *call->first, call->second, fullDisk, true);
        }
        if (QTest::currentTestFailed())
            return;
    }
}

// The change's button tapped, its question answered yes, the disk full
// from then on when asked, and the change driven to its end. False when
// the button was not offered.
bool tapAndChange(Walk &w, const QString &button, const QString &label, bool fullDisk)
{
    std::optional<FullDisk> full;
    if (!w.h.click(button)) {
        w.note(QStringLiteral(" (%1 not offered)").arg(label));
        return false;
    }
    w.h.settle(10);
    if (w.h.messageBox())
        w.h.answerBox(QStringLiteral("Yes"));
    if (fullDisk) {
        full.emplace(w.db()->filePath(), w.room);
        [&] { QVERIFY(full->ok()); }();
        if (QTest::currentTestFailed())
            return true;
    }
    driveChange(w, fullDisk);
    return true;
}

// A change of name in Settings: the stored server pinged (once or twice),
// the new name typed and verified, on a full disk or killed at the commit
// as the variant says.
void rename(Walk &w, bool fullDisk)
{
    const QString now = w.storedName();
    QString to = now;
    while (to == now)
        to = Names.at(w.pick(int(Names.size())));
    w.note(QStringLiteral(" %1 to %2").arg(now, to));
    if (!w.h.click(QStringLiteral("btnPing"))) {
        w.note(QStringLiteral(" (Ping not offered)"));
        return;
    }
    if (w.chance(25))
        w.h.click(QStringLiteral("btnPing"));
    driveChange(w);
    if (!w.h.enabled(QStringLiteral("btnVerify"))) {
        w.note(QStringLiteral(" (not connected: %1)").arg(w.h.text(QStringLiteral("lblInfo"))));
        return;
    }
    QVERIFY(w.h.type(QStringLiteral("txtDevice"), to));
    if (!tapAndChange(w, QStringLiteral("btnVerify"), QStringLiteral("Verify"), fullDisk) || QTest::currentTestFailed())
        return;
    w.note(QStringLiteral(" (now %1: %2)").arg(w.storedName(), w.h.text(QStringLiteral("lblInfo")).replace(u'\n', u' ')));
}

// A change of office in Settings: the other office's address typed and
// pinged; the question answered yes.
void changeServer(Walk &w, bool fullDisk)
{
    Office *now = w.storedOffice();
    Office *to = now == &w.A ? &w.B : &w.A;
    w.note(QStringLiteral(" to %1").arg(to->name));
    QVERIFY(w.h.type(QStringLiteral("txtIP"), to->address));
    QVERIFY(w.h.type(QStringLiteral("txtPort"), to->port));
    if (!tapAndChange(w, QStringLiteral("btnPing"), QStringLiteral("Ping"), fullDisk) || QTest::currentTestFailed())
        return;
    Office *after = w.storedOffice();
    w.note(QStringLiteral(" (now at %1: %2)").arg(after ? after->name : QStringLiteral("?"), w.h.text(QStringLiteral("lblInfo")).replace(u'\n', u' ')));
}

// The no-id window: a ping stores the other office (the device has no id
// there yet), and the device check that follows fails, the office down for
// that call; then downloads and the counter's ticks. None asks as device 0.
void noIdWindow(Walk &w)
{
    Office *now = w.storedOffice();
    Office *to = now == &w.A ? &w.B : &w.A;
    w.note(QStringLiteral(" to %1").arg(to->name));
    QVERIFY(w.h.type(QStringLiteral("txtIP"), to->address));
    QVERIFY(w.h.type(QStringLiteral("txtPort"), to->port));
    if (!w.h.click(QStringLiteral("btnPing"))) {
        w.note(QStringLiteral(" (Ping not offered)"));
        return;
    }
    w.h.settle(10);
    if (w.h.messageBox())
        w.h.answerBox(QStringLiteral("Yes"));
    driveChange(w, false, true);
    if (QTest::currentTestFailed())
        return;
    Office *after = w.storedOffice();
    w.note(QStringLiteral(" (now at %1 as device %2: %3)")
               .arg(after ? after->name : QStringLiteral("?"))
               .arg(w.stored().deviceId())
               .arg(w.h.text(QStringLiteral("lblInfo")).replace(u'\n', u' ')));
    if (w.stored().deviceId() == 0)
        w.reached.insert(QStringLiteral("no id"));
    backOne(w, false);
    if (QTest::currentTestFailed())
        return;
    // Every check of the name now fails once: the office is down for it.
    const auto failChecks = [&] {
        while (const auto check = waitingCall(w, {QStringLiteral("verifyDeviceName")})) {
            w.note(QStringLiteral("; %1#%2 verifyDeviceName fails").arg(check->first->name).arg(check->second));
            check->first->did[check->second] = Did::Failed;
            check->first->calls.failCall(check->second);
            w.h.settle(10);
        }
    };
    failChecks();
    w.h.settle(10);
    while (w.h.messageBox() && w.h.answerBox(QStringLiteral("OK")))
        w.h.settle(10);
    if (!w.atRest())
        return;
    w.note(QStringLiteral("; download"));
    download(w);
    failChecks();
    for (int k = 0; k < 4 && !QTest::currentTestFailed(); ++k) {
        if (const auto call = waitingCall(w, {QStringLiteral("getBatch_id"), QStringLiteral("logAuditMobileDevice"),
                                              QStringLiteral("getJobsWhichHaveBeenReAssigned"), QStringLiteral("getSigcapQueueIdsForDevice"),
                                              QStringLiteral("getDocForSigcapQueueId"), QStringLiteral("pickDocuments"), QStringLiteral("verifyDeviceName")}))
            answerCall(w, *call->first, call->second, false);
        w.note(QStringLiteral("; time passes"));
        timePasses(w);
    }
}

// A change of name or office left half made: the disk fills at its commit,
// and Home's settle of it on the way back fails too. The disk free again,
// the driver tries the work Home offers (a returns report, an item booking,
// a download, Sync All, a signing; the queue's work on a counter). The app
// refuses each while the lists are another owner's than the identity
// stored, saying why; what it lets through must reach the lists' office
// under their name.
void workWhileHalfMade(Walk &w)
{
    w.fillAtCommit = true;
    if (w.chance(50))
        rename(w, false);
    else
        changeServer(w, false);
    if (QTest::currentTestFailed())
        return;
    const auto halfMade = [&] {
        const auto [name, office] = w.listsOwner();
        return !name.isEmpty() && (name != w.storedName() || office != w.storedOffice());
    };
    if (!halfMade() || !w.filledAtCommit) {
        w.note(QStringLiteral("; not half made"));
        return;
    }
    w.reached.insert(QStringLiteral("half made"));
    while (w.h.messageBox() && (w.h.answerBox(QStringLiteral("OK")) || w.h.answerBox(QStringLiteral("No"))))
        w.h.settle(10);
    if (w.h.activeName() == Settings)
        backOne(w, false);
    w.filledAtCommit.reset();
    w.note(QStringLiteral(", the disk free again"));
    if (QTest::currentTestFailed() || !w.atRest() || !halfMade()) {
        w.note(QStringLiteral(" (%1)").arg(w.atRest() ? QStringLiteral("settled on the way back") : w.h.activeName()));
        return;
    }
    w.reached.insert(QStringLiteral("work half made"));
    if (w.counter()) {
        w.note(QStringLiteral("; the queue ticks"));
        counterWorks(w);
        return;
    }
    switch (w.pick(5)) {
    case 0:
        if (w.h.enabled(QStringLiteral("btnReturn"))) {
            w.note(QStringLiteral("; Offload"));
            return offload(w);
        }
        break;
    case 1:
        w.note(QStringLiteral("; pick an item"));
        return pickItem(w);
    case 2:
        w.note(QStringLiteral("; download"));
        return download(w);
    case 3:
        if (w.h.enabled(QStringLiteral("btnSync"))) {
            w.note(QStringLiteral("; Sync All"));
            return syncAll(w);
        }
        break;
    default:
        w.note(QStringLiteral("; open a job and sign"));
        return signJob(w, false);
    }
    w.note(QStringLiteral("; Home offers no such work: %1").arg(w.h.text(QStringLiteral("lblInfo")).replace(u'\n', u' ')));
}

// Clear Database in Settings, yes to the question and the office's leave
// given. While work runs it is refused. What the device held is gone: the
// jobs it was told the device took are no longer the device's to keep, and
// the signed jobs no office has are lost by the driver's choice.
void clearDatabase(Walk &w)
{
    const bool running = !w.h.session->workRunning().isEmpty();
    QVERIFY(w.h.click(QStringLiteral("btnInitDB")));
    w.h.settle(10);
    if (running) {
        w.note(QStringLiteral(" (work runs)"));
        QVERIFY2(!w.h.messageBox(), "Clear asked its question while work ran");
        return;
    }
    if (!w.h.messageBox()) {
        w.note(QStringLiteral(" (%1)").arg(w.h.text(QStringLiteral("lblInfo"))));
        return;
    }
    QVERIFY(w.h.answerBox(QStringLiteral("Yes")));
    const auto call = waitingCall(w, {QStringLiteral("verifyCanClearDatabase")});
    if (!call) {
        w.note(QStringLiteral(" (%1)").arg(w.h.text(QStringLiteral("lblInfo"))));
        return;
    }
    w.answerWith(*call->first, call->second, Did::Answered, amf::Value(true));
    w.h.settle(10);
    if (!w.h.answerBox(QStringLiteral("OK"))) {
        w.note(QStringLiteral(" (%1)").arg(w.h.text(QStringLiteral("lblInfo"))));
        return;
    }
    w.note(QStringLiteral(" (cleared)"));
    cleared(w);
}

// What a Clear leaves: the jobs the office was told the device took are no
// longer the device's to keep, the signed jobs no office has are lost by the
// driver's choice, and the office queues new work for the name stored.
void cleared(Walk &w)
{
    w.told.clear();
    for (Office *o : w.offices())
        w.clearedAt[o] = o->count();
    std::erase_if(w.mustArrive, [&](const auto &job) {
        for (Office *o : w.offices())
            for (int i = 0; i < o->count(); ++i)
                if (o->call(i).operation == QLatin1String("syncHireMovement") && o->carriedOut(i) && o->queuesOf(i).contains(job.first))
                    return false;
        return true;
    });
    if (Office *o = w.storedOffice())
        for (int k = 0; k < 4; ++k)
            w.queueFor(o, w.storedName());
}

// Clear asked for, and while the office's leave is out a change commits
// (another name, another office, or the same name verified again); then the
// leave comes. It was given for the owner asked about: it clears nothing of
// another.
void clearHeldAcrossChange(Walk &w)
{
    if (!w.h.session->workRunning().isEmpty()) {
        w.note(QStringLiteral(" (work runs)"));
        return;
    }
    QVERIFY(w.h.click(QStringLiteral("btnInitDB")));
    w.h.settle(10);
    if (!w.h.messageBox()) {
        w.note(QStringLiteral(" (%1)").arg(w.h.text(QStringLiteral("lblInfo"))));
        return;
    }
    QVERIFY(w.h.answerBox(QStringLiteral("Yes")));
    const auto call = waitingCall(w, {QStringLiteral("verifyCanClearDatabase")});
    if (!call) {
        w.note(QStringLiteral(" (%1)").arg(w.h.text(QStringLiteral("lblInfo"))));
        return;
    }
    Office *askedAt = call->first;
    const QString asked = askedAt->nameOf(call->second).trimmed();
    w.note(QStringLiteral(": %1 held;").arg(askedAt->line(call->second)));
    const int kind = w.pick(3);
    if (kind == 0) {
        rename(w, false);
    } else if (kind == 1) {
        changeServer(w, false);
    } else {
        // The same name verified again.
        w.note(QStringLiteral(" %1 verified again").arg(w.storedName()));
        if (w.h.click(QStringLiteral("btnPing"))) {
            driveChange(w, false, true);
            if (w.h.enabled(QStringLiteral("btnVerify")) && w.h.type(QStringLiteral("txtDevice"), w.storedName()))
                tapAndChange(w, QStringLiteral("btnVerify"), QStringLiteral("Verify"), false);
        }
    }
    if (QTest::currentTestFailed())
        return;
    if (askedAt->call(call->second).answered || askedAt->call(call->second).dropped()) {
        // Dropped with the change: the office's leave reaches no one.
        w.note(QStringLiteral("; the leave is dropped: %1").arg(w.h.text(QStringLiteral("lblInfo")).replace(u'\n', u' ')));
        if (!askedAt->call(call->second).answered)
            w.answerWith(*askedAt, call->second, Did::Answered, amf::Value(true));
        w.h.settle(10);
        while (w.h.messageBox() && (w.h.answerBox(QStringLiteral("OK")) || w.h.answerBox(QStringLiteral("No"))))
            w.h.settle(10);
        return;
    }
    const int before = FileReader(w.jobFile()).value(QStringLiteral("SELECT count(*) FROM work")).toInt();
    w.note(QStringLiteral("; %1 gives its leave").arg(askedAt->name));
    w.answerWith(*askedAt, call->second, Did::Answered, amf::Value(true));
    w.h.settle(10);
    while (w.h.messageBox() && (w.h.answerBox(QStringLiteral("OK")) || w.h.answerBox(QStringLiteral("No"))))
        w.h.settle(10);
    const int after = FileReader(w.jobFile()).value(QStringLiteral("SELECT count(*) FROM work")).toInt();
    if (before > 0 && after == 0) {
        QVERIFY2(askedAt == w.storedOffice() && asked == w.storedName(),
                 qPrintable(QStringLiteral("Clear ran on the leave %1 gave for %2, with %3 at %4 in force:\n    %5")
                                .arg(askedAt->name, asked, w.storedName(), w.storedOffice() ? w.storedOffice()->name : QStringLiteral("?"),
                                     askedAt->line(call->second))));
        w.note(QStringLiteral(" (cleared)"));
        cleared(w);
    } else {
        w.note(QStringLiteral(" (%1)").arg(w.h.text(QStringLiteral("lblInfo")).replace(u'\n', u' ')));
    }
}

// Opens a job with a serialised line that has no item and picks one: the
// office lists two free items, the driver taps one (and again, when the
// screen says the office may have booked one already, as the driver
// chooses) and goes Back; the booking's answer comes whenever the office
// gives it.
void pickItem(Walk &w)
{
    views::ToDoList *list = w.toDoList();
    QVERIFY(list);
    w.h.settle(10);
    QList<int> rows;
    for (int i = 0; i < list->model()->count(); ++i) {
        const qint32 id = list->model()->workIdAt(i);
        const auto job = w.db()->retrieveDocument(id);
        if (job && !w.db()->isSigning(id) && job->details()->length() > 0
            && job->details()->getItemAt(0).objectAs<HmdetailVO>()->reg().isEmpty())
            rows.append(i);
    }
    // The list opens no job while a send is out.
    if (rows.isEmpty() || w.busy() || !w.h.find<QListView>(QStringLiteral("listToDo"))->isEnabled()) {
        w.note(QStringLiteral(" (none to pick)"));
        QVERIFY(w.backToRest());
        return;
    }
    const int row = rows.at(w.pick(int(rows.size())));
    const qint32 workId = list->model()->workIdAt(row);
    const auto job = w.db()->retrieveDocument(workId);
    const qint32 lineKey = job->details()->getItemAt(0).objectAs<HmdetailVO>()->hmdetailId();
    w.note(QStringLiteral(" queue %1").arg(job->queueId()));
    auto *jobs = w.h.find<QListView>(QStringLiteral("listToDo"));
    jobs->scrollTo(jobs->model()->index(row, 0));
    w.h.settle(10);
    ScreenHarness::tapRow(jobs, row);
    QVERIFY2(w.h.waitForView(Details, 3000), qPrintable(w.h.activeName()));
    w.h.settle(10);
    ScreenHarness::tapRow(w.h.find<QListView>(QStringLiteral("listDetails")), 0);
    w.h.settle(10);
    if (w.h.activeName() != QLatin1String("PickSingle")) {
        w.note(QStringLiteral(" (details say: %1)").arg(w.h.text(QStringLiteral("lblInfo"))));
        QVERIFY(w.backToRest());
        return;
    }
    const auto singles = waitingCall(w, {QStringLiteral("availableSingles")});
    if (!singles) {
        w.note(QStringLiteral(" (no items asked for: %1)").arg(w.h.text(QStringLiteral("lblInfo"))));
        QVERIFY(w.backToRest());
        return;
    }
    QVERIFY(w.answerWith(*singles->first, singles->second, Did::Answered, w.answerOf(*singles->first, singles->second)));
    w.h.settle(10);
    auto *items = w.h.find<QListView>(QStringLiteral("list"));
    if (!items || items->model()->rowCount() != 2) {
        w.note(QStringLiteral(" (no items: %1)").arg(w.h.text(QStringLiteral("lblInfo"))));
        QVERIFY(w.backToRest());
        return;
    }
    const int chosen = w.pick(2);
    std::map<Office *, int> before;
    for (Office *o : w.offices())
        before[o] = o->count();
    ScreenHarness::tapRow(items, chosen);
    w.h.settle(10);
    int taps = 1;
    if (w.h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("again to book it anyway")) && w.pick(2) == 0) {
        for (Office *o : w.offices())
            before[o] = o->count();
        ScreenHarness::tapRow(items, chosen);
        w.h.settle(10);
        ++taps;
    }
    w.note(QStringLiteral(" (%1 tap%2)").arg(taps).arg(taps > 1 ? QStringLiteral("s") : QString()));
    for (Office *o : w.offices())
        for (int i = before[o]; i < o->count(); ++i)
            if (o->call(i).operation == QLatin1String("specifySingle")) {
                w.bookingOf[{o, i}] = {job->queueId(), lineKey};
                if (taps > 1)
                    w.secondTaps.insert({o, i});
                w.note(QStringLiteral(" booked at %1#%2").arg(o->name).arg(i));
            }
    if (w.chance(50))
        QVERIFY(w.backToRest());
}

// Opens the returns screen and, when the office greets it, taps Offload
// (again, when the screen asks, as the driver chooses); the answer comes
// whenever the office gives it.
void offload(Walk &w)
{
    QVERIFY(w.h.click(QStringLiteral("btnReturn")));
    QVERIFY(w.h.waitForView(QStringLiteral("ActualReturns"), 3000));
    w.h.settle(10);
    auto *screen = qobject_cast<views::ActualReturns *>(w.h.active());
    QVERIFY(screen);
    // The screen's ping: mostly greeted, so that reports go out.
    if (const auto ping = waitingCall(w, {QStringLiteral("ping")})) {
        if (w.chance(70)) {
            w.note(QStringLiteral(": %1#%2 ping yes").arg(ping->first->name).arg(ping->second));
            w.answerWith(*ping->first, ping->second, Did::Answered, w.answerOf(*ping->first, ping->second));
            w.h.settle(10);
        } else {
            answerCall(w, *ping->first, ping->second, false);
        }
    }
    if (w.h.enabled(QStringLiteral("btnOffload"))) {
        std::map<Office *, int> before;
        for (Office *o : w.offices())
            before[o] = o->count();
        QVERIFY(w.h.click(QStringLiteral("btnOffload")));
        w.h.settle(10);
        int taps = 1;
        if (screen->info()->text() == Offload::SendAgainText && w.pick(2) == 0) {
            for (Office *o : w.offices())
                before[o] = o->count();
            QVERIFY(w.h.click(QStringLiteral("btnOffload")));
            w.h.settle(10);
            ++taps;
        }
        w.note(QStringLiteral(" (%1 tap%2)").arg(taps).arg(taps > 1 ? QStringLiteral("s") : QString()));
        if (taps > 1)
            for (Office *o : w.offices())
                for (int i = before[o]; i < o->count(); ++i)
                    if (o->call(i).operation == QLatin1String("physicalReturns"))
                        w.secondTaps.insert({o, i});
    }
    if (w.chance(50))
        QVERIFY(w.backToRest());
}

// ---------------------------------------------------------------- invariants

// Each job signed on the device reaches the office that gave it, under the
// name that downloaded it, with the customer's signature, and once the
// device has heard so, never again; until an office has it, it is on exactly
// one list of its owner: a signing or parked, with the customer's signature.
QString signedJobsReachTheirOffice(Walk &w)
{
    FileReader file(w.jobFile());
    for (const auto &[q, job] : w.mustArrive) {
        int carried = 0;
        bool heard = false;
        for (Office *o : w.offices())
            for (int i = 0; i < o->count(); ++i) {
                if (o->call(i).operation != QLatin1String("syncHireMovement") || !o->queuesOf(i).contains(q))
                    continue;
                if (heard)
                    return QStringLiteral("queue %1 was sent again after the device heard the office had it:%2").arg(q).arg(w.ledgerOf(q));
                if (!o->carriedOut(i))
                    continue;
                ++carried;
                if (o != job.office)
                    return QStringLiteral("queue %1, given by %2, reached %3:%4").arg(q).arg(job.office->name, o->name, w.ledgerOf(q));
                if (!job.name.isEmpty() && o->nameOf(i) != job.name)
                    return QStringLiteral("queue %1, downloaded as %2, reached the office as %3:%4").arg(q).arg(job.name, o->nameOf(i), w.ledgerOf(q));
                if (o->signatureOf(i) != job.signature)
                    return QStringLiteral("queue %1 reached the office with another signature than the customer's:%2").arg(q).arg(w.ledgerOf(q));
                heard = w.heard(o, i);
            }
        if (carried > 0)
            continue;
        const auto rows = file.rows(QStringLiteral("SELECT w.status, w.signature, (SELECT count(*) FROM work_signed s WHERE s.work_id = w.id) "
                                                   "FROM work w WHERE w.queueid = ? AND w.deleted = 0"),
                                    {q});
        int onLists = 0;
        for (const auto &row : rows) {
            const int status = row.at(0).toInt();
            const bool signing = row.at(2).toInt() > 0;
            if (status == LocalDB::Parked || (signing && status != LocalDB::Complete && status != LocalDB::ToReturn)) {
                ++onLists;
                if (row.at(1).toByteArray() != job.signature)
                    return QStringLiteral("queue %1 waits with another signature than the customer's:%2").arg(q).arg(w.ledgerOf(q));
            }
        }
        if (onLists != 1)
            return QStringLiteral("queue %1 is at no office and on %2 lists of the device (%3 rows):%4")
                .arg(q).arg(onLists).arg(rows.size()).arg(w.ledgerOf(q));
    }
    return {};
}

// A pad opened for a job shows nothing, or exactly the strokes the customer
// drew for that job and kept at OK; from then on it shows what it opened
// with and the strokes drawn since, nothing else.
QString padShowsItsOwnStrokes(Walk &w)
{
    if (!w.settled() || w.h.activeName() != Signature || !w.r.pad())
        return {};
    views::SignaturePad *pad = w.r.pad();
    const qint32 workId = w.h.vs().workId();
    const qint32 q = workId == w.flowWorkId ? w.flowQueue : w.db()->retrieveDocument(workId)->queueId();
    const std::pair<qint32, qint32> job{workId, q};
    const auto describe = [](const Walk::Strokes &strokes) {
        QStringList out;
        for (const auto &stroke : strokes)
            out << views::SignaturePad::pathData(stroke);
        return out.isEmpty() ? QStringLiteral("nothing") : out.join(QStringLiteral("; "));
    };
    if (pad != w.padSeen || job != w.padJob) {
        const auto kept = w.keptStrokes.find(job);
        if (!pad->strokes().isEmpty() && (kept == w.keptStrokes.end() || pad->strokes() != kept->second))
            return QStringLiteral("queue %1's pad opened showing %2, where the customer's strokes kept for it are %3")
                .arg(q).arg(describe(pad->strokes()), kept == w.keptStrokes.end() ? QStringLiteral("none") : describe(kept->second));
        w.padSeen = pad;
        w.padJob = job;
        w.padNow = pad->strokes();
        return {};
    }
    if (pad->strokes() != w.padNow)
        return QStringLiteral("queue %1's pad shows %2, where it opened with and was drawn %3").arg(q).arg(describe(pad->strokes()), describe(w.padNow));
    return {};
}

// No signing the driver backed out of reaches any office.
QString abandonedNeverSent(Walk &w)
{
    for (Office *o : w.offices())
        for (int i = 0; i < o->count(); ++i)
            if (o->call(i).operation == QLatin1String("syncHireMovement") && w.abandoned.contains(o->signatureOf(i)))
                return QStringLiteral("a signing the driver backed out of reached %1:\n    %2").arg(o->name, o->line(i));
    return {};
}

// Asked again about a job or a line the office has had (report, booking):
// never once the device heard so, and after an answer that never came, only
// on the driver's second tap. A booking heard on a full disk, whose item the
// line could not take, counts as one that never came when
// `fullDiskInDoubt`: the screen may offer the second tap.
QString askedTwice(Walk &w, const QString &operation, const std::function<QList<qint32>(Office &, int)> &keys, const QString &what,
                   bool fullDiskInDoubt)
{
    for (Office *o : w.offices()) {
        std::map<qint32, std::pair<int, bool>> had;  // key -> (call, heard)
        for (int i = 0; i < o->count(); ++i) {
            if (o->call(i).operation != operation)
                continue;
            for (qint32 k : keys(*o, i)) {
                if (auto it = had.find(k); it != had.end()) {
                    const auto [earlier, heard] = it->second;
                    if (heard || !w.secondTaps.count({o, i}))
                        return QStringLiteral("%1 %2 reached %3 again %4:\n    %5\n    %6")
                            .arg(what).arg(k).arg(o->name, heard ? QStringLiteral("after the device heard it had it")
                                                                 : QStringLiteral("without the driver's second tap"),
                                                  o->line(earlier), o->line(i));
                }
                // An answer heard on a full disk and forgotten by a kill
                // since: asking again is excused.
                const auto late = w.lateOnFullDisk.find({o, i});
                const bool forgotten = (o->heard(i) && !w.heard(o, i)) || (late != w.lateOnFullDisk.end() && late->second != w.kills);
                const bool heard = w.heard(o, i) && !(fullDiskInDoubt && w.heardOnFullDisk.count({o, i}));
                if (o->carriedOut(i) && !forgotten && !(had.count(k) && had[k].second))
                    had[k] = {i, heard};
            }
        }
    }
    return {};
}
QString reportsNotTwice(Walk &w)
{
    return askedTwice(w, QStringLiteral("physicalReturns"), [](Office &o, int i) { return o.queuesOf(i); }, QStringLiteral("the return of queue"),
                      false);
}
QString bookingsNotTwice(Walk &w)
{
    return askedTwice(w, QStringLiteral("specifySingle"),
                      [](Office &o, int i) { return QList<qint32>{qint32(o.call(i).args.value(2).toNumber())}; }, QStringLiteral("line"),
                      true);
}

// A booking the office carried out whose answer the device never heard is
// remembered: the line has its item, or the job database holds the booking.
QString bookingsRemembered(Walk &w)
{
    std::map<std::pair<Office *, qint32>, int> latest;
    for (const auto &[call, booking] : w.bookingOf)
        latest[{call.first, booking.second}] = std::max(latest[{call.first, booking.second}], call.second);
    for (const auto &[key, i] : latest) {
        Office *o = key.first;
        if (!o->carriedOut(i) || o->heard(i) || o != w.storedOffice())
            continue;
        const qint32 q = w.bookingOf[{o, i}].first;
        const qint32 id = w.workIdOfQueue(q);
        if (id <= 0)
            continue;  // the job is not on this owner's lists
        const auto stored = w.db()->retrieveDocument(id)->details()->getItemAt(0).objectAs<HmdetailVO>();
        if (!stored->reg().isEmpty())
            continue;
        if (!w.db()->itemBooking(id, stored->id()))
            return QStringLiteral("the booking of line %1 on queue %2, carried out unheard, is forgotten:\n    %3").arg(key.second).arg(q).arg(o->line(i));
    }
    return {};
}

// Every job on the lists is one the lists' office gave to the lists' name:
// the identity stored, except while a change is half made.
QString listsHoldTheirOwnersJobs(Walk &w)
{
    const auto [name, o] = w.listsOwner();
    for (qint32 q : w.listedQueues())
        if (!o || !w.given[{o, q}].contains(name))
            return QStringLiteral("queue %1 is on the lists of %2 at %3:%4").arg(q).arg(name, o ? o->name : QStringLiteral("?"), w.ledgerOf(q));
    return {};
}

// Every entry an office was told the device took is held under that very
// entry, as that entry's job (a job held under another entry is none the
// device took): on a list of its owner, or finished.
QString takenIsHeld(Walk &w)
{
    FileReader file(w.jobFile());
    const auto [name, now] = w.listsOwner();
    const QList<qint32> listed = w.listedQueues();
    for (const auto &t : w.told) {
        if (w.movedAway.count({t.office, t.queue}))
            continue;
        // A job whose sending the office has, and whose status could not
        // be written yet, is done: it is on no list.
        const int head = w.queue[t.office][t.queue].head;
        const auto rows = file.rows(QStringLiteral("SELECT status, EXISTS (SELECT 1 FROM work_sent s WHERE s.work_id = work.id) FROM work "
                                                   "WHERE queueid = ? AND db = 1 AND hmheadid = ? AND deleted = 0"),
                                    {t.queue, head});
        if (rows.isEmpty()) {
            QString held;
            for (const auto &row : file.rows(QStringLiteral("SELECT id, hmheadid, status, deleted FROM work WHERE queueid = ?"), {t.queue}))
                held += QStringLiteral("\n    the device's job %1 (head %2): status %3, deleted %4").arg(row.at(0).toInt()).arg(row.at(1).toInt()).arg(row.at(2).toInt()).arg(row.at(3).toInt());
            for (const auto &row : file.rows(QStringLiteral("SELECT id, queueid, status FROM work WHERE hmheadid = ? AND deleted = 0"), {head}))
                held += QStringLiteral("\n    the device's job %1 holds head %2 under queue %3: status %4").arg(row.at(0).toInt()).arg(head).arg(row.at(1).toInt()).arg(row.at(2).toInt());
            return QStringLiteral("%1 was told %2 took queue %3 (head %4), and the device holds no such job under that entry:%5%6")
                .arg(t.office->name, t.name).arg(t.queue).arg(head).arg(w.ledgerOf(t.queue), held);
        }
        bool finished = false;
        for (const auto &row : rows)
            finished |= row.at(0).toInt() == LocalDB::Complete || row.at(1).toBool();
        if (t.office == now && t.name == name && !finished && !listed.contains(t.queue))
            return QStringLiteral("%1 was told %2 took queue %3, and it is on none of its lists:%4")
                .arg(t.office->name, t.name).arg(t.queue).arg(w.ledgerOf(t.queue, QStringLiteral("pickDocuments")));
    }
    return {};
}

// Home's counts are the rows of the owner stored, as a query of the file of
// its own counts them.
QString homeCountsTheFile(Walk &w)
{
    if (!w.atRest() || w.counter() || w.h.activeName() != Home)
        return {};
    FileReader file(w.jobFile());
    const auto [name, o] = w.listsOwner();
    if (!o)
        return QStringLiteral("the lists' office is no office");
    // The lists' owner: the name, and the office as "host:port".
    const QVariantList owner{name, QStringLiteral("%1:%2").arg(o->address, o->port)};
    const QString own = QStringLiteral("w.deleted = 0 AND w.id NOT IN (SELECT work_id FROM work_sent) AND w.id IN "
                                       "(SELECT work_id FROM job_owner WHERE device_name = ? AND office = ?)");
    const int todo = file.value(QStringLiteral("SELECT count(*) FROM work w WHERE w.status = 0 AND ") + own, owner).toInt();
    const int sync = file.value(QStringLiteral("SELECT count(*) FROM work w WHERE w.status = 1 AND ") + own, owner).toInt();
    // Returns the office has had are not due: marked so in the file, or
    // heard on a full disk by this run of the app.
    int returns = 0;
    for (const auto &row : file.rows(QStringLiteral("SELECT w.queueid, EXISTS (SELECT 1 FROM returns_mark m WHERE m.work_id = w.id "
                                                    "AND m.queueid = w.queueid AND m.mark = 3) FROM work w WHERE w.status = 3 AND ") + own,
                                     owner))
        if (!row.at(1).toBool() && !w.returnsHeardUnwritten.contains(row.at(0).toInt()))
            ++returns;
    // A collection the office has taken whose status is not written yet is
    // a return due all the same.
    returns += file.value(QStringLiteral("SELECT count(*) FROM work w WHERE w.status = 1 AND w.deleted = 0 AND w.id IN "
                                         "(SELECT work_id FROM work_sent WHERE status = 3) AND w.id IN "
                                         "(SELECT work_id FROM job_owner WHERE device_name = ? AND office = ?)"),
                          owner).toInt();
    const QString shown = w.h.find<QPushButton>(QStringLiteral("btnToDo"))->text() + u' '
        + w.h.find<QPushButton>(QStringLiteral("btnSync"))->text() + u' ' + w.h.find<QPushButton>(QStringLiteral("btnReturn"))->text();
    const QString want = QStringLiteral("To Do (%1) Sync (%2) Returns (%3)").arg(todo).arg(sync).arg(returns);
    if (shown != want)
        return QStringLiteral("Home says %1; the file holds %2").arg(shown, want);
    return {};
}

// Every GPS point reaches only the office it was taken at, under that
// office's id for the name it was taken as (never device 0, never another
// office's id), and none is lost: until an office has it, the file holds it.
QString pointsReachTheirOffice(Walk &w)
{
    const auto pointAt = [&](const QString &lat) -> const Walk::Point * {
        for (const Walk::Point &p : w.points)
            if (std::abs(p.lat - lat.toDouble()) < 1e-7)
                return &p;
        return nullptr;
    };
    for (Office *o : w.offices())
        for (int i = 0; i < o->count(); ++i) {
            const QString lat = o->pointOf(i);
            if (lat.isEmpty())
                continue;
            const Walk::Point *p = pointAt(lat);
            if (!p)
                return QStringLiteral("%1 received a point the device never stored:\n    %2").arg(o->name, o->line(i));
            if (o != p->office)
                return QStringLiteral("the point at %1, taken at %2 as %3, reached %4:\n    %5")
                    .arg(lat, p->office ? p->office->name : QStringLiteral("?"), p->name, o->name, o->line(i));
            const qint32 id = o->deviceIdsOf(i).value(0);
            if (id == 0 || id != o->deviceId(p->name))
                return QStringLiteral("the point at %1, taken as %2, reached %3 as device %4 (%5), not as its %6:\n    %7")
                    .arg(lat, p->name, o->name).arg(id).arg(o->deviceName(id)).arg(o->deviceId(p->name)).arg(o->line(i));
        }
    FileReader file(w.jobFile());
    QList<double> held;
    for (const auto &row : file.rows(QStringLiteral("SELECT lat FROM tracking")))
        held.append(row.at(0).toDouble());
    for (const Walk::Point &p : w.points) {
        bool arrived = false;
        for (Office *o : w.offices())
            for (int i = 0; i < o->count() && !arrived; ++i)
                arrived = o->carriedOut(i) && !o->pointOf(i).isEmpty() && std::abs(o->pointOf(i).toDouble() - p.lat) < 1e-7;
        if (!arrived && std::none_of(held.begin(), held.end(), [&](double lat) { return std::abs(lat - p.lat) < 1e-7; })) {
            QString ledger;
            for (Office *o : w.offices())
                for (int i = 0; i < o->count(); ++i)
                    if (!o->pointOf(i).isEmpty() && std::abs(o->pointOf(i).toDouble() - p.lat) < 1e-7)
                        ledger += QStringLiteral("\n    ") + o->line(i);
            return QStringLiteral("the point at %1, taken at %2 as %3, is lost: no office has it, and the device holds it no more%4")
                .arg(p.lat, 0, 'f', 4).arg(p.office ? p.office->name : QStringLiteral("?"), p.name,
                                          ledger.isEmpty() ? QStringLiteral("\n    (no office received it)") : ledger);
        }
    }
    return {};
}

// Every call that carries a device id carries one its office gave out
// (never device 0), and the one it gave the name stored when the call went
// out, there: never another device's id at that office, nor an id another
// office gave. A GPS point's is the id of the name it was taken as (above).
QString devicesAreTheNameStored(Walk &w)
{
    for (Office *o : w.offices())
        for (int i = 0; i < o->count(); ++i) {
            const QList<qint32> ids = o->deviceIdsOf(i);
            for (qint32 id : ids)
                if (id == 0 || !o->devices.count(id))
                    return QStringLiteral("%1 was called as device %2, an id it never gave out:\n    %3").arg(o->name).arg(id).arg(o->line(i));
            const auto sent = w.sentAs.find({o, i});
            if (ids.isEmpty() || sent == w.sentAs.end() || o->call(i).operation == QLatin1String("synchronize_tracking_event"))
                continue;
            const auto &[name, at] = sent->second;
            for (qint32 id : ids)
                if (at != o || id != o->deviceId(name))
                    return QStringLiteral("%1 was called as device %2 (%3 there) with %4 at %5 stored, whose id there is %6:\n    %7")
                        .arg(o->name).arg(id).arg(o->deviceName(id), name, at ? at->name : QStringLiteral("no office"))
                        .arg(o->deviceId(name)).arg(o->line(i));
        }
    return {};
}

// Every returns report and every item booking reaches only the office that
// gave its jobs, and a report goes under a name the office gave them to:
// never another office's work, nor another name's.
QString workReachesItsOffice(Walk &w)
{
    for (Office *o : w.offices())
        for (int i = 0; i < o->count(); ++i) {
            const QString &op = o->call(i).operation;
            if (op == QLatin1String("physicalReturns")) {
                const QString name = o->nameOf(i);
                for (qint32 q : o->queuesOf(i)) {
                    Office *gave = w.officeOfQueue(q);
                    if (gave != o)
                        return QStringLiteral("the return of queue %1, given by %2, was reported to %3:\n    %4").arg(q).arg(gave->name, o->name, o->line(i));
                    const auto given = w.given.find({o, q});
                    if (given == w.given.end() || !given->second.contains(name))
                        return QStringLiteral("the return of queue %1, which %2 gave to %3, was reported as %4:\n    %5")
                            .arg(q).arg(o->name, given == w.given.end() ? QStringLiteral("no one") : given->second.join(QStringLiteral(", ")), name, o->line(i));
                }
            } else if (op == QLatin1String("specifySingle")) {
                const auto booking = w.bookingOf.find({o, i});
                if (booking != w.bookingOf.end() && w.officeOfQueue(booking->second.first) != o)
                    return QStringLiteral("the booking of line %1 on queue %2, given by %3, reached %4:\n    %5")
                        .arg(booking->second.second).arg(booking->second.first).arg(w.officeOfQueue(booking->second.first)->name, o->name, o->line(i));
            }
        }
    return {};
}

// Every entry a download fetched whole, and stored with its batch (the
// office was told what it took), is held: the device holds its job, or
// holds that job under another entry of the same owner. A copy kept for
// another owner holds nothing for this one.
QString fetchedIsHeld(Walk &w)
{
    FileReader file(w.jobFile());
    for (Office *o : w.offices()) {
        const QString office = components::DeviceChange::officeOf(o->address, o->port);
        for (int i = w.clearedAt[o]; i < o->count(); ++i) {
            if (o->call(i).operation != QLatin1String("getDocForSigcapQueueId") || !o->heard(i) || w.wrongAnswers.count({o, i}))
                continue;
            const qint32 q = o->queuesOf(i).value(0);
            const auto it = w.queue[o].find(q);
            if (it == w.queue[o].end() || it->second.withdrawn || w.movedAway.count({o, q}))
                continue;
            // The same download's report of what it took: before the next
            // download starts.
            int k = -1;
            for (int j = i + 1; j < o->count() && k < 0; ++j) {
                const QString &op = o->call(j).operation;
                if (op == QLatin1String("getBatch_id") || op == QLatin1String("getJobsWhichHaveBeenReAssigned"))
                    break;
                if (op == QLatin1String("pickDocuments"))
                    k = j;
            }
            if (k < 0)
                continue;
            const QString name = o->nameOf(k);
            if (it->second.device != name)
                continue;
            if (file.value(QStringLiteral("SELECT count(*) FROM work WHERE queueid = ? AND deleted = 0"), {q}).toInt() > 0)
                continue;
            if (file.value(QStringLiteral("SELECT count(*) FROM work w WHERE w.hmheadid = ? AND w.db = 1 AND w.deleted = 0 AND w.id IN "
                                          "(SELECT work_id FROM job_owner WHERE device_name = ? AND office = ?)"),
                           {it->second.head, name, office})
                    .toInt()
                > 0)
                continue;
            return QStringLiteral("queue %1 (head %2), fetched whole for %3 and stored with its batch, is held by the device under no entry:\n    %4\n    %5")
                .arg(q).arg(it->second.head).arg(name, o->line(i), o->line(k));
        }
    }
    return {};
}

// A job an office gave for another entry, db or device than asked is never
// stored.
QString wrongJobsNeverStored(Walk &w)
{
    FileReader file(w.jobFile());
    const auto rows = file.rows(QStringLiteral("SELECT id, queueid, db, deleted FROM work WHERE doc_ref = ?"), {Walk::NotAskedFor});
    if (rows.isEmpty())
        return {};
    const auto &row = rows.first();
    return QStringLiteral("the device stored a job given for another entry, db or device than it asked for: job %1, queue %2 on db %3 (deleted %4):%5")
        .arg(row.at(0).toInt()).arg(row.at(1).toInt()).arg(row.at(2).toInt()).arg(row.at(3).toInt()).arg(w.ledgerOf(row.at(1).toInt()));
}

// ---------------------------------------------------------------- the tables

// A disk with a few KB left: with pages of 1 KB, a one-page write (a mark)
// fits where a status move, its row and its index, may not.
rlim_t fewKB(Walk &w)
{
    return rlim_t(1100 + w.pick(3000));
}

void addDriverSteps(Walk &w)
{
    const auto rest = [](Walk &x) { return x.atRest(); };
    const auto restMobile = [](Walk &x) { return x.atRest() && !x.counter(); };
    const auto on = [](const QString &screen) { return [screen](Walk &x) { return x.settled() && !x.h.messageBox() && x.h.activeName() == screen; }; };
    // A counter's queue opens a job once one is queued.
    const auto queueHasJobs = [](Walk &x) {
        auto *queue = qobject_cast<views::ToDoList *>(x.h.active());
        return queue && queue->model()->count() > 0;
    };
    w.steps.append({QStringLiteral("open a job and sign"), 8, [=](Walk &x) { return rest(x) && (!x.counter() || queueHasJobs(x)); },
                    [](Walk &x) { signJob(x, false); }});
    w.steps.append({QStringLiteral("Process"), 3, [](Walk &x) { return x.settled() && !x.h.messageBox() && x.h.activeName() == Details && x.h.enabled(QStringLiteral("btnProcess")); }, process});
    w.steps.append({QStringLiteral("sign and OK"), 8, on(Signature), [](Walk &x) { signAndOk(x, false); }});
    w.steps.append({QStringLiteral("sign and OK on a full disk"), 1, on(Signature), [](Walk &x) { signAndOk(x, true); }});
    for (const QString &screen : {Contact, Signature, Details, ToDo, QStringLiteral("SyncList"), QStringLiteral("ActualReturns"), QStringLiteral("PickSingle")}) {
        const auto can = [screen](Walk &x) {
            auto *back = x.h.find<QAbstractButton>(QStringLiteral("btnBack"));
            return x.settled() && !x.h.messageBox() && x.h.activeName() == screen && back && back->isVisible() && back->isEnabled();
        };
        w.steps.append({QStringLiteral("Back"), screen == ToDo ? 3 : 2, can, [](Walk &x) { backOne(x, false); }});
        w.steps.append({QStringLiteral("Back on a full disk"), 1, can, [](Walk &x) { backOne(x, true); }});
        if (screen == Contact || screen == Signature)
            w.steps.append({QStringLiteral("Back on a disk with a few KB left"), 1, can, [](Walk &x) {
                                x.room = fewKB(x);
                                backOne(x, true);
                            }});
    }
    w.steps.append({QStringLiteral("Finish"), 8, on(Contact), [](Walk &x) { finish(x, false); }});
    w.steps.append({QStringLiteral("Finish on a full disk"), 1, on(Contact), [](Walk &x) { finish(x, true); }});
    w.steps.append({QStringLiteral("Finish on a disk with a few KB left"), 1, on(Contact), [](Walk &x) {
                        x.room = fewKB(x);
                        finish(x, true);
                    }});
    w.steps.append({QStringLiteral("sign and OK on a disk with a few KB left"), 1, on(Signature), [](Walk &x) {
                        x.room = fewKB(x);
                        signAndOk(x, true);
                    }});
    w.steps.append({QStringLiteral("Sync All"), 3, [](Walk &x) { return x.atRest() && !x.counter() && x.h.enabled(QStringLiteral("btnSync")); }, syncAll});
    w.steps.append({QStringLiteral("download"), 3, rest, download});
    w.steps.append({QStringLiteral("Offload"), 6, [](Walk &x) { return x.atRest() && !x.counter() && x.h.enabled(QStringLiteral("btnReturn")); }, offload});
    w.steps.append({QStringLiteral("pick an item"), 2, restMobile, pickItem});
    w.steps.append({QStringLiteral("time passes"), 1, [](Walk &) { return true; }, timePasses});
    // A counter's day is the queue's ticks and the customers signing at it:
    // as much of it as of a van's.
    w.steps.append({QStringLiteral("the counter's queue ticks and its office answers"), 8, [](Walk &x) { return x.counter() && x.atRest(); }, counterWorks});
    w.steps.append({QStringLiteral("open a job at the counter and sign"), 10, [=](Walk &x) { return x.atRest() && x.counter() && queueHasJobs(x); },
                    [](Walk &x) { signJob(x, false); }});
    w.steps.append({QStringLiteral("Process at the counter"), 8, [](Walk &x) {
                        return x.counter() && x.settled() && !x.h.messageBox() && x.h.activeName() == Details && x.h.enabled(QStringLiteral("btnProcess"));
                    }, process});
    w.steps.append({QStringLiteral("sign and OK at the counter"), 8, [on](Walk &x) { return x.counter() && on(Signature)(x); },
                    [](Walk &x) { signAndOk(x, false); }});
    const auto tracking = [](Walk &) { return components::Tracking::getInstance().isTracking(); };
    w.steps.append({QStringLiteral("a position is taken"), 4, tracking, [](Walk &x) { takePosition(x, false); }});
    w.steps.append({QStringLiteral("a position is taken on a full disk"), 1, tracking, [](Walk &x) { takePosition(x, true); }});
    w.steps.append({QStringLiteral("Back from the contact screen, killed, the job opened again"), 2,
                    [](Walk &x) { return x.settled() && !x.h.messageBox() && x.h.activeName() == Contact && x.flowSigned; }, backFromContactKilled});
    w.steps.append({QStringLiteral("kill and restart"), 1, [](Walk &) { return true; }, [](Walk &x) { x.kill(); }});
}

void addSettingsSteps(Walk &w)
{
    const auto inSettings = [](Walk &x) { return x.settled() && !x.h.messageBox() && x.h.activeName() == Settings; };
    w.steps.append({QStringLiteral("open Settings"), 3, [](Walk &x) { return x.atRest(); }, openSettings});
    w.steps.append({QStringLiteral("rename"), 3, inSettings, [](Walk &x) { rename(x, false); }});
    w.steps.append({QStringLiteral("rename on a full disk"), 1, inSettings, [](Walk &x) { rename(x, true); }});
    w.steps.append({QStringLiteral("rename, killed at the commit"), 1, inSettings, [](Walk &x) {
                        x.killAtCommit = true;
                        rename(x, false);
                    }});
    w.steps.append({QStringLiteral("change server"), 3, inSettings, [](Walk &x) { changeServer(x, false); }});
    w.steps.append({QStringLiteral("change server on a full disk"), 1, inSettings, [](Walk &x) { changeServer(x, true); }});
    w.steps.append({QStringLiteral("change server, killed at the commit"), 1, inSettings, [](Walk &x) {
                        x.killAtCommit = true;
                        changeServer(x, false);
                    }});
    w.steps.append({QStringLiteral("rename, the disk filling at its commit"), 1, inSettings, [](Walk &x) {
                        x.fillAtCommit = true;
                        rename(x, false);
                    }});
    w.steps.append({QStringLiteral("change server, the disk filling at its commit"), 1, inSettings, [](Walk &x) {
                        x.fillAtCommit = true;
                        changeServer(x, false);
                    }});
    w.steps.append({QStringLiteral("rename on a disk with a few KB left"), 1, inSettings, [](Walk &x) {
                        x.room = fewKB(x);
                        rename(x, true);
                    }});
    w.steps.append({QStringLiteral("change server on a disk with a few KB left"), 1, inSettings, [](Walk &x) {
                        x.room = fewKB(x);
                        changeServer(x, true);
                    }});
    w.steps.append({QStringLiteral("the no-id window"), 1, inSettings, noIdWindow});
    w.steps.append({QStringLiteral("work while a change is half made"), 2, inSettings, workWhileHalfMade});
    w.steps.append({QStringLiteral("Clear Database"), 1, inSettings, clearDatabase});
    w.steps.append({QStringLiteral("Clear Database, a change while its leave is out"), 1, inSettings, clearHeldAcrossChange});
    w.steps.append({QStringLiteral("Back from Settings"), 4, inSettings, [](Walk &x) { backOne(x, false); }});
    // A counter's driver is at the queue, where its customers sign.
    w.steps.append({QStringLiteral("Back from Settings to the queue"), 60, [inSettings](Walk &x) { return inSettings(x) && (x.counter() || x.stored().deviceMobile() == 0); },
                    [](Walk &x) { backOne(x, false); }});
    // Home's settle of a change half made fails too.
    w.steps.append({QStringLiteral("Back from Settings on a full disk"), 1, inSettings, [](Walk &x) { backOne(x, true); }});
}

void addOfficeSteps(Walk &w)
{
    const auto waiting = [](Walk &x) { return bool(waitingCall(x)); };
    w.steps.append({QStringLiteral("an office answers"), 16, waiting, [](Walk &x) { officeAnswers(x, false); }});
    w.steps.append({QStringLiteral("an office answers on a full disk"), 3, waiting, [](Walk &x) { officeAnswers(x, true); }});
    w.steps.append({QStringLiteral("an office answers on a disk with a few KB left"), 3, waiting, [](Walk &x) {
                        x.room = fewKB(x);
                        officeAnswers(x, true);
                    }});
    w.steps.append({QStringLiteral("an office answers a job request with another job"), 2,
                    [](Walk &x) { return bool(waitingCall(x, {QStringLiteral("getDocForSigcapQueueId")})); }, officeAnswersWrongJob});
    w.steps.append({QStringLiteral("an office carries out a call nobody waits for"), 2, orphanWaits, officeCarriesOutOrphan});
    w.steps.append({QStringLiteral("an office queues a job"), 1, [](Walk &) { return true; }, officeQueues});
    w.steps.append({QStringLiteral("the office queues a job for the counter"), 3, [](Walk &x) { return x.counter(); }, [](Walk &x) {
                        if (Office *o = x.storedOffice())
                            x.note(QStringLiteral(": %1 queues %2 for %3").arg(o->name).arg(x.queueFor(o, x.storedName())).arg(x.storedName()));
                    }});
    w.steps.append({QStringLiteral("an office gives a job to another name"), 1, [](Walk &) { return true; }, officeReassigns});
    w.steps.append({QStringLiteral("an office queues a job the device holds under another entry"), 2, [](Walk &) { return true; }, officeQueuesHeldHead});
}

void addInvariants(Walk &w)
{
    // The calls' ids and offices first: what else breaks follows from them.
    w.invariants.append({QStringLiteral("every device id an office is called with is its id for the name stored"), devicesAreTheNameStored});
    w.invariants.append({QStringLiteral("a returns report or a booking reaches the office of its jobs, under their name"), workReachesItsOffice});
    w.invariants.append({QStringLiteral("a signed job reaches its office once, or waits on one list"), signedJobsReachTheirOffice});
    w.invariants.append({QStringLiteral("no abandoned signing reaches an office"), abandonedNeverSent});
    w.invariants.append({QStringLiteral("a pad shows nothing or its own job's kept strokes, and what was drawn since"), padShowsItsOwnStrokes});
    w.invariants.append({QStringLiteral("no returns report twice without the second tap"), reportsNotTwice});
    w.invariants.append({QStringLiteral("no line booked twice unknowingly"), bookingsNotTwice});
    w.invariants.append({QStringLiteral("a booking carried out unheard is remembered"), bookingsRemembered});
    w.invariants.append({QStringLiteral("the lists hold only their owner's jobs"), listsHoldTheirOwnersJobs});
    w.invariants.append({QStringLiteral("what an office was told the device took is held"), takenIsHeld});
    w.invariants.append({QStringLiteral("what a download fetched and stored is held"), fetchedIsHeld});
    w.invariants.append({QStringLiteral("Home counts the file's rows"), homeCountsTheFile});
    w.invariants.append({QStringLiteral("every point reaches its own office under its id there, and none is lost"), pointsReachTheirOffice});
    w.invariants.append({QStringLiteral("no job given for another entry, db or device is stored"), wrongJobsNeverStored});
}

} // namespace

class TestSessionWalk : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        components::Tracking::reset();
        components::DeviceChange::setCommittingHook({});
    }

    void walk_data()
    {
        QTest::addColumn<quint32>("seed");
        // Each new kind of step runs in one of these at least: 47 a counter
        // that signs and sends, and the no-id window; 148 a Clear's leave
        // held across a change, and Home's settle of a change half made on
        // a full disk; 90 strokes kept across a kill; 195 a job answered for
        // another entry; 222 a sent job whose status could not be written;
        // 249 a report had whose completion could not be. 195, 222 and 249
        // work tried while a change is half made; all but 195 a disk with a
        // few KB left; 47, 90, 222 and 249 an office queueing a held job
        // again for its owner; 195 and 249 GPS points sent.
        QList<quint32> seeds{47, 90, 148, 195, 222, 249};
        if (qEnvironmentVariableIsSet("WF_WALK_SEED"))
            seeds = {quint32(qEnvironmentVariableIntValue("WF_WALK_SEED"))};
        const int more = qEnvironmentVariableIntValue("WF_WALK_SEEDS");
        const int first = qEnvironmentVariableIsSet("WF_WALK_FIRST") ? qEnvironmentVariableIntValue("WF_WALK_FIRST") : 1000;
        if (more > 0 && qEnvironmentVariableIsSet("WF_WALK_FIRST"))
            seeds.clear();
        for (int i = 0; i < more; ++i)
            seeds.append(quint32(first + i));
        for (quint32 s : seeds)
            QTest::addRow("seed %u", s) << s;
    }
    void walk()
    {
        QFETCH(quint32, seed);
        const int length = qEnvironmentVariableIsSet("WF_WALK_STEPS") ? qEnvironmentVariableIntValue("WF_WALK_STEPS") : 30;
        Walk w(seed);
        QVERIFY(w.start());
        addDriverSteps(w);
        addSettingsSteps(w);
        addOfficeSteps(w);
        addInvariants(w);
        const QString broken = w.run(length);
        QString steps;
        for (int i = 0; i < w.log.size(); ++i)
            steps += QStringLiteral("\n  %1. %2").arg(i + 1).arg(w.log.at(i));
        if (!broken.isEmpty())
            QFAIL(qPrintable(QStringLiteral("seed %1 broke after:%2\n%3").arg(seed).arg(steps, broken)));
        // WF_WALK_STATS=1 names what each seed reached and the steps it ran.
        if (qEnvironmentVariableIsSet("WF_WALK_STATS")) {
            QStringList reached(w.reached.begin(), w.reached.end());
            QStringList steps(w.ran.begin(), w.ran.end());
            qInfo().noquote() << QStringLiteral("stats seed %1: reached {%2} ran {%3}").arg(seed).arg(reached.join(u','), steps.join(u','));
        }
        // WF_WALK_PRINT=1 shows the steps of the seeds that held too.
        if (qEnvironmentVariableIsSet("WF_WALK_PRINT"))
            qInfo().noquote() << QStringLiteral("seed %1:").arg(seed) + steps;
    }
};

QTEST_MAIN(TestSessionWalk)
#include "tst_sessionwalk.moc"
