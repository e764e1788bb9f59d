// A random walk over the whole session on the hand-answered server: driver
// steps, the office's answers, a kill and restart, a full disk, in an order
// a seed decides. After every step the walk's invariants must hold; a seed
// that breaks one prints the steps that led there, so it can be run again
// alone (WF_WALK_SEED=<seed>). CI runs a fixed set of seeds; WF_WALK_SEEDS=<n>
// runs n more, WF_WALK_STEPS=<n> makes each walk longer, WF_WALK_PRINT=1
// prints the steps of every seed.
//
// Steps and invariants are tables: a part of the app that the walk does not
// cover yet adds its own steps (with when each may run) and its own
// invariants to Walk's lists, and every seed then mixes them with the rest.

#include "support/ScreenHarness.h"
#include "support/SigningRun.h"
#include "support/StorageFaults.h"

#include "components/CallSlot.h"
#include "components/JobSender.h"
#include "components/LocalDB.h"
#include "components/Offload.h"
#include "components/Session.h"
#include "components/Tracking.h"
#include "remoting/Fault.h"
#include "remoting/ServerGreeting.h"
#include "valueObjects/OffloadVO.h"
#include "valueObjects/QueueIdVO.h"
#include "views/ActualReturns.h"
#include "views/SyncList.h"
#include "views/ToDoList.h"
#include "views/kit/RowListModel.h"

#include <QListView>
#include <QRandomGenerator>

#include <functional>
#include <map>
#include <memory>
#include <optional>

using namespace signing;
using components::JobSender;
using components::LocalDB;
using components::Offload;
using storagefaults::FullDisk;

namespace {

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
        std::function<QString(Walk &)> broken;  // what is wrong; empty while it holds
    };

    SigningRun r;
    ScreenHarness &h = r.h;
    QRandomGenerator rng;
    QStringList log;
    QList<Step> steps;
    QList<Invariant> invariants;

    // What the driver did, by job (queue id): the customer's signature that
    // must reach the office, once; signatures the driver backed out of,
    // which must never be sent; the job being signed now and its signature.
    std::map<qint32, QByteArray> mustArrive;
    QList<QByteArray> abandoned;
    qint32 inFlowQueue = 0;
    qint32 inFlowWorkId = -1;
    QByteArray inFlowSignature;
    // The syncHireMovement calls the office answered yes to.
    QList<int> accepted;
    // The calls (by index) the office carried out whose answer was lost on
    // the way back: the device heard only that it may have arrived.
    QList<int> droppedCalls;
    // Returns: the jobs (queue ids) the office has had in a report it
    // answered, and those of reports that ended without an answer (lost on
    // the way back, past the deadline, cut off by a kill).
    QList<qint32> returnedAtOffice;
    QList<qint32> reportInDoubt;
    // Item bookings, by the office's line id (hmdetailId): the item each
    // booking out asked for, by call; the item the office said yes to; the
    // item of a booking whose answer never came.
    std::map<int, std::pair<qint32, QString>> bookingsOut;
    std::map<qint32, QString> lineBooked;
    std::map<qint32, QString> lineInDoubt;
    int nextSingle = 1;
    // The head id of the next job the office hands out.
    int nextHead = 1;

    explicit Walk(quint32 seed) : rng(seed) {}

    // Deliveries and collections alternate; a collection the office took
    // is due to return.
    // Some deliveries carry a serialised line whose item the driver picks.
    static Job walkJob(int head)
    {
        QList<Line> lines;
        if (head % 4 == 3) {
            Line l = makeLine(QStringLiteral("S"), QString());
            l->setPdescId(77);
            l->setChdetailId(500 + head);
            l->setHmdetailId(600 + head);
            lines.append(l);
        }
        return makeJob(head, head % 2 == 0 ? 2 : 1, lines);
    }
    // The office's jobs: eight to do and, as an earlier run left them,
    // two collections the office has had, due to return.
    bool start()
    {
        QList<Job> jobs;
        for (int i = 0; i < 10; ++i)
            jobs.append(walkJob(nextHead++));
        if (!r.start(jobs))
            return false;
        for (int head : {9, 10})
            if (const qint32 id = workIdOfQueue(100 + head); id > 0)
                db()->setToReturn(id);
            else
                return false;
        return answerDeviceCheck();
    }
    bool answerDeviceCheck()
    {
        return h.waitFor([&] { return h.fakeServer->answerTo(QStringLiteral("verifyDeviceName"), amf::Value(ScreenHarness::mobileDevice())); })
            && h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; }) && h.waitForView(QStringLiteral("WrenfoldHome"));
    }
    // Back from Settings, Home checks the stored name with the office.
    bool backFromSettings() { return h.click(QStringLiteral("btnBack")) && answerDeviceCheck(); }
    std::shared_ptr<LocalDB> db() { return h.session->localDB(); }
    bool atHome() { return !h.navigator()->hasPendingChanges() && h.activeName() == QLatin1String("WrenfoldHome"); }
    bool busy() { return h.session->work<JobSender>().busy(); }
    int pick(int n) { return n <= 0 ? 0 : int(rng.bounded(n)); }

    bool backTo(const QString &name)
    {
        for (int i = 0; i < 8 && h.activeName() != name; ++i) {
            const QString from = h.activeName();
            if (!h.click(QStringLiteral("btnBack"))
                || !h.waitFor([&] { return !h.navigator()->hasPendingChanges() && h.activeName() != from; }))
                return false;
        }
        return h.activeName() == name;
    }

    // The syncHireMovement calls made so far: queue id and signature.
    QList<std::pair<qint32, QByteArray>> sends() const
    {
        QList<std::pair<qint32, QByteArray>> out;
        for (const auto &call : h.fakeServer->calls)
            if (call.operation == QLatin1String("syncHireMovement"))
                if (auto job = call.args.value(0).objectAs<HmheadVO>())
                    out.append({job->queueId(), job->signature() ? job->signature()->data : QByteArray()});
        return out;
    }
    int sendIndexOfCall(int callIndex) const
    {
        int n = 0;
        for (int i = 0; i < callIndex; ++i)
            if (h.fakeServer->calls[i].operation == QLatin1String("syncHireMovement"))
                ++n;
        return n;
    }
    qint32 workIdOfQueue(qint32 queueId)
    {
        for (const auto &list : {db()->toDoHeads(), db()->toSyncHeads(), db()->toReturnList()})
            for (const amf::Value &v : list->source()->dense)
                if (auto item = v.objectAs<components::JobListItem>(); item && item->workdoc->queueId() == queueId)
                    return item->workid;
        return -1;
    }

    // Runs `count` steps; empty when every invariant held after each.
    QString run(int count)
    {
        for (int n = 0; n < count; ++n) {
            QList<const Step *> open;
            int total = 0;
            for (const Step &s : steps)
                if (s.can(*this)) {
                    open.append(&s);
                    total += s.weight;
                }
            if (open.isEmpty())
                return QStringLiteral("no step can run");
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
            chosen->run(*this);
            if (QTest::currentTestFailed())
                return QStringLiteral("step %1 failed").arg(chosen->name);
            h.settle(10);
            for (const Invariant &inv : invariants)
                if (const QString why = inv.broken(*this); !why.isEmpty())
                    return inv.name + QStringLiteral(": ") + why;
        }
        return {};
    }
};

