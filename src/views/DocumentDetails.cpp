#include "DocumentDetails.h"

#include "DetailsListItemRenderer.h"
#include "JobScreen.h"
#include "RoundyRect.h"
#include "Screens.h"
#include "customSkins/UnpaddedButtonSkin.h"
#include "kit/FontBinding.h"
#include "kit/IconRowDelegate.h"
#include "kit/IconButton.h"
#include "kit/KitImages.h"

#include "amf/ArrayCollection.h"
#include "components/GoogleMaps.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/Session.h"
#include "components/SinglePicks.h"
#include "components/StateName.h"
#include "components/Utils.h"
#include "components/ViewState.h"
#include "platform/PlatformServices.h"
#include "platform/ViewNavigator.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using components::RunMode;
using components::StateName;

namespace views {

namespace {

constexpr double TextFraction = 0.036;
constexpr double InfoFraction = 0.04;
// Shares of the top group's rows (of 100): customer 35, site, phone,
// contact 15.
constexpr int SiteShare = 35;
constexpr int PhoneShare = 15;
constexpr int RowSpacing = 6;
// A finger needs this much to hit a button.
constexpr int TapSide = 44;

const QString NoMapApplication = u"No application on this device could show the map"_s;
const QString NoPhoneApplication = u"No application on this device could make the call"_s;

QLabel *boldLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

QPlainTextEdit *textArea(const QString &name, QWidget *parent)
{
    auto *t = new QPlainTextEdit(parent);
    t->setObjectName(name);
    t->setReadOnly(true);
    t->setFrameShape(QFrame::NoFrame);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows of the top group share its height by their set parts, not
    // by what a text area would like.
    t->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    return t;
}

QPushButton *iconButton(const QString &name, const QString &icon, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setIcon(svgIcon(icon));
    return b;
}

} // namespace

DocumentDetails::DocumentDetails(components::Session &session, QWidget *parent)
    : platform::View(parent), m_session(session), m_vs(session.viewState())
{
    setObjectName(u"DocumentDetails"_s);
    m_title = addJobHeader(this, u"Return Details"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 10);

    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(u"scroller"_s);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *scrollPane = new QWidget;
    scrollPane->setObjectName(u"scrollPane"_s);
    scrollPane->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    auto *paneLayout = new QVBoxLayout(scrollPane);
    paneLayout->setContentsMargins(10, 10, 10, 10);
    paneLayout->setSpacing(10);

    m_topGroup = new QWidget(scrollPane);
    m_topGroup->setObjectName(u"topGroup"_s);
    new RoundyRect(m_topGroup);
    auto *grid = new QGridLayout(m_topGroup);
    m_grid = grid;
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setVerticalSpacing(RowSpacing);
    grid->setColumnStretch(0, 30);
    grid->setColumnStretch(1, 70);

    auto *lblCustomer = boldLabel(u"lblCustomer"_s, u"Customer"_s, m_topGroup);
    m_grpNameAndAddress = textArea(u"grpNameAndAddress"_s, m_topGroup);
    grid->addWidget(lblCustomer, 0, 0);
    grid->addWidget(m_grpNameAndAddress, 0, 1, 1, 2);

    m_lblSite = boldLabel(u"lblSite"_s, u"Site"_s, m_topGroup);
    m_btnNavigate = iconButton(u"btnNavigate"_s, images::navigate, m_topGroup);
    auto *siteColumn = new QVBoxLayout;
    siteColumn->addWidget(m_lblSite);
    siteColumn->addStretch(1);
    siteColumn->addWidget(m_btnNavigate, 0, Qt::AlignLeft);
    m_grpSite = textArea(u"grpSite"_s, m_topGroup);
    grid->addLayout(siteColumn, 1, 0);
    grid->addWidget(m_grpSite, 1, 1, 1, 2);

    auto *lblPhone = boldLabel(u"lblPhone"_s, u"Phone"_s, m_topGroup);
    m_grpPhoneNumber = textArea(u"grpPhoneNumber"_s, m_topGroup);
    m_btnCallSite = iconButton(u"btnCallSite"_s, images::phone, m_topGroup);
    grid->addWidget(lblPhone, 2, 0);
    grid->addWidget(m_grpPhoneNumber, 2, 1);
    grid->addWidget(m_btnCallSite, 2, 2);

    auto *lblContact = boldLabel(u"lblContact"_s, u"Contact"_s, m_topGroup);
    m_grpContact = textArea(u"grpContact"_s, m_topGroup);
    grid->addWidget(lblContact, 3, 0);
    grid->addWidget(m_grpContact, 3, 1, 1, 2);
    grid->setRowStretch(0, 35);
    grid->setRowStretch(1, SiteShare);
    grid->setRowStretch(2, PhoneShare);
    grid->setRowStretch(3, 15);
    paneLayout->addWidget(m_topGroup);

    auto *listGroup = new QWidget(scrollPane);
    listGroup->setObjectName(u"listGroup"_s);
    new RoundyRect(listGroup);
    auto *listLayout = new QVBoxLayout(listGroup);
    listLayout->setContentsMargins(10, 10, 10, 10);
    m_listDetails = new QListView(listGroup);
    m_listDetails->setObjectName(u"listDetails"_s);
    m_listDetails->setFrameShape(QFrame::NoFrame);
    m_listDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listDetails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listDetails->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listDetails->setResizeMode(QListView::Adjust);
    {
        QPalette pal = m_listDetails->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        m_listDetails->setPalette(pal);
    }
    auto *delegate = new IconRowDelegate(m_listDetails);
    // Every line exactly LineHeight high, as the list's height counts them;
    // the message at the headline's size, of normal weight, centred.
    delegate->setFixedRowHeight(LineHeight);
    delegate->setMessageScale(1.0);
    delegate->setMessageAlignment(Qt::AlignHCenter);
    // Sized by the screen's width, like the rest of the screen's text, not
    // by the list's narrower one.
    delegate->setWidthSource(this);
    delegate->setFontWidthFraction(TextFraction);
    delegate->setIconWidthFraction(0.15);
    m_listDetails->setItemDelegate(delegate);
    m_plantList = new DetailLineModel(m_listDetails);
    m_listDetails->setModel(m_plantList);
    m_listDetails->setFixedHeight(0);
    listLayout->addWidget(m_listDetails);
    paneLayout->addWidget(listGroup);
    paneLayout->addStretch(1);
    scroller->setWidget(scrollPane);
    layout->addWidget(scroller, 85);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(u"bottomBar"_s);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(10, 0, 10, 0);
    m_lblInfo = new QLabel(bottom);
    m_lblInfo->setObjectName(u"lblInfo"_s);
    m_lblInfo->setAlignment(Qt::AlignCenter);
    m_lblInfo->setWordWrap(true);
    // The status line sits on the screen's dark background.
    m_lblInfo->setStyleSheet(u"color: #FFFFFF;"_s);
    bottomLayout->addWidget(m_lblInfo);
    auto *buttons = new QHBoxLayout;
    m_btnBack = iconButton(u"btnBack"_s, u"Back"_s, images::back, false, bottom);
    m_btnProcess = iconButton(u"btnProcess"_s, u"Process"_s, images::proceed, true, bottom);
    buttons->addWidget(m_btnBack, 25);
    buttons->addStretch(45);
    buttons->addWidget(m_btnProcess, 30);
    bottomLayout->addLayout(buttons);
    layout->addWidget(bottom, 13);

    // Their icons reach the edges of Navigate and Call, and Back's icon and
    // text take all of its face.
    const UnpaddedButtonSkin skin;
    for (QPushButton *b : {m_btnNavigate, m_btnCallSite, m_btnBack})
        skin.apply(b);

    for (QWidget *w : std::initializer_list<QWidget *>{lblCustomer, m_grpNameAndAddress, m_lblSite, m_grpSite, lblPhone,
                                                       m_grpPhoneNumber, lblContact, m_grpContact, m_listDetails,
                                                       m_btnBack, m_btnProcess})
        bindFontToWidth(w, this, TextFraction);
    bindFontToWidth(m_lblInfo, this, InfoFraction);

    // Nothing works until the job is shown.
    m_btnNavigate->setEnabled(false);
    m_btnCallSite->setEnabled(false);
    m_btnProcess->setEnabled(false);

    // A text area that wraps anew at another width may need another height.
    for (QPlainTextEdit *area : {m_grpNameAndAddress, m_grpSite, m_grpPhoneNumber, m_grpContact})
        area->installEventFilter(this);

    connect(m_listDetails, &QListView::clicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            lineTapped(i.row());
    });
    connect(m_btnNavigate, &QPushButton::clicked, this, [this] { navigate(); });
    connect(m_btnCallSite, &QPushButton::clicked, this, [this] { call(); });
    connect(m_btnProcess, &QPushButton::clicked, this, [this] { process(); });
    connect(m_btnBack, &QPushButton::clicked, this, [this] { back(); });
    // A booking answered after the picking screen closed shows on its line.
    connect(&m_session.work<components::SinglePicks>(), &components::SinglePicks::lateAnswer, this,
            [this](qint32 workId, qint32, const QString &text) {
                if (workId != m_workId || !navigator() || navigator()->activeView() != this)
                    return;
                m_lblInfo->setText(text);
                showJob();
            });
}

