// The navigator: pushes destroy the covered screen, pops create it again
// from its factory with what the popped screen returned, every change waits
// until the current handler has returned, and the MENU/BACK keys.
#include "platform/ActionBar.h"
#include "platform/View.h"
#include "platform/ViewNavigator.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace platform;

namespace {

// Checks ViewNavigator with probe screens that write their creation, activation and destruction
// into a Journal owned by the test. A test hands the navigator factories, not finished views, and
// calls settle() to let the requested changes run. It then looks at the active view, the stack
// length, the returned object and the journal. Several requests made before one settle() run as a
// batch, which decides which screens are built at all.
struct Journal {
    QStringList events;
    QHash<QString, int> created;
};

// A screen that reports its life to the journal and lets a test choose what it returns and what it
// does on activation. It holds the journal by reference and writes to it even in its destructor,
// so the journal must outlive every probe.
class ProbeView : public View {
    Q_OBJECT
public:
    ProbeView(QString name, Journal &journal) : m_name(std::move(name)), m_journal(journal)
    {
        setObjectName(m_name);
        setTitle(m_name);
        // Counted per name over all instances, so a screen that is built again after a pop shows
        // as 2.
        ++m_journal.created[m_name];
    }
    ~ProbeView() override { m_journal.events << QStringLiteral("destroy ") + m_name; }

    // Without a value set by the test, the base class decides what is returned;
    // defaultReturnIsThePushedData depends on this.
    QVariant createReturnObject() override { return returnValue.isValid() ? returnValue : View::createReturnObject(); }

    QVariant returnValue;
    QVariant seenReturn;
    bool sawReturn = false;
    std::function<void(ProbeView *)> onActivated;

protected:
    // Reads the navigator's returned object during activation, so it must already be in place by
    // then. The event is logged before onActivated runs, which keeps the journal in order if the
    // handler causes further events.
    void viewActivated() override
    {
        const auto &r = navigator()->poppedViewReturnedObject();
        // Kept apart from seenReturn, because a pop may hand back an invalid variant, which would
        // look the same as no pop.
        sawReturn = r.has_value();
        if (r)
            seenReturn = r->object;
        m_journal.events << QStringLiteral("activate ") + m_name;
        if (onActivated)
            onActivated(this);
    }

private:
    QString m_name;
    Journal &m_journal;
};

// Delivers the queued calls already posted, to all receivers, without running an event loop. Other
// event types stay in the queue, deferred deletes among them, so a view removed with deleteLater()
// would still exist afterwards.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

} // namespace

class ViewNavigatorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstViewIsCreatedAfterTheHandlerReturns();
    void pushDestroysTheCoveredScreen();
    void popRecreatesTheScreenBelowWithTheReturnedData();
    void defaultReturnIsThePushedData();
    void popToFirstViewReturnsTheTopScreensObject();
    void changesRequestedWhileActivatingWaitTheirTurn();
    void sharedStateTravelsDownAndBack();
    void popOnTheFirstViewDoesNothing();
    void returnedObjectIsForgottenAfterAPush();
    void titleReachesTheActionBar();
    void backKeyPopsUnlessPrevented_data();
    void backKeyPopsUnlessPrevented();
    void menuKeyIsReportedOnce();
};

void ViewNavigatorTest::firstViewIsCreatedAfterTheHandlerReturns()
{
    // Declared before the navigator and so destroyed after it: a probe that dies with the
    // navigator still finds its journal.
    Journal j;
    ViewNavigator nav;
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("home"), j); });
    // setFirstView() only stores the request; the factory has not been called yet.
    QVERIFY(!nav.activeView());
    QVERIFY(nav.hasPendingChanges());
    settle();
    QVERIFY(nav.activeView());
    QCOMPARE(nav.activeView()->objectName(), QStringLiteral("home"));
    QCOMPARE(nav.activeView()->navigator(), &nav);
    QCOMPARE(nav.length(), 1);
    QVERIFY(!static_cast<ProbeView *>(nav.activeView())->sawReturn);
}