// ---------------------------------------------------------------- driver steps

QList<qint32> reportedQueues(const FakeServerPort::Call &call);
void answer(Walk &w, const QString &operation);

void signJob(Walk &w, bool fullDisk)
{
    auto *list = [&]() -> views::ToDoList * {
        if (!w.h.click(QStringLiteral("btnToDo")) || !w.h.waitForView(QStringLiteral("ToDoList")))
            return nullptr;
        return qobject_cast<views::ToDoList *>(w.h.active());
    }();
    QVERIFY(list);
    QList<int> rows;
    for (int i = 0; i < list->model()->count(); ++i)
        if (!w.db()->isSigning(list->model()->workIdAt(i)))
            rows.append(i);
    if (rows.isEmpty() || w.busy()) {
        w.log.last() += QStringLiteral(" (nothing to open)");
        QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
        return;
    }
    const int row = rows.at(w.pick(int(rows.size())));
    const qint32 workId = list->model()->workIdAt(row);
    ScreenHarness::tapRow(w.h.find<QListView>(QStringLiteral("listToDo")), row);
    QVERIFY(w.h.waitForView(QStringLiteral("DocumentDetails")));
    w.h.settle();
    if (!w.h.enabled(QStringLiteral("btnProcess"))) {
        w.log.last() += QStringLiteral(" (an item to pick first)");
        QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
        return;
    }
    QVERIFY(w.r.toSignature());
    QList<QPoint> points;
    for (int i = 0; i < 4; ++i)
        points.append(QPoint(10 + w.pick(200), 10 + w.pick(200)));
    w.r.draw(points);
    {
        std::optional<FullDisk> full;
        if (fullDisk) {
            full.emplace(w.db()->filePath());
            QVERIFY(full->ok());
        }
        QVERIFY(w.h.click(QStringLiteral("btnConfirm")));
        w.h.settle();
    }
    if (w.h.activeName() != QLatin1String("SiteAndContact")) {
        // Not stored: nothing was signed.
        QVERIFY(fullDisk);
        QVERIFY(!w.db()->isSigning(workId));
        QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
        return;
    }
    const auto job = w.db()->retrieveDocument(workId);
    w.inFlowWorkId = workId;
    w.inFlowQueue = job->queueId();
    w.inFlowSignature = job->signature()->data;
    w.log.last() += QStringLiteral(" queue %1").arg(w.inFlowQueue);
}

void backOut(Walk &w)
{
    QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
    w.abandoned.append(w.inFlowSignature);
    w.inFlowWorkId = -1;
}

