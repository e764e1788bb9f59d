#include "Config.h"

#include "RoundyRect.h"
#include "Screens.h"
#include "kit/BusyIndicator.h"
#include "kit/FontBinding.h"
#include "kit/KitImages.h"
#include "kit/ScrollColumn.h"

#include "components/DeviceChange.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/SendLog.h"
#include "components/Session.h"
#include "components/StateName.h"
#include "components/ViewState.h"
#include "components/progressbarPopup/ProgressbarPopup.h"
#include "components/updateapplication/CheckForApplicationUpdate.h"
#include "components/updateapplication/SessionConfigurationSource.h"
#include "platform/PlatformServices.h"
#include "platform/PopUpManager.h"
#include "platform/ViewNavigator.h"
#include "valueObjects/AndroidDeviceVO.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QGridLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using components::DeviceSetup;
using messagebox::MessageBox;

namespace views {

namespace {

constexpr int LogoWidth = 137;
constexpr int LogoHeight = 72;
constexpr int ButtonHeight = 48;
constexpr double ButtonFontFraction = 0.04;
constexpr double FieldFontFraction = 0.036;
constexpr int BusySide = 40;

enum CallKind { PingCall = 1, VerifyCall = 2, ClearCall = 4 };

const QString ConnectionFailed = u"Connection Failed"_s;
const QString ConnectionSuccessful = u"Connection Successful"_s;

QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(ButtonHeight);
    return b;
}

QLineEdit *input(const QString &name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMinimumHeight(40);
    return e;
}

// A captioned group over the rounded panel background.
QWidget *panel(const QString &name, const QString &caption, QWidget *parent, QVBoxLayout **body)
{
    auto *group = new QWidget(parent);
    group->setObjectName(name);
    new RoundyRect(group);
    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(14, 8, 14, 12);
    auto *title = new QLabel(caption, group);
    title->setObjectName(name + u"Caption"_s);
    title->setStyleSheet(u"font-weight: bold; font-size: 18px;"_s);
    layout->addWidget(title);
    *body = layout;
    return group;
}

using components::DeviceChange;
constexpr auto counted = &DeviceChange::counted;

} // namespace

