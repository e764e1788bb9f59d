// The update check: the decision between offered and installed version, the
// guard while asking or updating, No, Yes with the simulated download on
// fake timers, Cancel stopping the download, a failed fetch, a failed
// download, and the screen going away mid-download.
#include "components/progressbarPopup/ProgressbarPopup.h"
#include "components/updateapplication/CheckForApplicationUpdate.h"
#include "components/updateapplication/ConfigurationSource.h"
#include "components/updateapplication/UpdateApp.h"
#include "messagebox/MessageBox.h"
#include "platform/PopUpManager.h"
#include "platform/fakes/FakeTimerSource.h"

#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace components;
using messagebox::MessageBox;

namespace {

// Answers a fetch synchronously: loadedProperties goes out inside fetchConfigurationFromServer, so
// a test can look at the outcome as soon as checkForUpdates returns. With unreachable set the
// fetch is still counted but no signal follows, which is how a failed fetch looks to the check.
class FakeConfiguration : public ConfigurationSource {
public:
    void fetchConfigurationFromServer() override
    {
        ++fetches;
        if (!unreachable)
            Q_EMIT loadedProperties();
    }
    // A key that was not inserted comes back as a null QString, so leaving out the version key
    // stands for a server that offers no version.
    QString settingText(const QString &key) const override { return settings.value(key); }

    QHash<QString, QString> settings;
    bool unreachable = false;
    int fetches = 0;
};

// Carries out pending deleteLater calls now. Without it a QPointer to a closed box or popup would
// still be set when a test asks whether the object is gone, as no event loop runs between the
// test's steps.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void decision_data();
    void decision();
    void guardWhileAsking();
    void noEndsTheCheck();
    void yesRunsTheDownloadToTheEnd();
    void cancelStopsTheDownload();
    void cancelDownloadEndsTheUpdateLikeCancel();
    void unreachableServerShowsNothingAndDecidesOnALaterLoad();
    void failedDownloadIsReported();
    void screenGoingAwayEndsTheDownload();

private:
    QList<MessageBox *> boxes() const;
    QPushButton *button(MessageBox *box, const QString &label) const;
    CheckForApplicationUpdate *makeCheck(const QString &offered);

    // Declared before the update app that is built on it, so that it is also destroyed after it.
    std::unique_ptr<platform::FakeTimerSource> m_timers;
    std::unique_ptr<UpdateApp> m_updateApp;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child. The test that deletes it early must also set it to null.
    QWidget *m_screen = nullptr;
    // Borrowed: makeCheck hands the ownership to the check, so the pointer is good only as long as
    // that check keeps its configuration.
    FakeConfiguration *m_config = nullptr;
};

// Gives each test fresh timers, a fresh update app and a window with one screen that fills it. The
// version is set again here because decision() changes it for the whole application; the other
// tests rely on 2.1.0 differing from the 3.0.0 they offer.
void UpdateCheckTest::init()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.0"));
    m_timers = std::make_unique<platform::FakeTimerSource>();
    m_updateApp = std::make_unique<UpdateApp>(*m_timers);
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 1200);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_screen = new QWidget(m_window.get());
    layout->addWidget(m_screen);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The order matters: the window and what was made on it go first, while the update app and the
// timers they use still exist. Then the app goes, and last the timers it holds on to. Deferred
// deletes are flushed in between so that no object outlives what it refers to.
void UpdateCheckTest::cleanup()
{
    m_window.reset();
    flushDeletes();
    m_updateApp.reset();
    flushDeletes();
    m_timers.reset();
}

// Builds a check on m_screen whose configuration offers the given version. A null string leaves
// the version key out altogether, which is not the same as offering an empty one.
CheckForApplicationUpdate *UpdateCheckTest::makeCheck(const QString &offered)
{
    auto config = std::make_unique<FakeConfiguration>();
    if (!offered.isNull())
        config->settings.insert(CheckForApplicationUpdate::VersionKey, offered);
    config->settings.insert(CheckForApplicationUpdate::UpdateUrlKey, QStringLiteral("http://example.invalid/app"));
    // Taken before the move below, which leaves config empty.
    m_config = config.get();
    return new CheckForApplicationUpdate(m_screen, std::move(config), *m_updateApp);
}