void finish(Walk &w, bool fullDisk)
{
    QVERIFY(w.h.click(QStringLiteral("btnNext")));
    {
        std::optional<FullDisk> full;
        if (fullDisk) {
            full.emplace(w.db()->filePath());
            QVERIFY(full->ok());
        }
        QVERIFY(w.h.waitForView(QStringLiteral("ToDoList")));
        w.h.settle();
    }
    w.mustArrive[w.inFlowQueue] = w.inFlowSignature;
    w.inFlowWorkId = -1;
    QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
}

void syncAll(Walk &w)
{
    QVERIFY(w.h.click(QStringLiteral("btnSync")));
    QVERIFY(w.h.waitForView(QStringLiteral("SyncList")));
    // The list checks the connection before Sync All is offered.
    if (w.h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())) && !w.busy())
        w.h.click(QStringLiteral("btnSync"));
    QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
}

void killAndRestart(Walk &w)
{
    // Cut short by the kill, a signing is the customer's: it must arrive.
    if (w.inFlowWorkId > 0) {
        w.mustArrive[w.inFlowQueue] = w.inFlowSignature;
        w.inFlowWorkId = -1;
    }
    // A booking out is cut off: the office may have booked the item.
    for (const auto &[call, booking] : w.bookingsOut)
        if (!w.h.fakeServer->calls.at(call).answered)
            w.lineInDoubt[booking.first] = booking.second;
    w.bookingsOut.clear();
    // A report out is cut off: the office may have it.
    if (const int i = w.h.fakeServer->waitingFor(QStringLiteral("physicalReturns")); i >= 0)
        for (qint32 q : reportedQueues(w.h.fakeServer->calls.at(i)))
            if (!w.reportInDoubt.contains(q))
                w.reportInDoubt.append(q);
    w.h.application.reset();
    w.h.session.reset();
    components::Tracking::reset();
    w.h.start();
    QVERIFY(w.answerDeviceCheck());
}

// Settings over Home, as the driver opens it: a double tap on the header.
void openSettings(Walk &w)
{
    QTest::mouseDClick(w.h.find(QStringLiteral("header")), Qt::LeftButton);
    QVERIFY(w.h.waitForView(QStringLiteral("Config")));
}

// Clear Database, its question answered yes and the office's leave given.
// While work runs it is refused; otherwise the question names the signed
// jobs the office has not had, and they go with the database. The office
// then hands out new jobs.
void clearDatabase(Walk &w)
{
    const bool running = !w.h.session->workRunning().isEmpty();
    openSettings(w);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(w.h.click(QStringLiteral("btnInitDB")));
    w.h.settle(10);
    if (running) {
        w.log.last() += QStringLiteral(" (work runs)");
        QVERIFY2(!w.h.messageBox(), "Clear asked its question while work ran");
        QVERIFY2(w.h.text(QStringLiteral("lblInfo")).startsWith(QStringLiteral("The job database cannot be cleared while")),
                 qPrintable(w.h.text(QStringLiteral("lblInfo"))));
        QVERIFY(w.backFromSettings());
        return;
    }
    QVERIFY(w.h.messageBox());
    const QString question = w.h.messageBox()->message();
    const QList<int> heard = w.accepted;
    const auto sent = w.sends();
    QList<qint32> lost;
    for (const auto &[queue, signature] : w.mustArrive) {
        bool atOffice = false;
        for (int s : heard)
            atOffice |= sent.value(s).first == queue && sent.value(s).second == signature;
        if (!atOffice)
            lost.append(queue);
    }
    const bool namesThem = question.contains(QStringLiteral(" %1 signed job").arg(lost.size()))
        || (lost.isEmpty() && question.contains(QStringLiteral("No unsent jobs or returns would be lost.")));
    QVERIFY2(namesThem, qPrintable(QStringLiteral("%1 signed jobs unsent; the question: %2").arg(lost.size()).arg(question)));
    QVERIFY(w.h.answerBox(QStringLiteral("Yes")));
    QVERIFY(w.h.fakeServer->answerTo(QStringLiteral("verifyCanClearDatabase"), amf::Value(true)));
    w.h.settle(10);
    QVERIFY2(w.h.answerBox(QStringLiteral("OK")), qPrintable(w.h.text(QStringLiteral("lblInfo"))));
    w.log.last() += QStringLiteral(" (%1 signed jobs lost)").arg(lost.size());
    for (qint32 q : lost)
        w.mustArrive.erase(q);
    w.reportInDoubt.clear();
    w.lineInDoubt.clear();
    w.lineBooked.clear();
    QVERIFY(w.backFromSettings());
    QCOMPARE(w.db()->toDoHeads()->length(), 0);
    for (int i = 0; i < 8; ++i)
        QVERIFY(w.db()->storeDocument(Walk::walkJob(w.nextHead++)));
    // Home reads the new jobs as it does after a download.
    QVERIFY(w.h.click(QStringLiteral("btnToDo")) && w.h.waitForView(QStringLiteral("ToDoList")));
    QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
}

// The newest call of that operation still waiting, or -1.
int newestWaiting(Walk &w, const QString &operation)
{
    const auto &calls = w.h.fakeServer->calls;
    for (int i = int(calls.size()) - 1; i >= 0; --i)
        if (!calls[i].answered && !calls[i].dropped() && calls[i].operation == operation)
            return i;
    return -1;
}