QString DocumentDetails::siteHeading(int docType)
{
    return docType == 2 ? u"Collect From"_s : u"Deliver To"_s;
}

QString DocumentDetails::nameAndAddress(const valueObjects::HmheadVO &job)
{
    // Null parts are empty lines, never the text "null".
    return QStringList{job.custName(), job.custAdd1(), job.custAdd2(), job.custAdd3(), job.custAdd4()}.join(u'\n');
}

bool DocumentDetails::canWeProceed() const
{
    if (!m_job)
        return false;
    for (int row = 0; row < m_plantList->count(); ++row) {
        if (const auto line = m_plantList->lineAt(row); line && waitsForItem(*line))
            return false;
    }
    return true;
}

void DocumentDetails::viewActivated()
{
    m_session.platform().orientation().setAutoOrients(false);
    const QString state = m_vs->state();
    if (state == StateName::DOCUMENT_SIGNED) {
        // The job was finished above: the state goes on down to the list.
        navigator()->popView();
        return;
    }
    // Pushed from the list: the tapped job is this screen's job from now on.
    // Come back to: the same job, whatever the list holds meanwhile.
    const bool returned = bool(navigator()->poppedViewReturnedObject());
    if (!returned)
        m_vs->setWorkId(workIdOfSelection(*m_vs));
    m_workId = m_vs->workId();
    if (returned && m_workId > 0) {
        // The office took the job back while a screen above showed it: there
        // is nothing left to show here, and the list says why.
        const StoredJob stored = readStoredJob(m_session, m_workId);
        if (!stored.job && stored.error.isEmpty()) {
            navigator()->popView();
            return;
        }
    }

    if (m_vs->runMode() == RunMode::COUNTER) {
        m_btnProcess->setText(u"Sign"_s);
        m_btnNavigate->hide();
        m_btnCallSite->hide();
        // The phone number takes the Call button's room, as wide as the
        // other fields.
        m_grid->removeWidget(m_grpPhoneNumber);
        m_grid->addWidget(m_grpPhoneNumber, 2, 1, 1, 2);
    }

    const bool fromPicking = state == StateName::PICKING_SINGLE || state == StateName::SINGLE_PICKED;
    if (state == StateName::PICKING_SINGLE) {
        m_lblInfo->setText(pickingLeftText());
        m_vs->setState(StateName::NEW_DETAILS);
    } else if (state == StateName::SINGLE_PICKED) {
        m_lblInfo->setText(u"Item picked and updated on contract and availability"_s);
        m_vs->setState(StateName::NEW_DETAILS);
    }
    showJob();
    if (!fromPicking)
        sayBookingsOut();
}

