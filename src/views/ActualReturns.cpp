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
    loadFromDatabase();
    if (m_session.work<Offload>().busy())
        info()->setText(Offload::OffloadingText);
    updateControls();
    checkPing();
}

void ActualReturns::loadFromDatabase()
{
    try {
        m_model->setRows(m_session.localDB()->toReturnList()->source()->dense);
    } catch (const std::exception &e) {
        info()->setText(u"The jobs cannot be read: "_s + QString::fromUtf8(e.what()));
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
    if (!m_session.work<Offload>().report(m_session.storedDeviceName())) {
        info()->setText(Offload::FailedText);
        return;
    }
    m_ownReport = true;
    info()->setText(Offload::OffloadingText);
    updateControls();
}

void ActualReturns::offloadFinished(Offload::Outcome outcome)
{
    const bool own = std::exchange(m_ownReport, false);
    if (outcome == Offload::Outcome::Delivered) {
        info()->setText(Offload::OffloadedText);
        if (own && isActive()) {
            navigator()->popView();
            return;
        }
    } else {
        info()->setText(Offload::FailedText);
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