// In Settings, already pinged: the name typed, Verify, Yes to the question;
// the signed jobs it sends first get the office's answers as they come.
// True when `name` is stored at the end.
bool changeName(Walk &w, const QString &name)
{
    const bool running = !w.h.session->workRunning().isEmpty();
    const int before = int(w.h.fakeServer->calls.size());
    // The check of the new name: the one Verify sends, not one Home left.
    const auto verifyCall = [&] {
        const int i = newestWaiting(w, QStringLiteral("verifyDeviceName"));
        return i >= before ? i : -1;
    };
    if (!w.h.type(QStringLiteral("txtDevice"), name) || !w.h.click(QStringLiteral("btnVerify")))
        return false;
    w.h.settle(10);
    const QString info = w.h.text(QStringLiteral("lblInfo"));
    if (info.startsWith(QStringLiteral("The device name cannot be changed while"))) {
        w.log.last() += QStringLiteral(" (refused: work runs)");
        return false;
    }
    if (running) {
        QTest::qFail("a name change went ahead while work ran", __FILE__, __LINE__);
        return false;
    }
    if (w.h.messageBox() && !w.h.answerBox(QStringLiteral("Yes")))
        return false;
    // The signed jobs of the old name go first, each answered as the office chooses.
    for (int n = 0; n < 40 && verifyCall() < 0; ++n) {
        if (w.h.fakeServer->waitingFor(QStringLiteral("syncHireMovement")) >= 0)
            answer(w, QStringLiteral("syncHireMovement"));
        else if (w.h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("was not changed")))
            break;
        if (QTest::currentTestFailed())
            return false;
        w.h.settle(10);
    }
    if (!w.h.fakeServer->answerCall(verifyCall(), amf::Value(ScreenHarness::mobileDevice(name)))) {
        w.log.last() += QStringLiteral(" (not changed: ") + w.h.text(QStringLiteral("lblInfo")) + u')';
        return false;
    }
    w.h.settle(10);
    w.h.fakeServer->answerTo(QStringLiteral("getConfigurationForMobileDevice"), amf::Value(amf::ArrayCollection::make()));
    w.h.settle(10);
    if (w.h.session->storedDeviceName() == name)
        return true;
    w.log.last() += QStringLiteral(" (not stored: ") + w.h.text(QStringLiteral("lblInfo")) + u')';
    if (qEnvironmentVariableIsSet("WF_WALK_DEBUG"))
        for (const auto &c : w.h.fakeServer->calls)
            if (!c.answered && !c.dropped())
                w.log.last() += QStringLiteral(" [waiting %1]").arg(c.operation);
    return false;
}

// A rename in Settings to another name and back. Under the other name none
// of this name's jobs is on a list; back, they are all on their lists again.
void renameAndBack(Walk &w)
{
    openSettings(w);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(w.h.click(QStringLiteral("btnPing")));
    w.h.settle(10);
    QVERIFY(w.h.fakeServer->answerCall(newestWaiting(w, QStringLiteral("ping")), amf::Value(remoting::serverGreeting())));
    QVERIFY(w.h.waitFor([&] { return w.h.text(QStringLiteral("lblInfo")).startsWith(QStringLiteral("Connection Successful")); }));
    if (changeName(w, QStringLiteral("VAN-02"))) {
        w.log.last() += QStringLiteral(" (VAN-02)");
        QCOMPARE(w.db()->toDoHeads()->length(), 0);
        QCOMPARE(w.db()->toSyncHeads()->length(), 0);
        QCOMPARE(w.db()->toReturnList()->length(), 0);
        QVERIFY(w.h.waitFor([&] { return w.h.session->workRunning().isEmpty(); }));
        QVERIFY2(changeName(w, QStringLiteral("VAN-01")), qPrintable(w.h.text(QStringLiteral("lblInfo"))));
        w.log.last() += QStringLiteral(" (back)");
    }
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(w.h.session->storedDeviceName(), QStringLiteral("VAN-01"));
    QVERIFY(w.backFromSettings());
}