void ViewNavigatorTest::pushDestroysTheCoveredScreen()
{
    Journal j;
    ViewNavigator nav;
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("home"), j); });
    settle();
    // A QPointer turns null when its object is deleted, so the check below tells a destroyed
    // screen from one that is merely hidden.
    QPointer<View> home = nav.activeView();
    nav.pushView([&j] { return new ProbeView(QStringLiteral("list"), j); }, QVariant(42));
    // Still the old screen until the event loop runs the change.
    QCOMPARE(nav.activeView(), home.data());
    settle();
    QVERIFY(home.isNull());
    QCOMPARE(nav.activeView()->objectName(), QStringLiteral("list"));
    QCOMPARE(nav.activeView()->data().toInt(), 42);
    QCOMPARE(nav.length(), 2);
    // The covered screen is gone before its successor is shown.
    QCOMPARE(j.events.mid(j.events.size() - 2),
             QStringList({QStringLiteral("destroy home"), QStringLiteral("activate list")}));
}

void ViewNavigatorTest::popRecreatesTheScreenBelowWithTheReturnedData()
{
    Journal j;
    ViewNavigator nav;
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("home"), j); });
    // Home has to be built here for the count of 2 further down. Without this settle() the push
    // would join the same batch and home would be built only once, after the pop.
    settle();
    nav.pushView([&j] { return new ProbeView(QStringLiteral("settings"), j); }, QStringLiteral("state"));
    settle();
    // Set on the live view before the pop is requested, since the view is asked for its return
    // object when the pop runs.
    static_cast<ProbeView *>(nav.activeView())->returnValue = QStringLiteral("configured");
    nav.popView();
    settle();
    auto *home = qobject_cast<ProbeView *>(nav.activeView());
    QVERIFY(home);
    QCOMPARE(home->objectName(), QStringLiteral("home"));
    QCOMPARE(j.created.value(QStringLiteral("home")), 2);
    QVERIFY(home->sawReturn);
    QCOMPARE(home->seenReturn.toString(), QStringLiteral("configured"));
    QCOMPARE(nav.length(), 1);
    // The first view keeps the data it was first given (none).
    QVERIFY(!home->data().isValid());
}

void ViewNavigatorTest::defaultReturnIsThePushedData()
{
    Journal j;
    ViewNavigator nav;
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("home"), j); });
    // The probe's returnValue stays unset, so View itself supplies the returned object, which has
    // to be the data pushed here.
    nav.pushView([&j] { return new ProbeView(QStringLiteral("todo"), j); }, QStringLiteral("shared"));
    settle();
    nav.popView();
    settle();
    QCOMPARE(static_cast<ProbeView *>(nav.activeView())->seenReturn.toString(), QStringLiteral("shared"));
}

void ViewNavigatorTest::popToFirstViewReturnsTheTopScreensObject()
{
    Journal j;
    ViewNavigator nav;
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("home"), j); });
    nav.pushView([&j] { return new ProbeView(QStringLiteral("todo"), j); }, 1);
    nav.pushView([&j] { return new ProbeView(QStringLiteral("details"), j); }, 2);
    settle();
    // The length counts stack entries, not living views: three entries, of which only details has
    // been built.
    QCOMPARE(nav.length(), 3);
    // Screens pushed and covered within one batch were never built.
    QCOMPARE(j.created.value(QStringLiteral("home")), 0);
    QCOMPARE(j.created.value(QStringLiteral("todo")), 0);
    static_cast<ProbeView *>(nav.activeView())->returnValue = QStringLiteral("signed");
    nav.popToFirstView();
    settle();
    auto *home = static_cast<ProbeView *>(nav.activeView());
    QCOMPARE(home->objectName(), QStringLiteral("home"));
    QCOMPARE(home->seenReturn.toString(), QStringLiteral("signed"));
    QCOMPARE(nav.length(), 1);
    QCOMPARE(j.created.value(QStringLiteral("todo")), 0);
}