// Message boxes open on the window at this moment. The progress popup is in the same list of
// pop-ups, so the cast filters it out and a running download does not count as a box.
QList<MessageBox *> UpdateCheckTest::boxes() const
{
    QList<MessageBox *> out;
    for (QWidget *w : platform::PopUpManager::popUps(m_window.get()))
        if (auto *box = qobject_cast<MessageBox *>(w))
            out << box;
    return out;
}

// Finds a button by its exact label in the row of the box's current form; null when that form has
// no such button.
QPushButton *UpdateCheckTest::button(MessageBox *box, const QString &label) const
{
    for (QPushButton *b : box->buttonRow())
        if (b->text() == label)
            return b;
    return nullptr;
}

// A null title stands for "no box expected". The rows pin down that versions are compared as plain
// text for being different, not for being newer: offering 2.0.9 to an installed 2.1.0 asks the
// question, and so does one trailing blank or a change of case. A missing offered version counts
// as no update, while an empty installed one still asks.
void UpdateCheckTest::decision_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("inProgress");
    const QString noUpdate = QStringLiteral("No Update Available");
    const QString ask = QStringLiteral("New Update Available");
    QTest::newRow("same version, told") << "2.1.0" << "2.1.0" << true << noUpdate << false;
    QTest::newRow("same version, silent") << "2.1.0" << "2.1.0" << false << QString() << false;
    QTest::newRow("older offered is an update") << "2.0.9" << "2.1.0" << false << ask << true;
    QTest::newRow("trailing blank differs") << "2.1.0 " << "2.1.0" << false << ask << true;
    QTest::newRow("case differs") << "2.1.0-RC" << "2.1.0-rc" << false << ask << true;
    QTest::newRow("no offered version, told") << QString() << "2.1.0" << true << noUpdate << false;
    QTest::newRow("no installed version") << "2.1.0" << "" << false << ask << true;
}

// Runs one row from the settings to the box on screen. A check that asks stays in progress until
// it is answered; one that finds nothing new is over when checkForUpdates returns, whether or not
// it told the user.
void UpdateCheckTest::decision()
{
    QFETCH(QString, offered);
    QFETCH(QString, installed);
    QFETCH(bool, notify);
    QFETCH(QString, title);
    QFETCH(bool, inProgress);
    // Must come before checkForUpdates, because the fake answers at once and the decision falls
    // inside that call.
    QCoreApplication::setApplicationVersion(installed);
    CheckForApplicationUpdate *check = makeCheck(offered);
    check->setNotifyUserIfNoUpdateIsAvailable(notify);
    check->checkForUpdates();
    QCOMPARE(check->updateCheckInProgress(), inProgress);
    const QList<MessageBox *> shown = boxes();
    if (title.isNull()) {
        QVERIFY(shown.isEmpty());
        return;
    }
    QCOMPARE(shown.size(), 1);
    MessageBox *box = shown.first();
    QCOMPARE(box->title(), title);
    if (inProgress) {
        QCOMPARE(box->type(), MessageBox::MB_YESNO);
        QCOMPARE(box->icon(), MessageBox::IC_HELP);
        QCOMPARE(box->message(), QStringLiteral("Do you wish to Upgrade ?"));
    } else {
        QCOMPARE(box->type(), MessageBox::MB_OK);
        QCOMPARE(box->icon(), MessageBox::IC_INFO);
        QCOMPARE(box->message(), QStringLiteral("You are up to date."));
        // A new check may start at once.
        check->checkForUpdates();
        // The box from the first check is still open here, so the second fetch shows that an
        // unanswered "up to date" box does not hold back a new check.
        QCOMPARE(m_config->fetches, 2);
    }
}

// The first call leaves its question open and so keeps the check in progress. The two further
// calls return without a fetch: one fetch and one box after three calls.
void UpdateCheckTest::guardWhileAsking()
{
    CheckForApplicationUpdate *check = makeCheck(QStringLiteral("3.0.0"));
    check->checkForUpdates();
    check->checkForUpdates();
    check->checkForUpdates();
    QCOMPARE(m_config->fetches, 1);
    QCOMPARE(boxes().size(), 1);
}