// Opens a job with a serialised line that has no item and picks one: the
// office lists two free items, the driver taps one (and again, when the
// screen says the office may have booked one already, as the driver
// chooses) and goes Back; the booking's answer comes whenever the office
// gives it. A booking goes out on a line that has an item, one waiting or
// one in doubt only on that second tap.
void pickItem(Walk &w)
{
    QVERIFY(w.h.click(QStringLiteral("btnToDo")) && w.h.waitForView(QStringLiteral("ToDoList")));
    auto *list = qobject_cast<views::ToDoList *>(w.h.active());
    QVERIFY(list);
    QList<int> rows;
    for (int i = 0; i < list->model()->count(); ++i) {
        const qint32 id = list->model()->workIdAt(i);
        const auto job = w.db()->retrieveDocument(id);
        if (!w.db()->isSigning(id) && job->details()->length() > 0
            && job->details()->getItemAt(0).objectAs<HmdetailVO>()->reg().isEmpty())
            rows.append(i);
    }
    // The list opens no job while a send is out.
    if (rows.isEmpty() || w.busy()) {
        w.log.last() += QStringLiteral(" (none to pick)");
        QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
        return;
    }
    const int row = rows.at(w.pick(int(rows.size())));
    const qint32 workId = list->model()->workIdAt(row);
    const auto job = w.db()->retrieveDocument(workId);
    const qint32 lineKey = job->details()->getItemAt(0).objectAs<HmdetailVO>()->hmdetailId();
    w.log.last() += QStringLiteral(" queue %1").arg(job->queueId());
    // The row may be below the fold: the driver scrolls to it first.
    auto *jobs = w.h.find<QListView>(QStringLiteral("listToDo"));
    jobs->scrollTo(jobs->model()->index(row, 0));
    w.h.settle(10);
    ScreenHarness::tapRow(jobs, row);
    QVERIFY2(w.h.waitForView(QStringLiteral("DocumentDetails")), qPrintable(w.h.activeName()));
    w.h.settle(10);
    ScreenHarness::tapRow(w.h.find<QListView>(QStringLiteral("listDetails")), 0);
    w.h.settle(10);
    if (w.h.activeName() != QLatin1String("PickSingle")) {
        w.log.last() += QStringLiteral(" (details say: %1)").arg(w.h.text(QStringLiteral("lblInfo")));
        QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
        return;
    }
    const int before = int(w.h.fakeServer->calls.size());
    QList<amf::Value> free;
    QStringList regs;
    for (int i = 0; i < 2; ++i) {
        auto l = std::make_shared<HmdetailVO>();
        l->setSinglesId(w.nextSingle);
        l->setReg(QStringLiteral("R-%1").arg(w.nextSingle));
        l->setSerialNo(QStringLiteral("S-%1").arg(w.nextSingle));
        regs.append(l->reg());
        ++w.nextSingle;
        free.append(amf::Value(l));
    }
    QVERIFY(w.h.fakeServer->answerCall(newestWaiting(w, QStringLiteral("availableSingles")),
                                       amf::Value(amf::ArrayCollection::make(free))));
    w.h.settle(10);
    const int chosen = w.pick(2);
    auto *items = w.h.find<QListView>(QStringLiteral("list"));
    QVERIFY(items && items->model()->rowCount() == 2);
    ScreenHarness::tapRow(items, chosen);
    w.h.settle(10);
    int taps = 1;
    if (w.h.text(QStringLiteral("lblInfo")).contains(QStringLiteral("again to book it anyway")) && w.pick(2) == 0) {
        ScreenHarness::tapRow(items, chosen);
        w.h.settle(10);
        ++taps;
    }
    w.log.last() += QStringLiteral(" %1 (%2 tap%3)").arg(regs.at(chosen)).arg(taps).arg(taps > 1 ? QStringLiteral("s") : QString());
    for (int i = before; i < w.h.fakeServer->calls.size(); ++i) {
        const auto &call = w.h.fakeServer->calls.at(i);
        if (call.operation != QLatin1String("specifySingle"))
            continue;
        const qint32 line = qint32(call.args.value(2).toNumber());
        QCOMPARE(line, lineKey);
        bool waiting = false;
        for (const auto &[c, booking] : w.bookingsOut)
            waiting |= booking.first == line && !w.h.fakeServer->calls.at(c).answered && !w.h.fakeServer->calls.at(c).dropped();
        QVERIFY2(!waiting, qPrintable(QStringLiteral("a second booking of line %1 went out while one waited").arg(line)));
        QVERIFY2(taps > 1 || (!w.lineInDoubt.count(line) && !w.lineBooked.count(line)),
                 qPrintable(QStringLiteral("line %1, booked or in doubt, was booked again on one tap").arg(line)));
        w.bookingsOut[i] = {line, regs.at(chosen)};
        w.log.last() += QStringLiteral(" booked");
    }
    QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
}