Config::Config(components::Session &session, QWidget *parent) : platform::View(parent), m_session(session)
{
    initKitResources();
    setObjectName(u"Config"_s);
    setTitle(u"Config"_s);
    setStyleSheet(u"QLabel { color: #FFFFFF; }"_s);

    auto *header = new QWidget;
    header->setObjectName(u"header"_s);
    header->setFixedHeight(LogoHeight);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 22, 0);
    auto *logo = new QLabel(header);
    logo->setObjectName(u"headerImage"_s);
    logo->setFixedSize(LogoWidth, LogoHeight);
    logo->setPixmap(svgPixmap(images::logo, QSize(LogoWidth, LogoHeight), devicePixelRatioF()));
    headerLayout->addWidget(logo, 0, Qt::AlignTop);
    auto *heading = new QLabel(u"Configuration"_s, header);
    heading->setObjectName(u"lblTitle"_s);
    heading->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    heading->setStyleSheet(u"font-size: 24px;"_s);
    headerLayout->addWidget(heading, 1);
    setTitleContent(header);

    // Whatever does not fit the window scrolls.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    QVBoxLayout *serverBody = nullptr;
    QWidget *server = panel(u"ApplicationServer"_s, u"Application Server"_s, content, &serverBody);
    auto *serverForm = new QFormLayout;
    serverForm->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Fields keep their height; the form never lays them over their labels.
    serverForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    serverForm->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_txtIP = input(u"txtIP"_s, server);
    m_txtPort = input(u"txtPort"_s, server);
    m_txtPort->setInputMethodHints(Qt::ImhDigitsOnly);
    serverForm->addRow(u"I.P"_s, m_txtIP);
    serverForm->addRow(u"Port"_s, m_txtPort);
    serverBody->addLayout(serverForm);
    m_btnPing = button(u"btnPing"_s, u"Ping / Test Connection"_s, server);
    // The busy indicator turns beside the button that started the call and
    // keeps its place when hidden, so nothing moves and nothing is covered.
    m_progress = new BusyIndicator(server);
    m_progress->setObjectName(u"progress"_s);
    m_progress->setFixedSize(BusySide, BusySide);
    QSizePolicy keepPlace = m_progress->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keepPlace);
    m_progress->hide();
    auto *pingRow = new QHBoxLayout;
    pingRow->addWidget(m_btnPing, 1);
    pingRow->addWidget(m_progress);
    serverBody->addLayout(pingRow);
    serverBody->addStretch(1);
    m_serverPanel = server;

    QVBoxLayout *deviceBody = nullptr;
    QWidget *device = panel(u"DeviceName"_s, u"Device"_s, content, &deviceBody);
    auto *deviceForm = new QFormLayout;
    deviceForm->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    deviceForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    deviceForm->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_txtDevice = input(u"txtDevice"_s, device);
    deviceForm->addRow(u"Name"_s, m_txtDevice);
    m_lblDeviceDescription = new QLabel(AwaitingVerification, device);
    m_lblDeviceDescription->setObjectName(u"lblDeviceDescription"_s);
    m_lblDeviceDescription->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lblDeviceDescription->setStyleSheet(u"font-size: 20px;"_s);
    m_lblDeviceDescription->setWordWrap(true);
    // The form shares its height between rows by what they ask at another
    // width than they get; a row this high is never laid over the name.
    m_lblDeviceDescription->setMinimumHeight(34);
    deviceForm->addRow(u"Type"_s, m_lblDeviceDescription);
    deviceBody->addLayout(deviceForm);
    m_btnVerify = button(u"btnVerify"_s, u"Verify"_s, device);
    deviceBody->addWidget(m_btnVerify);
    deviceBody->addStretch(1);
    m_devicePanel = device;

    m_panels = new QGridLayout;
    m_panels->setSpacing(10);
    m_panels->setColumnStretch(0, 1);
    layout->addLayout(m_panels);

    // The newest result (a ping's, a verify's, a send-first's, a refusal)
    // stands under the panels whose buttons asked for it, in the column
    // that scrolls: however long it is, it pushes the buttons under it down
    // rather than cover them, and the column is scrolled to show it whole.
    m_lblInfo = new QLabel(content);
    m_lblInfo->setObjectName(u"lblInfo"_s);
    m_lblInfo->setAlignment(Qt::AlignCenter);
    m_lblInfo->setWordWrap(true);
    m_lblInfo->setStyleSheet(u"font-size: 20px;"_s);
    layout->addWidget(m_lblInfo);

    m_btnInitDB = button(u"btnInitDB"_s, u"Clear Database"_s, content);
    m_btnUpdateApplication = button(u"btnUpdateApplication"_s, u"Check For Updates"_s, content);
    m_btnSendLog = button(u"btnSendLog"_s, u"Send Log File"_s, content);
    m_actions = new QGridLayout;
    m_actions->setSpacing(10);
    m_actions->addWidget(m_btnInitDB, 0, 0);
    m_actions->addWidget(m_btnUpdateApplication, 0, 1);
    layout->addLayout(m_actions);

    layout->addStretch(1);

    m_btnBack = button(u"btnBack"_s, u"Back"_s, this);
    m_btnBack->setIcon(svgIcon(images::back));
    m_btnBack->setIconSize(QSize(32, 32));
    // On its side "Send Log File" shares the bottom row with Back. The row
    // stays in the window under what scrolls, as a message box keeps its
    // buttons under a long message.
    m_closing = new QHBoxLayout;
    m_closing->setContentsMargins(10, 0, 10, 10);
    m_closing->setSpacing(10);
    m_closing->addWidget(m_btnBack, 1);

    // What scrolls is never squeezed under its height: the form's rows
    // would be laid over each other.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_scroller = scrollColumn(u"scroller"_s, content, this);
    m_showResult = new QTimer(this);
    m_showResult->setSingleShot(true);
    m_showResult->setInterval(0);
    connect(m_showResult, &QTimer::timeout, this, [this] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        fitPanels();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!m_lblInfo->text().isEmpty())
            m_scroller->ensureWidgetVisible(m_lblInfo, 0, 10);
    });
    outer->addWidget(m_scroller, 1);
    outer->addLayout(m_closing);

    for (QPushButton *b : {m_btnPing, m_btnVerify, m_btnInitDB, m_btnUpdateApplication, m_btnSendLog, m_btnBack})
        bindFontToWidth(b, this, ButtonFontFraction);
    for (QLineEdit *e : {m_txtIP, m_txtPort, m_txtDevice})
        bindFontToWidth(e, this, FieldFontFraction);
    for (QFormLayout *form : {serverForm, deviceForm})
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem *item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget())
                bindFontToWidth(item->widget(), this, FieldFontFraction);

    connect(m_btnPing, &QPushButton::clicked, this, &Config::ping);
    connect(m_btnVerify, &QPushButton::clicked, this, &Config::verify);
    connect(m_btnInitDB, &QPushButton::clicked, this, &Config::askToClear);
    connect(m_btnUpdateApplication, &QPushButton::clicked, this, [this] {
        if (m_updateApplication)
            m_updateApplication->checkForUpdates();
    });
    connect(m_btnSendLog, &QPushButton::clicked, this, &Config::sendLog);
    connect(m_btnBack, &QPushButton::clicked, this, &Config::back);

    arrange();
    getConfig();
}