void ViewNavigatorTest::changesRequestedWhileActivatingWaitTheirTurn()
{
    Journal j;
    ViewNavigator nav;
    QString stateAtTodoActivation;
    QString state;
    nav.setFirstView([&] {
        auto *v = new ProbeView(QStringLiteral("home"), j);
        v->onActivated = [&](ProbeView *self) {
            if (self->sawReturn)
                return;
            // A push requested before the state it depends on is written.
            self->navigator()->pushView([&] {
                // This factory runs after home's handler has returned, so it may use the test's
                // locals by reference but not the handler's own, such as self.
                auto *todo = new ProbeView(QStringLiteral("todo"), j);
                todo->onActivated = [&](ProbeView *) { stateAtTodoActivation = state; };
                return todo;
            });
            // Even inside the handler the push has changed nothing yet.
            QCOMPARE(self->navigator()->activeView(), self);
            state = QStringLiteral("counter");
        };
        return v;
    });
    // This pass builds home, whose handler requests the push. The push waits for the next pass, so
    // home is still active when this one ends.
    settle();
    QCOMPARE(nav.activeView()->objectName(), QStringLiteral("home"));
    settle();
    QCOMPARE(nav.activeView()->objectName(), QStringLiteral("todo"));
    QCOMPARE(stateAtTodoActivation, QStringLiteral("counter"));
}

namespace {
struct SharedState {
    QString state;
};
} // namespace

void ViewNavigatorTest::sharedStateTravelsDownAndBack()
{
    Journal j;
    ViewNavigator nav;
    auto shared = std::make_shared<SharedState>();
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("home"), j); });
    // The variant carries a shared pointer, so both screens work on one object. Comparing raw
    // pointers below shows that it was not copied.
    nav.pushView([&j] { return new ProbeView(QStringLiteral("settings"), j); }, QVariant::fromValue(shared));
    settle();
    auto pushed = nav.activeView()->dataAs<SharedState>();
    QCOMPARE(pushed.get(), shared.get());
    pushed->state = QStringLiteral("configuring");
    nav.popView();
    settle();
    // The settings view is gone by now; what it changed is still visible through the object it
    // returned.
    auto back = nav.poppedViewReturnedObject()->objectAs<SharedState>();
    QCOMPARE(back.get(), shared.get());
    QCOMPARE(back->state, QStringLiteral("configuring"));
    // Home was given no data, and asking for typed data then gives a null pointer.
    QVERIFY(!nav.activeView()->dataAs<SharedState>());
}

void ViewNavigatorTest::popOnTheFirstViewDoesNothing()
{
    Journal j;
    ViewNavigator nav;
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("home"), j); });
    settle();
    QPointer<View> home = nav.activeView();
    // Created after the first settle(), so that showing home is not counted as a change.
    QSignalSpy changed(&nav, &ViewNavigator::viewChanged);
    nav.popView();
    nav.popToFirstView();
    settle();
    QCOMPARE(nav.activeView(), home.data());
    QCOMPARE(changed.count(), 0);
    // Still 1: home was not destroyed and built again on the way.
    QCOMPARE(j.created.value(QStringLiteral("home")), 1);
}

void ViewNavigatorTest::returnedObjectIsForgottenAfterAPush()
{
    Journal j;
    ViewNavigator nav;
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("home"), j); });
    nav.pushView([&j] { return new ProbeView(QStringLiteral("a"), j); }, 1);
    settle();
    nav.popView();
    settle();
    // The object from a pop stays readable on the navigator after activation, until the next push
    // clears it.
    QVERIFY(nav.poppedViewReturnedObject().has_value());
    nav.pushView([&j] { return new ProbeView(QStringLiteral("b"), j); }, 2, QStringLiteral("ctx"),
                 ViewTransition::FlipCubeUp);
    settle();
    QVERIFY(!nav.poppedViewReturnedObject().has_value());
    QCOMPARE(nav.lastTransition(), ViewTransition::FlipCubeUp);
    nav.popView();
    settle();
    // The context given to pushView() is kept with that stack entry and comes back beside the
    // object when the entry is popped.
    QCOMPARE(nav.poppedViewReturnedObject()->context.toString(), QStringLiteral("ctx"));
    // A pop without a transition of its own sets Default; it does not keep the FlipCubeUp of the
    // push.
    QCOMPARE(nav.lastTransition(), ViewTransition::Default);
    nav.pushView([&j] { return new ProbeView(QStringLiteral("c"), j); }, 3, {}, ViewTransition::FlipCubeDown);
    settle();
    QCOMPARE(nav.lastTransition(), ViewTransition::FlipCubeDown);
}