// Opens the returns screen; what it says on opening must name a report
// left without an answer. Then, when the office greets it, Offload is
// tapped (again, when the screen asks, as the driver chooses) and the
// driver goes Back: the answer comes whenever the office gives it.
void offload(Walk &w)
{
    QVERIFY(w.h.click(QStringLiteral("btnReturn")));
    QVERIFY(w.h.waitForView(QStringLiteral("ActualReturns")));
    w.h.settle(10);
    auto *screen = qobject_cast<views::ActualReturns *>(w.h.active());
    QVERIFY(screen);
    const QString opened = screen->info()->text();
    QList<qint32> due;
    for (int row = 0; row < screen->model()->count(); ++row)
        due.append(w.db()->retrieveDocument(screen->model()->workIdAt(row))->queueId());
    const bool out = w.h.fakeServer->waitingFor(QStringLiteral("physicalReturns")) >= 0;
    bool doubtDue = false;
    for (qint32 q : due)
        doubtDue |= w.reportInDoubt.contains(q);
    if (!out && doubtDue)
        QVERIFY2(opened == Offload::InDoubtText,
                 qPrintable(QStringLiteral("a report in doubt, and the screen opens with \"%1\"").arg(opened)));
    for (qint32 q : due)
        QVERIFY2(!w.returnedAtOffice.contains(q), qPrintable(QStringLiteral("queue %1 is due though the office has it").arg(q)));
    const int before = int(w.h.fakeServer->calls.size());
    if (w.h.fakeServer->answerTo(QStringLiteral("ping"), amf::Value(remoting::serverGreeting())) && w.h.enabled(QStringLiteral("btnOffload"))) {
        QVERIFY(w.h.click(QStringLiteral("btnOffload")));
        w.h.settle(10);
        int taps = 1;
        if (screen->info()->text() == Offload::SendAgainText && w.pick(2) == 0) {
            QVERIFY(w.h.click(QStringLiteral("btnOffload")));
            w.h.settle(10);
            ++taps;
        }
        w.log.last() += QStringLiteral(" (%1 tap%2)").arg(taps).arg(taps > 1 ? QStringLiteral("s") : QString());
        for (int i = before; i < w.h.fakeServer->calls.size(); ++i) {
            const auto &call = w.h.fakeServer->calls.at(i);
            if (call.operation != QLatin1String("physicalReturns"))
                continue;
            const QList<qint32> reported = reportedQueues(call);
            w.log.last() += QStringLiteral(" reports");
            for (qint32 q : reported) {
                w.log.last() += QStringLiteral(" %1").arg(q);
                QVERIFY2(!w.returnedAtOffice.contains(q), qPrintable(QStringLiteral("queue %1 reported again after the office had it").arg(q)));
                QVERIFY2(taps > 1 || !w.reportInDoubt.contains(q),
                         qPrintable(QStringLiteral("queue %1, in doubt, reported again on one tap").arg(q)));
            }
        }
    }
    QVERIFY(w.backTo(QStringLiteral("WrenfoldHome")));
}

// ---------------------------------------------------------------- office answers

// The queue ids a returns report names.
QList<qint32> reportedQueues(const FakeServerPort::Call &call)
{
    QList<qint32> out;
    if (auto report = call.args.value(0).objectAs<valueObjects::OffloadVO>(); report && report->queueIds())
        for (const amf::Value &v : report->queueIds()->source()->dense)
            if (auto q = v.objectAs<valueObjects::QueueIdVO>())
                out.append(q->id());
    return out;
}

void answer(Walk &w, const QString &operation)
{
    FakeServerPort &port = *w.h.fakeServer;
    const int i = port.waitingFor(operation);
    QVERIFY(i >= 0);
    const bool ping = operation == QLatin1String("ping");
    const bool send = operation == QLatin1String("syncHireMovement");
    const bool report = operation == QLatin1String("physicalReturns");
    const QList<qint32> reported = report ? reportedQueues(port.calls.at(i)) : QList<qint32>();
    const bool booking = operation == QLatin1String("specifySingle");
    std::optional<std::pair<qint32, QString>> booked;
    if (booking && w.bookingsOut.count(i)) {
        booked = w.bookingsOut.at(i);
        w.bookingsOut.erase(i);
    }
    auto bookingInDoubt = [&] {
        if (booked)
            w.lineInDoubt[booked->first] = booked->second;
    };
    auto inDoubt = [&] {
        for (qint32 q : reported)
            if (!w.reportInDoubt.contains(q))
                w.reportInDoubt.append(q);
    };
    switch (w.pick(5)) {
    case 0:
        w.log.last() += QStringLiteral(": yes");
        if (send)
            w.accepted.append(w.sendIndexOfCall(i));
        if (booked) {
            w.lineBooked[booked->first] = booked->second;
            w.lineInDoubt.erase(booked->first);
        }
        if (report) {
            w.returnedAtOffice += reported;
            for (qint32 q : reported)
                w.reportInDoubt.removeAll(q);
        }
        QVERIFY(port.answerCall(i, ping ? amf::Value(remoting::serverGreeting()) : amf::Value(true)));
        break;
    case 1:
        w.log.last() += QStringLiteral(": no");
        QVERIFY(port.answerCall(i, ping ? amf::Value(QStringLiteral("not the greeting")) : amf::Value(false)));
        break;
    case 2:
        w.log.last() += QStringLiteral(": a fault");
        QVERIFY(port.failCall(i));
        break;
    case 3:
        // The office carried the call out; the connection failed on the way
        // back, after the whole request was written.
        w.log.last() += QStringLiteral(": dropped after it was written");
        w.droppedCalls.append(i);
        if (report)
            inDoubt();
        bookingInDoubt();
        QVERIFY(port.failCall(i, QString::fromLatin1(remoting::Fault::DeliveryInDoubt),
                              QStringLiteral("The connection failed after the request was sent; it is not sent again")));
        break;
    default:
        // No answer within the wait; one that comes later is dropped. A
        // report stays open past the screen's wait, up to the call's own
        // deadline.
        w.log.last() += QStringLiteral(": late");
        if (report)
            inDoubt();
        bookingInDoubt();
        w.h.fire(ping ? JobSender::PingWaitMs + 1
                      : report || booking ? components::CallSlot::DefaultDeadlineMs + 1
                                          : JobSender::SendWaitMs + 1);
        w.h.settle();
        break;
    }
}