void Config::say(const QString &text)
{
    m_lblInfo->setText(text);
    showResult();
}

void Config::showResult()
{
    // Once the column has been laid out again at the window's new size, or
    // around the result's new height: the panels' heights are those of the
    // widths they got, and the result is scrolled into view.
    m_showResult->start();
}

void Config::fitPanels()
{
    // A panel keeps the height its rows need at the width it has, so a
    // short window scrolls it rather than lay its rows over each other.
    for (QWidget *panel : {m_serverPanel, m_devicePanel})
        if (QLayout *rows = panel->layout(); rows && rows->hasHeightForWidth())
            panel->setMinimumHeight(rows->totalHeightForWidth(panel->width()));
        else if (rows)
            panel->setMinimumHeight(rows->totalSizeHint().height());
}

void Config::resizeEvent(QResizeEvent *event)
{
    platform::View::resizeEvent(event);
    arrange();
    fitPanels();
    showResult();
}

void Config::arrange()
{
    const bool sideways = width() > height();
    if (m_sideways == sideways)
        return;
    m_sideways = sideways;
    for (QWidget *w : {m_serverPanel, m_devicePanel})
        m_panels->removeWidget(w);
    m_actions->removeWidget(m_btnSendLog);
    m_closing->removeWidget(m_btnSendLog);
    m_panels->addWidget(m_serverPanel, 0, 0);
    m_panels->addWidget(m_devicePanel, sideways ? 0 : 1, sideways ? 1 : 0);
    m_panels->setColumnStretch(1, sideways ? 1 : 0);
    if (sideways)
        m_closing->insertWidget(0, m_btnSendLog, 1);
    else
        m_actions->addWidget(m_btnSendLog, 1, 0, 1, 2);
}

Config::~Config()
{
    // A question left open would otherwise outlive the screen it asks for.
    platform::PopUpManager::removePopUp(m_box);
}

void Config::getConfig()
{
    m_session.stopTracking();
    m_updateApplication = new components::CheckForApplicationUpdate(
        this, std::make_unique<components::SessionConfigurationSource>(m_session), m_session.timers());
    m_updateApplication->setNotifyUserIfNoUpdateIsAvailable(true);

    m_setup = std::make_unique<DeviceSetup>(DeviceSetup::sessionContext(m_session));
    const DeviceSetup::Stored stored = m_setup->stored();
    if (!stored.address.isNull()) {
        m_txtIP->setText(stored.address);
        m_txtPort->setText(stored.port);
        m_txtDevice->setText(stored.deviceName);
    }
    updateVerify();
    connect(m_txtIP, &QLineEdit::textChanged, this, &Config::serverEdited);
    connect(m_txtPort, &QLineEdit::textChanged, this, &Config::serverEdited);
    m_btnInitDB->setEnabled(true);
}

