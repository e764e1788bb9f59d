#pragma once
// The settings screen: the server's address and port and the device's name,
// the checks that prove them (ping, verify), and the maintenance actions
// (clear the job database with the server's permission, check for an update,
// send the job tables for diagnosis). Back returns to the home screen, which
// starts the run again on what is stored now.
//
// All proving and saving goes through DeviceSetup on a facade of its own:
// nothing typed is stored until the server has answered for it, and the
// shared facade of the run is never touched. Tracking stops while the screen
// is open.
//
// Jobs belong to the device name that downloaded them (DeviceChange holds
// the rule). A change of name is refused while session work runs; it asks
// first, naming the jobs: the signed jobs not yet sent go to the office
// under the name that signed them before the new name is verified (if one
// cannot be sent at all, the name stays; one the office refuses is kept for
// its name), and the jobs still to do and to return are kept for the old
// name until it is verified again. Clearing the job database is refused
// while session work runs too.

#include "platform/View.h"

#include "components/DeviceSetup.h"
#include "messagebox/MessageBox.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QScrollArea;

namespace components {
class CheckForApplicationUpdate;
class DeviceChange;
class Session;
class SendLog;
class ViewState;
}

namespace views {

class BusyIndicator;

class Config : public platform::View {
    Q_OBJECT
public:
    static inline const QString AwaitingVerification = QStringLiteral("Awaiting Verification");

    explicit Config(components::Session &session, QWidget *parent = nullptr);
    ~Config() override;

    QVariant createReturnObject() override;

    // The open question or notice of the screen, if any.
    messagebox::MessageBox *messageBox() const { return m_box; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Upright, the two panels stand one above the other and "Send Log File"
    // under the other two buttons; on its side the panels stand side by side
    // and "Send Log File" shares the bottom row with Back.
    void arrange();
    void getConfig();
    void ping();
    void pinged(const components::DeviceSetup::PingResult &result);
    void updateVerify();
    void serverEdited();
    void verify();
    // Checks `name` (trimmed, as asked) and commits it with its jobs.
    void sendVerify(const QString &name);
    void sendParkedThenVerify(const QString &signedAs, const QString &name);
    // Sends the parked jobs of `signedAs` to the stored office, then runs
    // `next` once each has its answer; otherwise says that `unchanged`
    // was not changed.
    void sendParkedThen(const QString &signedAs, const QString &unchanged, std::function<void()> next);
    // Pings `address`:`port` (trimmed, as asked).
    void sendPing(bool changesOffice, const QString &address, const QString &port);
    QString serverChangeRefusal();
    // Why the device name cannot change now; empty when it can.
    QString changeRefusal();
    QString clearRefusal();
    components::DeviceChange &deviceChange();
    void verified(const components::DeviceSetup::VerifyResult &result);
    void askToClear();
    void clearDatabase();
    // The name and office stored, as a permission names its owner; with
    // `askedName`, that name at the office stored.
    QString storedOwner(const QString &askedName = QString()) const;
    void cleared(const components::DeviceSetup::ClearResult &result);
    void notifyUserTheyAreNotAllowed();
    void sendLog();
    void back();
    void setCallOut(int kind, bool out);
    // Shows `text` as the newest result, scrolled into view.
    void say(const QString &text);
    void showResult();
    void fitPanels();
    // `text`, and under it what the jobs sent first came to.
    QString withSentFirst(const QString &text) const;
    // A change that was refused: the fields show again what is stored, and
    // the line says the refusal with what was asked.
    enum class Asked { Server, Name };
    void refused(Asked what, const QString &why);
    void showBox(const QString &type, messagebox::MessageBoxIcon icon, const QString &title, const QString &message);

    components::Session &m_session;
    std::unique_ptr<components::DeviceSetup> m_setup;
    QPointer<components::CheckForApplicationUpdate> m_updateApplication;
    QPointer<components::SendLog> m_sendLog;
    QPointer<messagebox::MessageBox> m_box;
    int m_callsOut = 0;
    // Keeps the jobs of the name stored with the verified identity.
    std::unique_ptr<components::DeviceChange> m_change;
    // What the latest change of server did with the jobs held, for the
    // ping's answer.
    QStringList m_serverChangeDone;
    // What the office answered to the signed jobs sent first (refusals,
    // ones the device could not record), said with the change's outcome.
    QString m_sentFirst;
    // The owner (name and office stored) the clear request out was asked
    // for: its permission counts for that owner only.
    QString m_clearAskedFor;
    // What the latest ping or verify asked for, as typed: the server
    // ("address:port") and the device name.
    QString m_askedServer;
    QString m_askedName;

    QLineEdit *m_txtIP;
    QLineEdit *m_txtPort;
    QPushButton *m_btnPing;
    BusyIndicator *m_progress;
    QLineEdit *m_txtDevice;
    QPushButton *m_btnVerify;
    QLabel *m_lblDeviceDescription;
    QPushButton *m_btnInitDB;
    QPushButton *m_btnUpdateApplication;
    QPushButton *m_btnSendLog;
    QLabel *m_lblInfo;
    QScrollArea *m_scroller;
    // One pass of showResult() for every result and resize since the last.
    QTimer *m_showResult;
    QPushButton *m_btnBack;
    QWidget *m_serverPanel;
    QWidget *m_devicePanel;
    QGridLayout *m_panels;
    QGridLayout *m_actions;
    QHBoxLayout *m_closing;
    // Set out on its side; unset until first set out.
    std::optional<bool> m_sideways;
};

} // namespace views