// ---------------------------------------------------------------- invariants

// A job the customer signed is in exactly one place: on its owner's to-do
// list as a signing, parked in Sync, or at the office, once.
QString signedJobsInOnePlace(Walk &w)
{
    const auto sent = w.sends();
    auto check = [&](qint32 queue, const QByteArray &signature) -> QString {
        const qint32 id = w.workIdOfQueue(queue);
        int atOffice = 0;
        for (int s : w.accepted)
            if (sent.value(s).first == queue && sent.value(s).second == signature)
                ++atOffice;
        const int signing = id > 0 && w.db()->isSigning(id) ? 1 : 0;
        const qint32 status = id > 0 ? w.db()->statusOf(id) : -1;
        const int parked = status == LocalDB::Parked ? 1 : 0;
        if (atOffice > 1)
            return QStringLiteral("queue %1 reached the office %2 times").arg(queue).arg(atOffice);
        if (signing + parked + atOffice != 1)
            return QStringLiteral("queue %1: signing %2, parked %3, at the office %4 (status %5)")
                .arg(queue).arg(signing).arg(parked).arg(atOffice).arg(status);
        if (id > 0 && w.db()->retrieveDocument(id)->signature()->data != signature)
            return QStringLiteral("queue %1 holds another signature than the customer's").arg(queue);
        return {};
    };
    for (const auto &[queue, signature] : w.mustArrive)
        if (const QString why = check(queue, signature); !why.isEmpty())
            return why;
    if (w.inFlowWorkId > 0 && !w.db()->isSigning(w.inFlowWorkId))
        return QStringLiteral("the job being signed is no signing");
    return {};
}

QString abandonedNeverSent(Walk &w)
{
    for (const auto &[queue, signature] : w.sends())
        if (w.abandoned.contains(signature))
            return QStringLiteral("queue %1 was sent with a signature the driver backed out of").arg(queue);
    return {};
}

// A job the office said yes to is never sent again: the device heard it.
QString heardNeverSentAgain(Walk &w)
{
    const auto sent = w.sends();
    for (int s : w.accepted)
        for (int later = s + 1; later < sent.size(); ++later)
            if (sent.at(later).first == sent.value(s).first)
                return QStringLiteral("queue %1 was sent again after the office said yes").arg(sent.at(later).first);
    return {};
}

// Every job the walk signed was signed as VAN-01: it goes out under that name only.
QString sentUnderItsOwner(Walk &w)
{
    for (const auto &call : w.h.fakeServer->calls)
        if (call.operation == QLatin1String("syncHireMovement"))
            if (auto job = call.args.value(0).objectAs<HmheadVO>(); job && job->deviceName() != QLatin1String("VAN-01"))
                return QStringLiteral("queue %1 went out as %2").arg(job->queueId()).arg(job->deviceName());
    return {};
}

// A booking whose answer never came is remembered: the line has the item,
// or the job database holds the booking.
QString bookingsRemembered(Walk &w)
{
    for (const auto &[line, reg] : w.lineInDoubt) {
        const qint32 queue = 100 + line - 600;
        const qint32 id = w.workIdOfQueue(queue);
        if (id <= 0)
            continue;  // the job has left the device
        const auto stored = w.db()->retrieveDocument(id)->details()->getItemAt(0).objectAs<HmdetailVO>();
        if (!stored->reg().isEmpty())
            continue;
        if (!w.db()->itemBooking(id, stored->id()))
            return QStringLiteral("the booking of %1 on queue %2, never answered, is forgotten").arg(reg).arg(queue);
    }
    return {};
}

QString homeCountsItsRows(Walk &w)
{
    if (!w.atHome())
        return {};
    const QString todo = w.h.find<QPushButton>(QStringLiteral("btnToDo"))->text();
    const QString sync = w.h.find<QPushButton>(QStringLiteral("btnSync"))->text();
    const QString wantTodo = QStringLiteral("To Do (%1)").arg(w.db()->toDoHeads()->length());
    const QString wantSync = QStringLiteral("Sync (%1)").arg(w.db()->toSyncHeads()->length());
    const QString returns = w.h.find<QPushButton>(QStringLiteral("btnReturn"))->text();
    const QString wantReturns = QStringLiteral("Returns (%1)").arg(w.db()->toReturnList()->length());
    if (todo != wantTodo || sync != wantSync || returns != wantReturns)
        return QStringLiteral("Home says %1, %2, %3; the lists hold %4, %5, %6")
            .arg(todo, sync, returns, wantTodo, wantSync, wantReturns);
    return {};
}