// The name is checked on the server the latest ping proved, so it can be
// checked only while the fields show that server: never on one they no
// longer show, nor on one a failed ping has replaced.
void Config::updateVerify()
{
    const QUrl typed = components::LocalConfigDB::serverUrl(m_txtIP->text().trimmed(), m_txtPort->text().trimmed());
    const bool proven = m_setup && m_setup->connected() && typed.isValid() && typed == m_setup->provenServer();
    m_txtDevice->setEnabled(proven);
    m_btnVerify->setEnabled(proven);
}

void Config::serverEdited()
{
    updateVerify();
    // The success belongs to a server the fields no longer show.
    if (!m_btnVerify->isEnabled() && m_lblInfo->text().startsWith(ConnectionSuccessful))
        say({});
}

void Config::setCallOut(int kind, bool out)
{
    m_callsOut = out ? (m_callsOut | kind) : (m_callsOut & ~kind);
    m_progress->setVisible(m_callsOut != 0);
}

void Config::ping()
{
    m_sentFirst.clear();
    // What is pinged is the server as typed at the tap, through the
    // question and the jobs sent first, whatever the fields hold by then.
    const QString address = m_txtIP->text().trimmed(), port = m_txtPort->text().trimmed();
    m_askedServer = address + u':' + port;
    // A change of office is a change of owner, as a change of name is: it
    // waits for the session's work, and the jobs held for the office stored
    // now are sent to it first or kept for it.
    if (const QString problem = DeviceSetup::serverProblem(address, port); !problem.isEmpty()) {
        say(problem);
        return;
    }
    const DeviceSetup::Stored stored = m_setup->stored();
    const QString fromOffice = DeviceChange::officeOf(stored.address, stored.port);
    const QString toOffice = DeviceChange::officeOf(address, port);
    if (fromOffice.isEmpty() || fromOffice == toOffice || stored.deviceName.trimmed().isEmpty())
        return sendPing(false, address, port);
    if (const QString refusal = serverChangeRefusal(); !refusal.isEmpty())
        return refused(Asked::Server, refusal);
    DeviceChange::Plan plan;
    try {
        plan = deviceChange().planServer(address, port);
    } catch (const std::exception &e) {
        say(u"The job database cannot be read: "_s + QString::fromUtf8(e.what()));
        return;
    }
    if (!plan.keepsJobs())
        return sendPing(true, address, port);
    showBox(MessageBox::MB_YESNO, MessageBox::IC_ALERT, u"Change Server"_s, DeviceChange::serverQuestion(plan));
    connect(m_box.data(), &MessageBox::messageBoxYES, this, [this, plan, address, port] {
        if (const QString refusal = serverChangeRefusal(); !refusal.isEmpty())
            return refused(Asked::Server, refusal);
        if (plan.parked > 0)
            sendParkedThen(plan.from, u"the server"_s, [this, address, port] { sendPing(true, address, port); });
        else
            sendPing(true, address, port);
    });
}

QString Config::serverChangeRefusal()
{
    if (const QString unsettled = m_session.ownerRefusal(); !unsettled.isEmpty())
        return unsettled;
    if (const QString running = m_session.workRunning(); !running.isEmpty())
        return u"The server cannot be changed while %1 is under way: try again once it has finished."_s.arg(running);
    return {};
}