void UpdateCheckTest::noEndsTheCheck()
{
    CheckForApplicationUpdate *check = makeCheck(QStringLiteral("3.0.0"));
    check->checkForUpdates();
    // No must leave nothing behind: no box, no progress popup, no timer. The check after it then
    // fetches and asks again, which shows the guard was released.
    QTest::mouseClick(button(boxes().first(), QStringLiteral("No")), Qt::LeftButton);
    flushDeletes();
    QVERIFY(!check->updateCheckInProgress());
    QVERIFY(boxes().isEmpty());
    QVERIFY(!check->progressBarPopup());
    QCOMPARE(m_timers->runningCount(), 0);
    check->checkForUpdates();
    QCOMPARE(m_config->fetches, 2);
    QCOMPARE(boxes().size(), 1);
}

// Follows an accepted update through its simulated download, which advances by one per 100 ms of
// fake time and so takes 10000 ms.
void UpdateCheckTest::yesRunsTheDownloadToTheEnd()
{
    CheckForApplicationUpdate *check = makeCheck(QStringLiteral("3.0.0"));
    check->checkForUpdates();
    QTest::mouseClick(button(boxes().first(), QStringLiteral("Yes")), Qt::LeftButton);
    flushDeletes();
    QPointer<ProgressbarPopup> popup = check->progressBarPopup();
    QVERIFY(popup);
    QVERIFY(platform::PopUpManager::isPopUp(popup));
    // Unlike the question, the progress popup does not block the window under it.
    QVERIFY(!platform::PopUpManager::isModal(popup));
    QCOMPARE(popup->value(), 0);
    m_timers->advance(100);
    QCOMPARE(popup->value(), 1);
    // Checks while updating do nothing.
    check->checkForUpdates();
    QCOMPARE(m_config->fetches, 1);
    // 100 + 9899 = 9999 ms, one millisecond short of the hundredth step: the value stays at 99 and
    // the update is still in progress. The single millisecond that follows completes it.
    m_timers->advance(9899);
    QCOMPARE(popup->value(), 99);
    QVERIFY(check->updateCheckInProgress());
    m_timers->advance(1);
    // The guard is released in the same step that completes the download, before the popup object
    // is deleted by the flush below.
    QVERIFY(!check->updateCheckInProgress());
    flushDeletes();
    QVERIFY(popup.isNull());
    QVERIFY(boxes().isEmpty());
    QCOMPARE(m_timers->runningCount(), 0);
}

// Cancel stops the running download: no tick or completion of the abandoned
// one reaches the next download.
void UpdateCheckTest::cancelStopsTheDownload()
{
    CheckForApplicationUpdate *check = makeCheck(QStringLiteral("3.0.0"));
    check->checkForUpdates();
    QTest::mouseClick(button(boxes().first(), QStringLiteral("Yes")), Qt::LeftButton);
    flushDeletes();
    QPointer<ProgressbarPopup> first = check->progressBarPopup();
    m_timers->advance(500);
    QCOMPARE(first->value(), 5);
    // Attached after the first five steps, so it counts only what is sent once Cancel has been
    // clicked.
    QSignalSpy steps(m_updateApp.get(), &UpdateApp::changeStep);
    QTest::mouseClick(first->cancelBtn(), Qt::LeftButton);
    flushDeletes();
    QVERIFY(first.isNull());
    QVERIFY(!check->updateCheckInProgress());
    QVERIFY(boxes().isEmpty());
    QCOMPARE(m_timers->runningCount(), 0);
    // Twice the length of a full download, so a late step or completion of the cancelled one would
    // have shown up in the spy.
    m_timers->advance(20000);
    QCOMPARE(steps.count(), 0);

    // A new check at once, and a new download from 0.
    check->checkForUpdates();
    QTest::mouseClick(button(boxes().first(), QStringLiteral("Yes")), Qt::LeftButton);
    flushDeletes();
    QPointer<ProgressbarPopup> second = check->progressBarPopup();
    QVERIFY(second);
    m_timers->advance(100);
    // One step after 100 ms: the second download starts from 0 and does not go on from the 5
    // reached before.
    QCOMPARE(second->value(), 1);
    m_timers->advance(9899);
    QCOMPARE(second->value(), 99);
    QVERIFY(second);
    m_timers->advance(1);
    flushDeletes();
    QVERIFY(second.isNull());
}

