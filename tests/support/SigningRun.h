#pragma once
// A run of the app on a hand-answered server with jobs stored, and the jobs
// and lines the job screens' tests are made of.

#include "support/ScreenHarness.h"

#include "amf/ArrayCollection.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/StateName.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "views/Screens.h"
#include "views/SignaturePad.h"

#include <QAbstractButton>
#include <QPlainTextEdit>

using components::RunMode;
using components::StateName;
using valueObjects::HmdetailVO;
using valueObjects::HmheadVO;
using Job = std::shared_ptr<HmheadVO>;
using Line = std::shared_ptr<HmdetailVO>;

namespace signing {

inline Line makeLine(const QString &type, const QString &reg, const QString &code = QStringLiteral("PC1"))
{
    auto l = std::make_shared<HmdetailVO>();
    l->setQty(QStringLiteral("2"));
    l->setPdesc(QStringLiteral("Dumper"));
    l->setPlantType(type);
    l->setPlantCode(code);
    l->setReg(reg);
    l->setSerialNo(reg.isNull() ? QString() : QStringLiteral("SN9"));
    return l;
}

inline Job makeJob(int headId, int docType = 1, QList<Line> lines = {})
{
    auto j = std::make_shared<HmheadVO>();
    j->setHmheadId(headId);
    j->setQueueId(100 + headId);
    j->setDb(1);
    j->setDocType(docType);
    j->setCustName(QStringLiteral("Acme Ltd"));
    j->setCustAdd1(QStringLiteral("1 Mill Lane"));
    j->setCustAdd2(QStringLiteral("Eastfield"));
    j->setCustAdd4(QStringLiteral("NS1 4AB"));  // custAdd3 null
    j->setSiteName(QStringLiteral("Site A"));
    j->setContactName(QStringLiteral("Jo"));
    j->setContactPhone(QStringLiteral("01234 567"));
    j->setLat(QStringLiteral("53.400"));
    j->setLng(QStringLiteral("-1.5"));
    QList<amf::Value> values;
    for (const Line &l : lines)
        values.append(amf::Value(l));
    j->setDetails(amf::Value(amf::ArrayCollection::make(values)));
    return j;
}

// The app on a hand-answered server with jobs stored; screens are pushed
// over the home screen as the to-do list pushes them.
struct SigningRun {
    ScreenHarness h;

    bool start(const QList<Job> &jobs, const QString &mode = RunMode::MOBILE)
    {
        h.useFakeServer();
        if (!h.storeDevice(QStringLiteral("VAN-01")))
            return false;
        h.start();
        if (!h.waitForView(QStringLiteral("WrenfoldHome")))
            return false;
        auto db = h.session->localDB();
        for (const Job &j : jobs) {
            if (!db->storeDocument(j))
                return false;
        }
        h.vs().setRunMode(mode);
        h.vs().setIsHireSystem(true);
        return true;
    }
    // Opens the job at that row of the to-do list.
    bool open(int row)
    {
        h.vs().setListData(h.session->localDB()->toDoList());
        h.vs().setSelected(row);
        h.vs().setState(StateName::NEW_DETAILS);
        h.navigator()->pushView(views::jobDetailsScreen(*h.session), views::viewStateData(h.session->viewState()));
        return h.waitForView(QStringLiteral("DocumentDetails"));
    }
    qint32 workIdAt(int row)
    {
        return h.session->localDB()->toDoList()->getItemAt(row).objectAs<components::JobListItem>()->workid;
    }
    views::SignaturePad *pad() { return h.find<views::SignaturePad>(QStringLiteral("sign")); }
    // Presses, moves through the points and releases on the pad.
    void draw(const QList<QPoint> &points)
    {
        QTest::mousePress(pad(), Qt::LeftButton, {}, points.first());
        for (const QPoint &p : points.mid(1, points.size() - 2))
            QTest::mouseMove(pad(), p);
        QTest::mouseRelease(pad(), Qt::LeftButton, {}, points.last());
    }
    bool toSignature()
    {
        return h.click(QStringLiteral("btnProcess")) && h.waitForView(QStringLiteral("signReturn"));
    }
    // From the open job's details: signs with one stroke, the position
    // source giving a fix first when `fix`, and confirms: the contact
    // screen shows, the signing stored.
    bool signToContact(bool fix)
    {
        if (!toSignature())
            return false;
        if (fix)
            h.platform.fakePositions.emitPosition(51.25, -0.75);
        draw({{20, 30}, {60, 40}});
        return h.click(QStringLiteral("btnConfirm")) && h.waitForView(QStringLiteral("SiteAndContact"));
    }
    // From the contact screen back to the job's details through the
    // signature screen: the signing is taken back on the way.
    bool backToDetails()
    {
        return h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("signReturn")) && h.click(QStringLiteral("btnBack"))
            && h.waitForView(QStringLiteral("DocumentDetails"));
    }
    QString text(const QString &name) { return h.find<QPlainTextEdit>(name)->toPlainText(); }
    bool enabled(const QString &name) { return h.find<QAbstractButton>(name)->isEnabled(); }
};

} // namespace signing
