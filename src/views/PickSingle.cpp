#include "PickSingle.h"

#include "JobScreen.h"
#include "RoundyRect.h"
#include "Screens.h"
#include "kit/FontBinding.h"
#include "kit/IconRowDelegate.h"
#include "kit/KitImages.h"
#include "kit/ScrollColumn.h"
#include "kit/RowListModel.h"

#include "amf/ArrayCollection.h"
#include "components/LocalDB.h"
#include "components/Session.h"
#include "components/SinglePicks.h"
#include "components/StateName.h"
#include "components/ViewState.h"
#include "platform/ViewNavigator.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

using namespace Qt::StringLiterals;
using components::SinglePicks;
using components::StateName;
using valueObjects::HmdetailVO;

namespace views {

namespace {
constexpr int CustomerHeight = 140;
constexpr int AddressLines = 5;
constexpr double AddressFontFraction = 0.0333;
// On its side the list shares the width with the customer.
constexpr double SidewaysAddressFontFraction = 0.025;

// The list on the rounded panel, close to its edges.
ListScreen::Look pickLook()
{
    ListScreen::Look look;
    look.panel = ListScreen::Panel::Rounded;
    look.listInset = 5;
    return look;
}
} // namespace

PickSingle::PickSingle(components::Session &session, QWidget *parent)
    : ListScreen(parent, pickLook()), m_session(session), m_vs(session.viewState())
{
    setObjectName(u"PickSingle"_s);
    setTitle(u"Pick Item"_s);
    setHeaderTitle(u"Pick Item"_s);

    auto *customer = new QWidget(this);
    customer->setObjectName(u"grpCustomer"_s);
    new RoundyRect(customer);
    // The address reads on the rounded panel itself, with no box of its own.
    customer->setStyleSheet(u"QLabel { font-weight: bold; } QPlainTextEdit { background: transparent; border: none; }"_s);
    customer->setFixedHeight(CustomerHeight);
    m_customer = customer;
    auto *customerLayout = new QHBoxLayout(customer);
    customerLayout->setContentsMargins(10, 10, 10, 10);
    auto *lblCustomer = new QLabel(u"Customer"_s, customer);
    lblCustomer->setObjectName(u"lblCustomer"_s);
    lblCustomer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bindFontToWidth(lblCustomer, this, 0.0375);
    m_grpNameAndAddress = new QPlainTextEdit(customer);
    m_grpNameAndAddress->setObjectName(u"grpNameAndAddress"_s);
    m_grpNameAndAddress->setReadOnly(true);
    m_grpNameAndAddress->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    customerLayout->addWidget(lblCustomer, 1);
    customerLayout->addWidget(m_grpNameAndAddress, 3);

    m_lblPlantDescription = new QLabel(u"Plant Description"_s, this);
    m_lblPlantDescription->setObjectName(u"lblPlantDescription"_s);
    m_lblPlantDescription->setAlignment(Qt::AlignCenter);
    m_lblPlantDescription->setStyleSheet(u"QLabel { color: #FFFFFF; font-weight: bold; }"_s);
    bindFontToWidth(m_lblPlantDescription, this, 0.05);

    auto *hint = new QLabel(u"Press to 'Pick' item"_s, this);
    hint->setObjectName(u"lblHint"_s);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(u"QLabel { color: #FFFFFF; }"_s);
    bindFontToWidth(hint, this, 0.042);
    m_hint = hint;
    // A narrow column (the screen on its side) wraps them rather than cut them.
    m_lblPlantDescription->setWordWrap(true);
    m_hint->setWordWrap(true);

    // The customer, the plant, the list's panel and the hint share one grid
    // in the frame's place of the panel; arrange() sets them out.
    auto *body = qobject_cast<QVBoxLayout *>(layout());
    QWidget *panel = list()->parentWidget();
    const int at = body->indexOf(panel);
    body->removeWidget(panel);
    auto *sideContent = new QWidget;
    auto *sideColumn = new QVBoxLayout(sideContent);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(10);
    sideColumn->addStretch(1);
    m_side = scrollColumn(u"side"_s, sideContent, this);
    m_side->hide();
    m_arrangement = new QGridLayout;
    m_arrangement->setContentsMargins(0, 0, 0, 0);
    m_arrangement->setSpacing(10);
    body->insertLayout(at, m_arrangement, 1);
    m_grpNameAndAddress->installEventFilter(this);
    arrange();

    m_singles = new RowListModel(this);
    m_singles->setIconFunction([](const amf::Value &) { return images::delivery; });
    m_singles->setLabelFunction([](const amf::Value &v) {
        const auto row = v.objectAs<HmdetailVO>();
        return row ? row->reg() : QString();
    });
    m_singles->setMessageFunction([](const amf::Value &v) {
        const auto row = v.objectAs<HmdetailVO>();
        return u"Serial Number: "_s + (row ? row->serialNo() : QString());
    });
    m_singles->setDecorator(images::decorator);
    list()->setModel(m_singles);
    rowDelegate()->setIconSize(75);
    rowDelegate()->setMinimumRowHeight(100);
    // A row shows all of its code and serial number, however many lines.
    rowDelegate()->setLineLimits(0, 0);
    // 24 bold and 20 on a phone 480 wide, following the screen's width.
    rowDelegate()->setWidthSource(this);
    rowDelegate()->setFontWidthFraction(RowLabelFontFraction);
    rowDelegate()->setMessageFontWidthFraction(RowMessageFontFraction);

    connect(this, &ListScreen::rowClicked, this, [this](int row) { rowTapped(row); });
    connect(this, &ListScreen::backClicked, this, [this] { back(); });
    // An earlier booking of this very line, answered after its screen went.
    connect(&m_session.work<SinglePicks>(), &SinglePicks::lateAnswer, this,
            [this](qint32 workId, qint32 lineId, const QString &text) {
                if (m_hmdetail && workId == m_workId && lineId == m_hmdetail->id())
                    info()->setText(text);
            });
}

QString PickSingle::nameAndAddress(const valueObjects::HmheadVO &job)
{
    return QStringList{job.custName(), job.custAdd1(), job.custAdd2(), job.custAdd3(), job.custAdd4()}.join(u'\r');
}

void PickSingle::resizeEvent(QResizeEvent *event)
{
    ListScreen::resizeEvent(event);
    arrange();
    fitCustomer();
}

bool PickSingle::eventFilter(QObject *watched, QEvent *event)
{
    // The address wraps anew at another width.
    if (watched == m_grpNameAndAddress && event->type() == QEvent::Resize)
        fitCustomer();
    return ListScreen::eventFilter(watched, event);
}

void PickSingle::fitCustomer()
{
    // The name and four address lines all show: the box grows past its
    // usual height when the text, which follows the width, needs it.
    const QFontMetrics fm(m_grpNameAndAddress->font());
    const int lines = AddressLines * fm.lineSpacing() + 2 * int(m_grpNameAndAddress->document()->documentMargin())
                      + 2 * m_grpNameAndAddress->frameWidth() + 4;
    int text = std::max(lines, heightToShowAll(*m_grpNameAndAddress));
    auto *box = static_cast<QBoxLayout *>(m_customer->layout());
    // "Customer" stands above the address on a screen on its side.
    if (box->direction() == QBoxLayout::TopToBottom)
        text += box->itemAt(0)->widget()->sizeHint().height() + box->spacing();
    const QMargins margins = box->contentsMargins();
    const int height = std::max(CustomerHeight, text + margins.top() + margins.bottom());
    if (m_customer->minimumHeight() != height || m_customer->maximumHeight() != height)
        m_customer->setFixedHeight(height);
}

void PickSingle::arrange()
{
    const bool sideways = width() > height();
    if (m_sideways == sideways)
        return;
    m_sideways = sideways;
    QWidget *panel = list()->parentWidget();
    // The button bar: Back, then the room left beside it.
    auto *bar = static_cast<QBoxLayout *>(backButton()->parentWidget()->layout());
    for (QWidget *w : std::initializer_list<QWidget *>{m_customer, panel, m_side, m_lblPlantDescription, m_hint})
        m_arrangement->removeWidget(w);
    m_side->widget()->layout()->removeWidget(m_customer);
    bar->removeWidget(m_hint);
    for (int r = 0; r < 4; ++r)
        m_arrangement->setRowStretch(r, 0);
    auto *customer = static_cast<QBoxLayout *>(m_customer->layout());
    customer->setDirection(sideways ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    customer->setStretch(0, sideways ? 0 : 1);
    customer->setStretch(1, sideways ? 1 : 3);
    // On its side the screen is short: the caption sits close over the
    // address, and the panels closer together.
    customer->setContentsMargins(10, sideways ? 3 : 10, 10, sideways ? 3 : 10);
    customer->setSpacing(sideways ? 0 : -1);
    m_arrangement->setVerticalSpacing(sideways ? 4 : 10);
    if (sideways) {
        // The list keeps most of the height: the plant goes across the top,
        // the customer beside the list (scrolling when the address is long)
        // and the hint into the bar beside Back.
        auto *column = static_cast<QVBoxLayout *>(m_side->widget()->layout());
        column->insertWidget(0, m_customer);
        m_arrangement->addWidget(m_lblPlantDescription, 0, 0, 1, 2);
        m_arrangement->addWidget(m_side, 1, 0);
        m_arrangement->addWidget(panel, 1, 1);
        m_arrangement->setRowStretch(1, 1);
        // The list takes two thirds: its rows' fonts follow the screen's
        // width, and a plant code must fit a line of its own; the address
        // beside it gives up the room.
        m_arrangement->setColumnStretch(0, 1);
        m_arrangement->setColumnStretch(1, 2);
        bar->insertWidget(1, m_hint, 2);
        bar->setStretch(2, 0);
        m_side->show();
    } else {
        m_side->hide();
        m_arrangement->addWidget(m_customer, 0, 0);
        m_arrangement->addWidget(m_lblPlantDescription, 1, 0);
        m_arrangement->addWidget(panel, 2, 0);
        m_arrangement->addWidget(m_hint, 3, 0);
        m_arrangement->setRowStretch(2, 1);
        m_arrangement->setColumnStretch(0, 1);
        m_arrangement->setColumnStretch(1, 0);
        bar->setStretch(1, 2);
    }
    bindFontToWidth(m_grpNameAndAddress, this, sideways ? SidewaysAddressFontFraction : AddressFontFraction);
    for (QWidget *w : std::initializer_list<QWidget *>{m_customer, m_lblPlantDescription, m_hint})
        w->show();
    fitCustomer();
}

void PickSingle::viewActivated()
{
    m_workId = m_vs->workId();
    m_detailIndex = m_vs->detailIndex();
    const StoredJob stored = readStoredJob(m_session, m_workId);
    m_hmhead = stored.job;
    if (!stored.error.isEmpty())
        info()->setText(u"The job cannot be read: "_s + stored.error);
    const auto details = m_hmhead ? m_hmhead->details() : nullptr;
    if (details)
        m_hmdetail = details->getItemAt(m_detailIndex).objectAs<HmdetailVO>();
    if (!m_hmdetail)
        return;
    m_lblPlantDescription->setText(m_hmdetail->pdesc());
    m_grpNameAndAddress->setPlainText(nameAndAddress(*m_hmhead));
    fitCustomer();
    if (const auto why = whyNotBook())
        info()->setText(*why);
    askForSingles();
}

std::shared_ptr<HmdetailVO> PickSingle::storedLine()
{
    // What the job database holds now: a late answer may have filled the
    // line since this screen read it.
    const StoredJob stored = readStoredJob(m_session, m_workId);
    const auto details = stored.job ? stored.job->details() : nullptr;
    return details ? details->getItemAt(m_detailIndex).objectAs<HmdetailVO>() : nullptr;
}

std::optional<QString> PickSingle::whyNotBook()
{
    const auto line = storedLine();
    if (line && !line->reg().isEmpty())
        return u"This line already has item "_s + line->reg() + u": it is not booked again"_s;
    const auto &picks = m_session.work<SinglePicks>();
    if (const auto waiting = picks.waitingItem(m_workId, m_hmdetail->id()))
        return u"The booking of item "_s + *waiting + u" on this line still waits for the office's answer: it is not booked again"_s;
    return std::nullopt;
}

void PickSingle::askForSingles()
{
    m_listSlot = m_session.makeCallSlot();
    setBusy(true);
    m_listSlot->send(
        *m_session.serverPort(), u"availableSingles"_s,
        {amf::Value(m_hmdetail->pdescId()), amf::Value(m_vs->depot()), amf::Value(0)},
        [this](const amf::Value &v) {
            setBusy(false);
            const auto items = v.objectAs<amf::ArrayCollection>();
            if (!items) {
                info()->setText(u"The free items could not be fetched: the server's answer was not a list"_s);
                return;
            }
            m_singles->setCollection(items);
        },
        [this](const components::CallFault &f) {
            setBusy(false);
            info()->setText(u"The free items could not be fetched: "_s + f.toString());
        });
}

void PickSingle::rowTapped(int row)
{
    const auto item = m_singles->rowValue(row).objectAs<HmdetailVO>();
    if (m_booking || !item || !m_hmdetail)
        return;
    if (const auto why = whyNotBook()) {
        info()->setText(*why);
        return;
    }
    // An earlier booking of this line may have gone through: the driver
    // books again only knowing that, by tapping the item a second time.
    const auto doubt = m_session.work<SinglePicks>().inDoubtItem(m_workId, m_hmdetail->id());
    if (doubt && m_confirmedItem != item->singlesId()) {
        m_confirmedItem = item->singlesId();
        info()->setText(u"The office may already have booked item "_s + *doubt
                        + u" on this line. Tap "_s + item->reg() + u" again to book it anyway."_s);
        return;
    }
    m_confirmedItem.reset();
    m_booking = true;
    list()->setEnabled(false);
    setBusy(true);
    info()->setText(u"Booking item "_s + item->reg() + u"..."_s);
    SinglePicks::Pick pick{m_workId, m_detailIndex, m_hmdetail, item};
    m_session.work<SinglePicks>().book(pick, this, [this, reg = item->reg()](const SinglePicks::Answer &answer) {
        m_booking = false;
        setBusy(false);
        list()->setEnabled(true);
        list()->clearSelection();
        list()->setCurrentIndex({});
        switch (answer.outcome) {
        case SinglePicks::Answer::Outcome::Stored:
            // Only while this screen is the one shown and nothing is about
            // to replace it: Back may have queued its pop in this same turn.
            if (!m_leaving && navigator() && navigator()->activeView() == this && !navigator()->hasPendingChanges()) {
                m_vs->setState(StateName::SINGLE_PICKED);
                navigator()->popView();
            } else if (m_leaving && m_vs->state() == StateName::PICKING_SINGLE) {
                // Back went first, but the line has its item: the details
                // screen says so rather than "No Item Picked".
                m_vs->setState(StateName::SINGLE_PICKED);
            }
            return;
        case SinglePicks::Answer::Outcome::Refused:
        case SinglePicks::Answer::Outcome::Fault:
        case SinglePicks::Answer::Outcome::InDoubt:
        case SinglePicks::Answer::Outcome::NotStored:
        case SinglePicks::Answer::Outcome::MovedOn:
            info()->setText(SinglePicks::describe(answer, reg));
            return;
        }
    });
}

void PickSingle::back()
{
    m_leaving = true;
    // An earlier booking's late answer may have given the line its item.
    const auto line = m_hmdetail ? storedLine() : nullptr;
    m_vs->setState(line && !line->reg().isEmpty() ? StateName::SINGLE_PICKED : StateName::PICKING_SINGLE);
    navigator()->popView();
}

platform::ViewFactory pickSingleScreen(components::Session &session)
{
    return [&session] { return new PickSingle(session); };
}

} // namespace views