void addSigningSteps(Walk &w)
{
    const auto home = [](Walk &x) { return x.inFlowWorkId < 0 && x.atHome(); };
    const auto flow = [](Walk &x) { return x.inFlowWorkId > 0 && x.h.activeName() == QLatin1String("SiteAndContact"); };
    w.steps.append({QStringLiteral("sign and OK"), 4, home, [](Walk &x) { signJob(x, false); }});
    w.steps.append({QStringLiteral("sign and OK on a full disk"), 1, home, [](Walk &x) { signJob(x, true); }});
    w.steps.append({QStringLiteral("Back to Home"), 2, flow, backOut});
    w.steps.append({QStringLiteral("Finish"), 3, flow, [](Walk &x) { finish(x, false); }});
    w.steps.append({QStringLiteral("Finish on a full disk"), 1, flow, [](Walk &x) { finish(x, true); }});
    w.steps.append({QStringLiteral("Sync All"), 2, [](Walk &x) { return x.inFlowWorkId < 0 && x.atHome() && !x.busy() && x.h.enabled(QStringLiteral("btnSync")); },
                    syncAll});
    w.steps.append({QStringLiteral("kill and restart"), 1, [](Walk &) { return true; }, killAndRestart});
    for (const QString op : {QStringLiteral("ping"), QStringLiteral("syncHireMovement")})
        w.steps.append({QStringLiteral("office answers ") + op, 4,
                        [op](Walk &x) { return x.h.fakeServer->waitingFor(op) >= 0; }, [op](Walk &x) { answer(x, op); }});
    w.invariants.append({QStringLiteral("a signed job is in one place"), signedJobsInOnePlace});
    w.invariants.append({QStringLiteral("an abandoned signing is never sent"), abandonedNeverSent});
    w.invariants.append({QStringLiteral("Home counts its lists' rows"), homeCountsItsRows});
    w.invariants.append({QStringLiteral("a job the office said yes to is not sent again"), heardNeverSentAgain});
}

void addSettingsSteps(Walk &w)
{
    const auto home = [](Walk &x) { return x.inFlowWorkId < 0 && x.atHome(); };
    w.steps.append({QStringLiteral("Clear Database"), 1, home, clearDatabase});
    w.steps.append({QStringLiteral("rename and back"), 1, home, renameAndBack});
    w.invariants.append({QStringLiteral("a job goes out under the name that signed it"), sentUnderItsOwner});
}

void addBookingSteps(Walk &w)
{
    w.steps.append({QStringLiteral("pick an item"), 2, [](Walk &x) { return x.inFlowWorkId < 0 && x.atHome(); }, pickItem});
    w.steps.append({QStringLiteral("office answers specifySingle"), 3,
                    [](Walk &x) { return x.h.fakeServer->waitingFor(QStringLiteral("specifySingle")) >= 0; },
                    [](Walk &x) { answer(x, QStringLiteral("specifySingle")); }});
    w.invariants.append({QStringLiteral("a booking without an answer is remembered"), bookingsRemembered});
}

void addReturnsSteps(Walk &w)
{
    w.steps.append({QStringLiteral("Offload"), 2,
                    [](Walk &x) { return x.inFlowWorkId < 0 && x.atHome() && x.h.enabled(QStringLiteral("btnReturn")); }, offload});
    w.steps.append({QStringLiteral("office answers physicalReturns"), 3,
                    [](Walk &x) { return x.h.fakeServer->waitingFor(QStringLiteral("physicalReturns")) >= 0; },
                    [](Walk &x) { answer(x, QStringLiteral("physicalReturns")); }});
}

} // namespace

class TestSessionWalk : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { components::Tracking::reset(); }

    void walk_data()
    {
        QTest::addColumn<quint32>("seed");
        QList<quint32> seeds{1, 2, 3, 4};
        if (qEnvironmentVariableIsSet("WF_WALK_SEED"))
            seeds = {quint32(qEnvironmentVariableIntValue("WF_WALK_SEED"))};
        const int more = qEnvironmentVariableIntValue("WF_WALK_SEEDS");
        for (int i = 0; i < more; ++i)
            seeds.append(quint32(1000 + i));
        for (quint32 s : seeds)
            QTest::addRow("seed %u", s) << s;
    }
    void walk()
    {
        QFETCH(quint32, seed);
        const int length = qEnvironmentVariableIsSet("WF_WALK_STEPS") ? qEnvironmentVariableIntValue("WF_WALK_STEPS") : 30;
        Walk w(seed);
        QVERIFY(w.start());
        addSigningSteps(w);
        addSettingsSteps(w);
        addReturnsSteps(w);
        addBookingSteps(w);
        const QString broken = w.run(length);
        QString steps;
        for (int i = 0; i < w.log.size(); ++i)
            steps += QStringLiteral("\n  %1. %2").arg(i + 1).arg(w.log.at(i));
        if (!broken.isEmpty())
            QFAIL(qPrintable(QStringLiteral("seed %1 broke after:%2\n%3").arg(seed).arg(steps, broken)));
        // WF_WALK_PRINT=1 shows the steps of the seeds that held too.
        if (qEnvironmentVariableIsSet("WF_WALK_PRINT"))
            qInfo().noquote() << QStringLiteral("seed %1:").arg(seed) + steps;
    }
};

QTEST_MAIN(TestSessionWalk)
#include "tst_sessionwalk.moc"