void Config::sendPing(bool changesOffice, const QString &address, const QString &port)
{
    QString problem;
    DeviceSetup::ServerCommit commit;
    m_serverChangeDone.clear();
    if (changesOffice) {
        // The address is saved together with the keeping of the jobs, and
        // only while no session work is running, whatever started since.
        // The office is the one that answered, whatever the fields hold by
        // then.
        commit = [this](const QString &address, const QString &port, const DeviceSetup::SaveIdentity &saveServer,
                        QString *error) {
            if (const QString refusal = serverChangeRefusal(); !refusal.isEmpty()) {
                *error = refusal;
                return false;
            }
            try {
                if (!deviceChange().commitServer(address, port, saveServer, error))
                    return false;
            } catch (const std::exception &e) {
                *error = QString::fromUtf8(e.what());
                return false;
            }
            m_serverChangeDone = deviceChange().doneText();
            return true;
        };
    }
    if (!m_setup->ping(address, port, [this](const auto &r) { pinged(r); }, &problem, commit)) {
        say(problem);
        return;
    }
    say({});
    updateVerify();
    setCallOut(PingCall, true);
}

void Config::pinged(const DeviceSetup::PingResult &result)
{
    using Outcome = DeviceSetup::PingResult::Outcome;
    setCallOut(PingCall, false);
    switch (result.outcome) {
    case Outcome::Connected: {
        const DeviceSetup::Stored stored = m_setup->stored();
        m_txtIP->setText(stored.address);
        m_txtPort->setText(stored.port);
        say(withSentFirst(ConnectionSuccessful)
                           + (m_serverChangeDone.isEmpty() ? QString() : u'\n' + m_serverChangeDone.join(u'\n')));
        break;
    }
    case Outcome::NotSaved:
        refused(Asked::Server, withSentFirst(u"Connection Successful, but the settings could not be saved: "_s + result.message));
        break;
    case Outcome::WrongAnswer:
        say(withSentFirst(ConnectionFailed + u": "_s + result.message));
        break;
    case Outcome::Fault:
        say(withSentFirst(ConnectionFailed));
        break;
    }
    updateVerify();
}

void Config::verify()
{
    m_sentFirst.clear();
    // What is checked and committed is the name as typed at the tap, the
    // one the question names, whatever the field holds by the answer.
    const QString asked = m_txtDevice->text().trimmed();
    m_askedName = asked;
    // Jobs belong to the device name that downloaded them. A change of name
    // first sends the signed jobs not yet sent, under the name that signed
    // them, and keeps the rest of that name's jobs for it; the question
    // names them.
    if (const QString refusal = changeRefusal(); !refusal.isEmpty())
        return refused(Asked::Name, refusal);
    components::DeviceChange::Plan plan;
    try {
        plan = deviceChange().plan(asked);
    } catch (const std::exception &e) {
        say(u"The job database cannot be read: "_s + QString::fromUtf8(e.what()));
        return;
    }
    if (!plan.keepsJobs())
        return sendVerify(asked);
    showBox(MessageBox::MB_YESNO, MessageBox::IC_ALERT, u"Change Device"_s, components::DeviceChange::question(plan));
    connect(m_box.data(), &MessageBox::messageBoxYES, this, [this, plan] {
        if (const QString refusal = changeRefusal(); !refusal.isEmpty())
            return refused(Asked::Name, refusal);
        if (plan.parked > 0)
            sendParkedThenVerify(plan.from, plan.to);
        else
            sendVerify(plan.to);
    });
}

QString Config::changeRefusal()
{
    if (const QString unsettled = m_session.ownerRefusal(); !unsettled.isEmpty())
        return unsettled;
    if (const QString running = m_session.workRunning(); !running.isEmpty())
        return u"The device name cannot be changed while %1 is under way: try again once it has finished."_s.arg(running);
    return {};
}

components::DeviceChange &Config::deviceChange()
{
    if (!m_change)
        m_change = std::make_unique<components::DeviceChange>(m_session.dataDirectory(), m_session.localDB(),
                                                              [this] { m_session.followStoredOwner(); });
    return *m_change;
}