void DocumentDetails::sayBookingsOut()
{
    // A booking asked in an earlier visit or run of the app may still be
    // unanswered, or held by the office without the device knowing: the
    // line shows no item, so the driver hears it before picking one.
    if (!m_job)
        return;
    const auto &picks = m_session.work<components::SinglePicks>();
    for (int row = 0; row < m_plantList->count(); ++row) {
        const auto line = m_plantList->lineAt(row);
        if (!line || !waitsForItem(*line))
            continue;
        if (const auto item = picks.waitingItem(m_workId, line->id())) {
            m_lblInfo->setText(u"The booking of item "_s + *item + u" still waits for the office's answer"_s);
            return;
        }
        if (const auto item = picks.inDoubtItem(m_workId, line->id())) {
            m_lblInfo->setText(u"The office may have booked item "_s + *item + u": check with the office"_s);
            return;
        }
    }
}

QString DocumentDetails::pickingLeftText()
{
    // Left during a booking, or after one in doubt: no item shows on the
    // line, yet the office may book or have booked one.
    const StoredJob stored = readStoredJob(m_session, m_workId);
    const auto details = stored.job ? stored.job->details() : nullptr;
    const auto line = details ? details->getItemAt(m_vs->detailIndex()).objectAs<valueObjects::HmdetailVO>() : nullptr;
    if (line) {
        const auto &picks = m_session.work<components::SinglePicks>();
        if (const auto item = picks.waitingItem(m_workId, line->id()))
            return u"No Item Picked yet: the booking of item "_s + *item + u" still waits for the office's answer"_s;
        if (const auto item = picks.inDoubtItem(m_workId, line->id()))
            return u"No Item Picked, but the office may have booked item "_s + *item + u": check with the office"_s;
    }
    return u"No Item Picked"_s;
}

