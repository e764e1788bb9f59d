#include "ActualReturns.h"

#include "Screens.h"
#include "SyncList.h"
#include "kit/RowValues.h"
#include "kit/IconRowDelegate.h"
#include "kit/KitImages.h"
#include "kit/RowListModel.h"

#include "components/LocalDB.h"
#include "components/Session.h"
#include "components/ViewState.h"
#include "platform/ViewNavigator.h"
#include "remoting/ServerGreeting.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>

using namespace Qt::StringLiterals;
using components::Offload;

namespace views {

QString ActualReturns::rowLabel(const amf::Value &row)
{
    const amf::Value name = jobMember(row, u"custName"_s);
    return name.isString() ? name.stringValue() : QString();
}

ActualReturns::ActualReturns(components::Session &session, QWidget *parent)
    : ListScreen(parent, {.buttonFont = 0.036, .infoFont = 0.032, .busyAboveCentre = 20, .listInset = 5}), m_session(session),
      m_vs(session.viewState()),
      m_pingSlot(session.makeCallSlot(PingWaitMs))
{
    setObjectName(u"ActualReturns"_s);
    setTitle(TitleText);
    setHeaderTitle(HeaderText);
    list()->setObjectName(u"listToDo"_s);

    m_model = new JobListModel(this);
    m_model->setLabelFunction(&ActualReturns::rowLabel);
    m_model->setMessageFunction(&SyncList::rowAddress);
    m_model->setIconFunction([](const amf::Value &) { return images::collection; });
    list()->setModel(m_model);
    rowDelegate()->setIconSize(RowIconSide);
    rowDelegate()->setMinimumRowHeight(RowHeight);
    rowDelegate()->setFontWidthFraction(RowFontFraction);
    rowDelegate()->setTextAlignment(Qt::AlignHCenter);

    m_offload = addButton(u"btnOffload"_s, u"Offload"_s, images::offload);
    m_offload->setEnabled(false);

    connect(m_offload, &QPushButton::clicked, this, [this] { offload(); });
    connect(this, &ListScreen::backClicked, this, [this] { goBack(); });

    Offload &work = m_session.work<Offload>();
    connect(&work, &Offload::busyChanged, this, [this] { updateControls(); });
    connect(&work, &Offload::finished, this, [this](Offload::Outcome outcome) { offloadFinished(outcome); });
    connect(&work, &Offload::stillWaiting, this, [this] { info()->setText(Offload::StillWaitingText); });
}

ActualReturns::~ActualReturns() = default;

bool ActualReturns::isActive() const
{
    return navigator() && navigator()->activeView() == this;
}

void ActualReturns::viewActivated()
{
    if (auto vs = dataAs<components::ViewState>())
        m_vs = vs;
    if (m_started)
        return;
    m_started = true;
    Offload &work = m_session.work<Offload>();
    work.markUnmarked();
    // Jobs that cannot be read say so: the last report's outcome, which
    // falls back to "in doubt" when it cannot be read either, tells nothing.
    if (loadFromDatabase()) {
        if (work.busy())
            info()->setText(Offload::OffloadingText);
        else if (const auto outcome = work.lastOutcome())
            // However the last report ended, even with no screen to say it.
            info()->setText(work.outcomeText(*outcome));
    }
    updateControls();
    checkPing();
}

bool ActualReturns::loadFromDatabase()
{
    try {
        // Jobs the office has had already are no returns to offload, even
        // while the device cannot mark them.
        const QList<components::LocalDB::JobRef> had = m_session.work<Offload>().unmarked();
        QList<amf::Value> rows = m_session.localDB()->toReturnList()->source()->dense;
        rows.removeIf([&had](const amf::Value &row) {
            const auto item = row.objectAs<components::JobListItem>();
            return item && item->workdoc
                   && had.contains(components::LocalDB::JobRef{item->workid, components::LocalDB::keyOf(*item->workdoc)});
        });
        m_model->setRows(rows);
        return true;
    } catch (const std::exception &e) {
        info()->setText(u"The jobs cannot be read: "_s + QString::fromUtf8(e.what()));
        return false;
    }
}

void ActualReturns::checkPing()
{
    // Only the greeting within the wait makes Offload usable; anything else
    // leaves it off without a word.
    m_pingSlot->send(
        *m_session.serverPort(), u"ping"_s, {},
        [this](const amf::Value &answer) {
            m_greeted = answer.isString() && answer.stringValue() == remoting::serverGreeting();
            updateControls();
        },
        [](const components::CallFault &) {});
}

void ActualReturns::offload()
{
    if (!m_offload->isEnabled())
        return;
    // The office may have the last report's returns: they go again only on
    // a second tap, as a booking in doubt does.
    if (!std::exchange(m_toldInDoubt, false) && m_session.work<Offload>().lastOutcome() == Offload::Outcome::InDoubt) {
        m_toldInDoubt = true;
        info()->setText(Offload::SendAgainText);
        return;
    }
    if (Offload &work = m_session.work<Offload>(); !work.report(m_session.storedDeviceName())) {
        info()->setText(work.refusal().isEmpty() ? Offload::FailedText : work.refusal());
        return;
    }
    m_ownReport = true;
    info()->setText(Offload::OffloadingText);
    updateControls();
}

void ActualReturns::offloadFinished(Offload::Outcome outcome)
{
    const bool own = std::exchange(m_ownReport, false);
    switch (outcome) {
    case Offload::Outcome::Delivered:
        info()->setText(Offload::OffloadedText);
        if (own && isActive()) {
            navigator()->popView();
            return;
        }
        break;
    case Offload::Outcome::NotMarked:
        // Stays open: the driver must read that the returns still show.
        info()->setText(Offload::NotMarkedText + u": "_s + m_session.work<Offload>().markError());
        break;
    case Offload::Outcome::InDoubt:
        m_toldInDoubt = false;
        info()->setText(Offload::InDoubtText);
        break;
    case Offload::Outcome::Failed:
        info()->setText(Offload::FailedText);
        break;
    }
    // The jobs still to return: a delivered report's jobs are gone.
    loadFromDatabase();
    updateControls();
}

void ActualReturns::updateControls()
{
    const bool out = m_session.work<Offload>().busy();
    m_offload->setEnabled(m_greeted && m_model->count() > 0 && !out);
    setBusy(out);
}

void ActualReturns::goBack()
{
    if (navigator())
        navigator()->popView();
}

platform::ViewFactory returnsScreen(components::Session &session)
{
    return [&session] { return new ActualReturns(session); };
}

} // namespace views