void Config::sendParkedThenVerify(const QString &signedAs, const QString &name)
{
    sendParkedThen(signedAs, u"the device name"_s, [this, name] { sendVerify(name); });
}

void Config::sendParkedThen(const QString &signedAs, const QString &unchanged, std::function<void()> next)
{
    using Outcome = DeviceChange::SentFirst::Outcome;
    // Set before the batch starts: a job that cannot be sent at all ends it
    // at once, and its message must stay.
    say(u"Sending the signed jobs of %1…"_s.arg(signedAs));
    setCallOut(VerifyCall, true);
    const Asked asked = unchanged == u"the server"_s ? Asked::Server : Asked::Name;
    DeviceChange::sendFirst(m_session, signedAs, this, [this, signedAs, unchanged, next, asked](const DeviceChange::SentFirst &sent) {
        setCallOut(VerifyCall, false);
        // What the office answered is said with the change's outcome.
        if (!sent.closing.isEmpty())
            m_sentFirst = u"The signed jobs of %1 sent first: %2"_s.arg(signedAs, sent.closing);
        switch (sent.outcome) {
        case Outcome::NoneToSend:
        case Outcome::Answered:
            return next();
        case Outcome::NotStored:
            return refused(asked, u"The signed jobs of %1 could not be stored: %2 was not changed. "_s.arg(signedAs, unchanged)
                                      + sent.problem);
        case Outcome::Busy:
            return refused(asked, u"A signed job is being sent: try again once it has been answered."_s);
        case Outcome::NotSent:
            return refused(asked, withSentFirst(
                (sent.closing.isEmpty() ? u"The signed jobs of %1 could not be sent: %2 was not changed."_s
                                        : u"The signed jobs of %1 could not all be sent: %2 was not changed."_s)
                    .arg(signedAs, unchanged)));
        }
    });
}

void Config::sendVerify(const QString &name)
{
    QString problem;
    // The identity is saved together with the keeping of the jobs, and
    // only while no session work is running, whatever started since the
    // question.
    const auto commit = [this](const QString &checked, const components::DeviceSetup::SaveIdentity &saveIdentity,
                               QString *error) {
        if (const QString refusal = changeRefusal(); !refusal.isEmpty()) {
            *error = refusal;
            return false;
        }
        try {
            return deviceChange().commit(checked, saveIdentity, error);
        } catch (const std::exception &e) {
            *error = QString::fromUtf8(e.what());
            return false;
        }
    };
    if (!m_setup->verify(name, [this](const auto &r) { verified(r); }, &problem, commit)) {
        say(problem);
        return;
    }
    say({});
    setCallOut(VerifyCall, true);
}

void Config::verified(const DeviceSetup::VerifyResult &result)
{
    using Outcome = DeviceSetup::VerifyResult::Outcome;
    setCallOut(VerifyCall, false);
    switch (result.outcome) {
    case Outcome::Mobile:
    case Outcome::Counter: {
        const bool mobile = result.outcome == Outcome::Mobile;
        QString info = mobile ? u"Device authorised as a mobile device"_s
                              : u"Device authorised as a static (counter) device)"_s;
        m_lblDeviceDescription->setText(mobile ? u"Mobile device (normally with sim)"_s
                                               : u"Signature Capture (counter / static)"_s);
        m_txtDevice->setText(m_setup->stored().deviceName);
        info = withSentFirst(info);
        if (m_change)
            for (const QString &line : m_change->doneText())
                info += u'\n' + line;
        say(info);
        QPointer<Config> self(this);
        const auto fetchFailed = [self, info](bool ok, const QString &message) {
            if (!ok && self)
                self->say(info + u'\n' + message);
        };
        QString problem;
        if (!m_setup->fetchSettings(fetchFailed, &problem))
            fetchFailed(false, problem);
        break;
    }
    case Outcome::NotSaved:
        // The new name may be in force though its jobs could not be kept.
        if (m_change && m_change->identityLeftStored())
            say(withSentFirst(u"The device was verified: "_s + result.message));
        else
            refused(Asked::Name, withSentFirst(u"The device was verified, but it could not be saved: "_s + result.message));
        break;
    case Outcome::Unknown:
    case Outcome::NotADevice:
        say(withSentFirst(u"Error: "_s + components::Session::NotAuthorisedText));
        m_lblDeviceDescription->setText(AwaitingVerification);
        break;
    case Outcome::Fault:
        say(withSentFirst(ConnectionFailed));
        break;
    }
}