void DocumentDetails::showJob()
{
    const StoredJob stored = readStoredJob(m_session, m_workId);
    m_job = stored.job;
    if (!stored.error.isEmpty())
        m_lblInfo->setText(u"The job cannot be read: "_s + stored.error);
    if (!m_job) {
        m_plantList->clear();
        m_listDetails->setFixedHeight(0);
        m_btnProcess->setEnabled(false);
        return;
    }
    const auto &job = *m_job;
    m_title->setText(components::Utils::documentTypeName(quint32(job.docType())));
    m_lblSite->setText(siteHeading(job.docType()));
    m_grpNameAndAddress->setPlainText(nameAndAddress(job));
    m_grpContact->setPlainText(job.contactName());
    m_grpSite->setPlainText(job.siteName());
    m_grpPhoneNumber->setPlainText(job.contactPhone());
    fitTopGroup();

    // A job without a line list shows an empty list.
    if (const auto details = job.details())
        m_plantList->setCollection(details);
    else
        m_plantList->clear();
    m_listDetails->setFixedHeight(LineHeight * m_plantList->count());

    // The map shows the site as downloaded: a signature puts where it was
    // made in the job's own position.
    std::optional<components::LocalDB::Position> site;
    if (const auto refused = jobDatabaseRefusal([&] { site = m_session.localDB()->sitePosition(m_workId); }))
        m_lblInfo->setText(u"The job cannot be read: "_s + *refused);
    const auto link = site ? components::GoogleMaps::siteLink(site->lat, site->lng, job.siteName()) : std::nullopt;
    m_navString = link.value_or(QString());
    m_btnNavigate->setEnabled(link.has_value());
    m_btnCallSite->setEnabled(!job.contactPhone().trimmed().isEmpty());
    m_btnProcess->setEnabled(canWeProceed());
}