void UpdateCheckTest::cancelDownloadEndsTheUpdateLikeCancel()
{
    CheckForApplicationUpdate *check = makeCheck(QStringLiteral("3.0.0"));
    // Nothing of its own to cancel: another download is left alone.
    m_updateApp->updateApplication(QString());
    // The running download was started on the shared update app directly, not through this check.
    // Its cancelDownload must therefore do nothing, and the test stops that download itself before
    // the check starts one of its own.
    check->cancelDownload();
    QVERIFY(m_updateApp->downloading());
    m_updateApp->cancelDownload();

    check->checkForUpdates();
    QTest::mouseClick(button(boxes().first(), QStringLiteral("Yes")), Qt::LeftButton);
    flushDeletes();
    QPointer<ProgressbarPopup> popup = check->progressBarPopup();
    m_timers->advance(200);
    // Called from code at 2 steps of 100, it has to end like the popup's button: popup gone, check
    // over, no timer running.
    check->cancelDownload();
    flushDeletes();
    QVERIFY(popup.isNull());
    QVERIFY(!check->updateCheckInProgress());
    QCOMPARE(m_timers->runningCount(), 0);
}

// A fetch that brings no settings ends the check without a word, so the next call may fetch again.
// A later load still leads to the decision, although nobody called checkForUpdates for it.
void UpdateCheckTest::unreachableServerShowsNothingAndDecidesOnALaterLoad()
{
    CheckForApplicationUpdate *check = makeCheck(QStringLiteral("3.0.0"));
    m_config->unreachable = true;
    check->checkForUpdates();
    QVERIFY(boxes().isEmpty());
    QVERIFY(!check->updateCheckInProgress());
    check->checkForUpdates();
    QCOMPARE(m_config->fetches, 2);
    QVERIFY(boxes().isEmpty());
    // The settings load later: one decision, one question.
    Q_EMIT m_config->loadedProperties();
    // Two unanswered checks came before this load, and still it opens one box, not two.
    QCOMPARE(boxes().size(), 1);
    QVERIFY(check->updateCheckInProgress());
}

void UpdateCheckTest::failedDownloadIsReported()
{
    CheckForApplicationUpdate *check = makeCheck(QStringLiteral("3.0.0"));
    check->checkForUpdates();
    QTest::mouseClick(button(boxes().first(), QStringLiteral("Yes")), Qt::LeftButton);
    flushDeletes();
    QPointer<ProgressbarPopup> popup = check->progressBarPopup();
    m_timers->advance(300);
    // The failure is raised by hand 300 ms into the download. The popup has to go and the check
    // has to end, and the user is left with one plain OK box.
    Q_EMIT m_updateApp->downloadError();
    flushDeletes();
    QVERIFY(popup.isNull());
    QVERIFY(!check->updateCheckInProgress());
    const QList<MessageBox *> shown = boxes();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first()->title(), QStringLiteral("Download Failed"));
    QCOMPARE(shown.first()->message(), QStringLiteral("There was a problem downloading."));
    QCOMPARE(shown.first()->icon(), MessageBox::IC_ALERT);
    QCOMPARE(shown.first()->type(), MessageBox::MB_OK);
}

void UpdateCheckTest::screenGoingAwayEndsTheDownload()
{
    CheckForApplicationUpdate *check = makeCheck(QStringLiteral("3.0.0"));
    check->checkForUpdates();
    QTest::mouseClick(button(boxes().first(), QStringLiteral("Yes")), Qt::LeftButton);
    flushDeletes();
    QPointer<ProgressbarPopup> popup = check->progressBarPopup();
    QVERIFY(popup);
    m_timers->advance(1000);
    // The check was made on this screen, so it is not used after this line; the popup pointer, the
    // timers and the update app are asked instead.
    delete m_screen;
    m_screen = nullptr;
    flushDeletes();
    QVERIFY(popup.isNull());
    QCOMPARE(m_timers->runningCount(), 0);
    QVERIFY(!m_updateApp->downloading());
}

// Creates the QApplication that widgets need. The moc include after it is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(UpdateCheckTest)
#include "tst_updatecheck.moc"