void Config::refused(Asked what, const QString &why)
{
    const DeviceSetup::Stored stored = m_setup->stored();
    QString said = why;
    if (what == Asked::Server) {
        // Nothing stored yet: the typed server is all there is to show.
        if (!stored.address.isNull()) {
            m_txtIP->setText(stored.address);
            m_txtPort->setText(stored.port);
            said += u"\nAsked for the server %1; the server stays %2:%3."_s.arg(m_askedServer, stored.address, stored.port);
        }
    } else {
        m_txtDevice->setText(stored.deviceName);
        said += stored.deviceName.isEmpty() ? u"\nAsked for the device name %1; no name is stored."_s.arg(m_askedName)
                                            : u"\nAsked for the device name %1; the device name stays %2."_s.arg(m_askedName, stored.deviceName);
    }
    // Set after the fields: a field's change clears a success it no longer shows.
    say(said);
    updateVerify();
}

QString Config::clearRefusal()
{
    if (const QString unsettled = m_session.ownerRefusal(); !unsettled.isEmpty())
        return unsettled;
    if (const QString running = m_session.workRunning(); !running.isEmpty())
        return u"The job database cannot be cleared while %1 is under way: try again once it has finished."_s.arg(running);
    return {};
}

void Config::askToClear()
{
    if (const QString refusal = clearRefusal(); !refusal.isEmpty()) {
        say(refusal);
        return;
    }
    if (const QString problem = m_setup->clearProblem(m_txtDevice->text()); !problem.isEmpty()) {
        say(problem);
        return;
    }
    QString question = u"Clear the local job database?"_s;
    try {
        // A signing not parked yet is a signed job not yet sent; the jobs
        // kept for another name or office and the bookings in doubt go too.
        const auto loss = m_session.localDB()->clearLoss();
        QStringList lost{counted(loss.unsentSigned, u"signed job not yet sent"_s, u"signed jobs not yet sent"_s),
                         counted(loss.returns, u"return"_s, u"returns"_s)};
        if (loss.keptForName > 0)
            lost << counted(loss.keptForName, u"job kept for another device name"_s, u"jobs kept for other device names"_s);
        if (loss.keptForOffice > 0)
            lost << counted(loss.keptForOffice, u"job kept for another office"_s, u"jobs kept for other offices"_s);
        if (loss.bookingsInDoubt > 0)
            lost << counted(loss.bookingsInDoubt, u"item booking in doubt"_s, u"item bookings in doubt"_s);
        if (loss.unsentSigned == 0 && loss.returns == 0 && lost.size() == 2) {
            question += u" No unsent jobs or returns would be lost."_s;
        } else {
            const QString last = lost.takeLast();
            question += u" %1 and %2 would be lost."_s.arg(lost.join(u", "_s), last);
        }
    } catch (const std::exception &e) {
        say(u"The job database cannot be read: "_s + QString::fromUtf8(e.what()));
        return;
    }
    question += u" GPS points are kept."_s;
    showBox(MessageBox::MB_YESNO, MessageBox::IC_ALERT, u"Clear Database"_s, question);
    connect(m_box.data(), &MessageBox::messageBoxYES, this, [this] {
        if (const QString refusal = clearRefusal(); !refusal.isEmpty()) {
            say(refusal);
            return;
        }
        QString problem;
        if (!m_setup->askToClear(m_txtDevice->text(), [this](const auto &r) { cleared(r); }, &problem)) {
            say(problem);
            return;
        }
        // The office is asked about the name typed: its leave is for that
        // name, which clears nothing of another name stored meanwhile or
        // already (a rename that could not be saved).
        m_clearAskedFor = storedOwner(m_txtDevice->text());
        say({});
        setCallOut(ClearCall, true);
    });
}