void DocumentDetails::resizeEvent(QResizeEvent *event)
{
    platform::View::resizeEvent(event);
    placeIconButtons(int(height() * 0.6));
    fitTopGroup();
}

bool DocumentDetails::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && qobject_cast<QPlainTextEdit *>(watched))
        fitTopGroup();
    return platform::View::eventFilter(watched, event);
}

void DocumentDetails::fitTopGroup()
{
    // Setting a height resizes the text areas, which asks again.
    if (m_fitting)
        return;
    m_fitting = true;
    // Each text area shows all its text; the rows keep their shares of the
    // group as long as that leaves every row the room it needs.
    for (QPlainTextEdit *area : {m_grpNameAndAddress, m_grpSite, m_grpPhoneNumber, m_grpContact})
        if (const int need = heightToShowAll(*area); area->minimumHeight() != need)
            area->setMinimumHeight(need);
    const int top = std::max(int(height() * 0.6), m_grid->minimumSize().height());
    if (m_topGroup->height() != top || m_topGroup->minimumHeight() != top)
        m_topGroup->setFixedHeight(top);
    m_fitting = false;
}

void DocumentDetails::placeIconButtons(int topHeight)
{
    // Navigate is square, half as high as the site row; Call the same,
    // within the phone row; neither smaller than a finger.
    const QMargins margins = m_grid->contentsMargins();
    const int rows = std::max(0, topHeight - margins.top() - margins.bottom() - 3 * RowSpacing);
    const int side = std::max(TapSide, rows * SiteShare / 100 / 2);
    const int call = std::max(TapSide, std::min(side, rows * PhoneShare / 100));
    m_btnNavigate->setFixedSize(side, side);
    m_btnNavigate->setIconSize(QSize(side, side) * 0.75);
    m_btnCallSite->setFixedSize(call, call);
    m_btnCallSite->setIconSize(QSize(call, call) * 0.75);
}

void DocumentDetails::lineTapped(int row)
{
    const auto line = m_plantList->lineAt(row);
    if (!line || !waitsForItem(*line))
        return;
    m_vs->setDetailIndex(row);
    navigator()->pushView(pickSingleScreen(m_session), viewStateData(m_vs));
}

void DocumentDetails::process()
{
    if (!canWeProceed())
        return;
    // A change of name or office left half made decides, once it is
    // finished at Home, which name this job belongs to: a signature taken
    // now could be for a job about to be kept for another name. No signing
    // starts until then, as no send does.
    if (const QString unsettled = m_session.ownerRefusal(); !unsettled.isEmpty()) {
        m_lblInfo->setText(unsettled);
        return;
    }
    const bool customerPage = m_session.settingIsTrue(u"mobile.views.useSeperateCustomerPage"_s);
    navigator()->pushView(customerPage ? customerNotesScreen(m_session) : signatureScreen(m_session),
                          viewStateData(m_vs));
}

void DocumentDetails::navigate()
{
    if (!m_navString.isEmpty())
        openLink(QUrl(m_navString), NoMapApplication);
}

void DocumentDetails::call()
{
    if (!m_job || m_job->contactPhone().trimmed().isEmpty())
        return;
    openLink(QUrl(u"tel:"_s + m_job->contactPhone()), NoPhoneApplication);
}

void DocumentDetails::openLink(const QUrl &url, const QString &failure)
{
    // The platform hands the link on and returns; a device without a map or
    // a phone application would otherwise leave the tap without an answer.
    if (!m_session.platform().urls().openUrl(url)) {
        m_lblInfo->setText(failure);
        return;
    }
    if (m_lblInfo->text() == NoMapApplication || m_lblInfo->text() == NoPhoneApplication)
        m_lblInfo->clear();
}

void DocumentDetails::back()
{
    navigator()->popView();
}

platform::ViewFactory jobDetailsScreen(components::Session &session)
{
    return [&session] { return new DocumentDetails(session); };
}

} // namespace views