void ViewNavigatorTest::titleReachesTheActionBar()
{
    Journal j;
    ViewNavigator nav;
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("Home"), j); });
    settle();
    // The probe sets its title in its constructor, before it belongs to a navigator, so the bar
    // has to pick the title up when the view is shown. The change that follows tests the live
    // path.
    QCOMPARE(nav.actionBar()->title(), QStringLiteral("Home"));
    nav.activeView()->setTitle(QStringLiteral("To Do"));
    QCOMPARE(nav.actionBar()->title(), QStringLiteral("To Do"));
    // A view's own title content replaces the title and goes with the view.
    QPointer<QWidget> header = new QWidget;
    // The action bar becomes the widget's parent, yet the widget must go with the view although
    // the bar itself stays. The QPointer shows that it was really deleted.
    nav.activeView()->setTitleContent(header);
    QCOMPARE(header->parentWidget(), nav.actionBar());
    nav.pushView([&j] { return new ProbeView(QStringLiteral("Next"), j); });
    settle();
    QVERIFY(header.isNull());
}

void ViewNavigatorTest::backKeyPopsUnlessPrevented_data()
{
    QTest::addColumn<bool>("prevent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default action pops") << false << QStringLiteral("home");
    QTest::newRow("prevented stays") << true << QStringLiteral("list");
}

void ViewNavigatorTest::backKeyPopsUnlessPrevented()
{
    QFETCH(bool, prevent);
    QFETCH(QString, expected);
    Journal j;
    ViewNavigator nav;
    nav.resize(300, 400);
    nav.show();
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("home"), j); });
    nav.pushView([&j] { return new ProbeView(QStringLiteral("list"), j); });
    settle();
    int seen = 0;
    // The event comes by reference because the handler's answer travels back in it: the navigator
    // pops only if preventDefault() was not called by the time the signal returns.
    connect(&nav, &ViewNavigator::keyDown, this, [&](KeyDownEvent &e) {
        ++seen;
        QCOMPARE(e.key(), KeyDownEvent::Back);
        if (prevent)
            e.preventDefault();
    });
    // The key goes to the view, while the signal is expected from the navigator that shows it.
    QTest::keyClick(nav.activeView(), Qt::Key_Back);
    // The default pop is queued like any other change, so without this the first row would still
    // see list.
    settle();
    QCOMPARE(seen, 1);
    QCOMPARE(nav.activeView()->objectName(), expected);
}

void ViewNavigatorTest::menuKeyIsReportedOnce()
{
    Journal j;
    ViewNavigator nav;
    nav.show();
    nav.setFirstView([&j] { return new ProbeView(QStringLiteral("home"), j); });
    settle();
    auto *child = new QWidget(nav.activeView());
    child->show();
    QList<KeyDownEvent::Key> keys;
    connect(&nav, &ViewNavigator::keyDown, this, [&](KeyDownEvent &e) { keys << e.key(); });
    // An unhandled key travels from the child up through its parents, so one press could be
    // noticed several times on its way. It must be reported once, and the A key not at all.
    QTest::keyClick(child, Qt::Key_Menu);
    QTest::keyClick(child, Qt::Key_A);
    QCOMPARE(keys, QList<KeyDownEvent::Key>({KeyDownEvent::Menu}));
    // Keys in other windows belong to other navigators.
    QWidget elsewhere;
    elsewhere.show();
    QTest::keyClick(&elsewhere, Qt::Key_Menu);
    QCOMPARE(keys.size(), 1);
}

QTEST_MAIN(ViewNavigatorTest)
#include "tst_viewnavigator.moc"