void Config::cleared(const DeviceSetup::ClearResult &result)
{
    using Outcome = DeviceSetup::ClearResult::Outcome;
    setCallOut(ClearCall, false);
    switch (result.outcome) {
    case Outcome::Allowed:
        clearDatabase();
        break;
    case Outcome::Refused:
        notifyUserTheyAreNotAllowed();
        break;
    case Outcome::Fault:
        say(ConnectionFailed);
        notifyUserTheyAreNotAllowed();
        break;
    }
}

QString Config::storedOwner(const QString &askedName) const
{
    const components::LocalConfigDB stored(m_session.dataDirectory());
    return u"%1 at %2"_s.arg(askedName.isNull() ? stored.deviceName().trimmed() : askedName.trimmed(),
                             DeviceChange::officeOf(stored.appserverAddress(), stored.appserverPort()));
}

void Config::clearDatabase()
{
    // Work may have started while the office was asked.
    if (const QString refusal = clearRefusal(); !refusal.isEmpty()) {
        say(refusal);
        return;
    }
    // The office allowed it for the owner it was asked about; a Ping or a
    // Verify since may have stored another, whose jobs it never allowed.
    if (const QString now = storedOwner(); now != m_clearAskedFor) {
        say(u"The office allowed clearing for %1, but %2 is stored now: nothing was cleared. "
                           "Tap Clear Database to ask again."_s.arg(m_clearAskedFor, now));
        return;
    }
    // The run's own connection, so everything open on it sees the empty tables.
    try {
        m_session.localDB()->scrubLocalDatabase();
        m_session.viewState()->forgetKeptSignature();
        // A photo the camera was still writing when the app ended is a
        // customer's site too.
        m_session.platform().camera().removeCaptures();
    } catch (const std::exception &e) {
        say(u"The job database could not be cleared: "_s + QString::fromUtf8(e.what()));
        return;
    }
    showBox(MessageBox::MB_OK, MessageBox::IC_INFO, u"Clear Succeeded"_s, u"Local Database Cleared"_s);
}

void Config::notifyUserTheyAreNotAllowed()
{
    showBox(MessageBox::MB_OK, MessageBox::IC_ALERT, u"Permission Denied"_s, u"Clear Local Database Failed"_s);
}

QString Config::withSentFirst(const QString &text) const
{
    return m_sentFirst.isEmpty() ? text : text + u'\n' + m_sentFirst;
}

void Config::showBox(const QString &type, messagebox::MessageBoxIcon icon, const QString &title,
                     const QString &message)
{
    // One box at a time.
    platform::PopUpManager::removePopUp(m_box);
    m_box = MessageBox::show(this, type, icon, title, message);
}

void Config::sendLog()
{
    if (m_sendLog)
        return;
    m_sendLog = new components::SendLog(m_session.dataDirectory(), this);
    connect(m_sendLog, &components::SendLog::finished, this, [this](bool, const QString &message) {
        say(message);
        m_btnSendLog->setEnabled(true);
        m_sendLog.data()->deleteLater();
        m_sendLog = nullptr;
    });
    m_btnSendLog->setEnabled(false);
    say(u"Sending the log file…"_s);
    m_sendLog->send();
}

QVariant Config::createReturnObject()
{
    if (auto vs = dataAs<components::ViewState>())
        vs->setState(components::StateName::CONFIGURING);
    return platform::View::createReturnObject();
}

void Config::back()
{
    if (auto vs = dataAs<components::ViewState>())
        vs->setState(components::StateName::CONFIGURING);
    if (navigator())
        navigator()->popToFirstView(platform::ViewTransition::FlipCubeDown);
}

platform::ViewFactory configScreen(components::Session &session)
{
    return [&session] { return new Config(session); };
}

} // namespace views
