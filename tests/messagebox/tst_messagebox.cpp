// The message box: its three forms, the type rule, one event per button
// followed by removal, modal and centred, bindings that follow the
// properties, messages of any length read whole inside the window however
// it is turned, and the keyboard kept in the box.
#include "messagebox/MessageBox.h"
#include "platform/PopUpManager.h"
#include "support/MessageReading.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace messagebox;

namespace {

// The row as its texts in layout order, so a test compares which buttons there are and their order
// in one step.
QStringList labels(const QList<QPushButton *> &row)
{
    QStringList out;
    for (QPushButton *b : row)
        out << b->text();
    return out;
}

// A clicked box leaves the pop-ups at once, but its object is deleted later. This runs those
// pending deletes so that a QPointer to it can be checked.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void formsLayOutTheirButtons_data();
    void formsLayOutTheirButtons();
    void defaultsOfABoxMadeDirectly();
    void eachButtonSendsOneEventThenTheBoxGoes_data();
    void eachButtonSendsOneEventThenTheBoxGoes();
    void boxGoesEvenWhenAListenerOpensAnother();
    void showIsModalAndCentred();
    void propertiesUpdateTheShownBox();
    void messageIsReadWhole_data();
    void messageIsReadWhole();
    void turningTheWindowRefitsAnOpenBox();
    void buttonsKeepTheirObjectsAcrossForms();
    void keyboardStaysInTheBox_data();
    void keyboardStaysInTheBox();

private:
    // Parent of the boxes opened by show, so resetting it in cleanup also takes down one that a
    // test leaves open.
    std::unique_ptr<QWidget> m_window;
};

// Waits until the window is really on screen: centring, focus and mouse tests need its final
// geometry.
void MessageBoxTest::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(480, 800);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void MessageBoxTest::cleanup()
{
    m_window.reset();
    flushDeletes();
}

// type is what the caller passes, readBack what the box reports afterwards. They differ in the
// last two rows, where ST_MAYBE and st_yesno are not known types and the box stays with ST_OK;
// matching is exact, including case.
void MessageBoxTest::formsLayOutTheirButtons_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<QStringList>("row");
    QTest::newRow("ok") << MessageBox::MB_OK << QStringLiteral("ST_OK") << QStringList{QStringLiteral("OK")};
    QTest::newRow("ok cancel") << MessageBox::MB_OKCANCEL << QStringLiteral("ST_OKCANCEL")
                               << QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")};
    QTest::newRow("yes no") << MessageBox::MB_YESNO << QStringLiteral("ST_YESNO")
                            << QStringList{QStringLiteral("Yes"), QStringLiteral("No")};
    QTest::newRow("unknown type keeps OK") << QStringLiteral("ST_MAYBE") << QStringLiteral("ST_OK")
                                           << QStringList{QStringLiteral("OK")};
    QTest::newRow("lower case is unknown") << QStringLiteral("st_yesno") << QStringLiteral("ST_OK")
                                           << QStringList{QStringLiteral("OK")};
}

void MessageBoxTest::formsLayOutTheirButtons()
{
    QFETCH(QString, type);
    QFETCH(QString, readBack);
    QFETCH(QStringList, row);
    MessageBox *box = MessageBox::show(m_window.get(), type, MessageBox::IC_INFO, QStringLiteral("T"), QStringLiteral("M"));
    QCOMPARE(box->type(), readBack);
    const QList<QPushButton *> buttons = box->buttonRow();
    QCOMPARE(labels(buttons), row);
    // Lets the pending layout run; the sizes read below are not settled before that.
    QCoreApplication::processEvents();
    // For a box 420 wide this leaves 420 - 8 - 20 = 392. A single button must then be at least 382
    // wide, and two share the row with at least 186 each, equal to within a pixel.
    const int rowWidth = box->width() - 8 - 20; // border, row padding
    if (buttons.size() == 1) {
        QVERIFY2(buttons[0]->width() >= rowWidth - 10, qPrintable(QString::number(buttons[0]->width())));
    } else {
        QVERIFY(qAbs(buttons[0]->width() - buttons[1]->width()) <= 1);
        QVERIFY(buttons[0]->width() >= rowWidth / 2 - 10);
        QVERIFY(buttons[0]->x() < buttons[1]->x());
    }
    for (QPushButton *b : buttons)
        QCOMPARE(b->height(), 50);
}

// A box built without show has usable text, the OK form and the default icon. Buttons are made
// only when a form first needs them, so the other three are still null.
void MessageBoxTest::defaultsOfABoxMadeDirectly()
{
    MessageBox box;
    QCOMPARE(box.title(), QStringLiteral("Information"));
    QCOMPARE(box.message(), QStringLiteral("Default Message"));
    QCOMPARE(box.type(), QStringLiteral("ST_OK"));
    QCOMPARE(box.icon(), MessageBoxIcon::Default);
    QCOMPARE(box.iconImage()->pixmap().toImage(), MessageBoxIcons::pixmap(MessageBoxIcon::Default).toImage());
    QCOMPARE(box.titleLabel()->text(), QStringLiteral("Information"));
    QCOMPARE(box.width(), 420);
    QVERIFY(box.okayBtn());
    QVERIFY(!box.cancelBtn());
    QVERIFY(!box.yesBtn());
    QVERIFY(!box.noBtn());
}

void MessageBoxTest::eachButtonSendsOneEventThenTheBoxGoes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("event");
    QTest::newRow("OK") << MessageBox::MB_OK << QStringLiteral("OK") << MessageBoxEvent::MESSAGEBOX_OK;
    QTest::newRow("OK of two") << MessageBox::MB_OKCANCEL << QStringLiteral("OK") << QStringLiteral("messageBoxOK");
    QTest::newRow("Cancel") << MessageBox::MB_OKCANCEL << QStringLiteral("Cancel") << QStringLiteral("messageBoxCANCEL");
    QTest::newRow("Yes") << MessageBox::MB_YESNO << QStringLiteral("Yes") << QStringLiteral("messageBoxYES");
    QTest::newRow("No") << MessageBox::MB_YESNO << QStringLiteral("No") << QStringLiteral("messageBoxNO");
}

// Clicks one button and checks both the general messageBoxEvent and the four separate signals,
// then the removal. The listener must find the box still on screen, so the event has to be sent
// before the box is taken away.
void MessageBoxTest::eachButtonSendsOneEventThenTheBoxGoes()
{
    QFETCH(QString, type);
    QFETCH(QString, button);
    QFETCH(QString, event);
    QPointer<MessageBox> box = MessageBox::show(m_window.get(), type, MessageBox::IC_HELP, QStringLiteral("Q"),
                                                QStringLiteral("?"));
    QStringList events;
    bool shownDuringListener = false;
    connect(box, &MessageBox::messageBoxEvent, this, [&](const QString &t) {
        events << t;
        // Read inside the listener, since by the time mouseClick returns the box has already been
        // removed.
        shownDuringListener = box && box->isVisible();
    });
    QSignalSpy ok(box, &MessageBox::messageBoxOK), cancel(box, &MessageBox::messageBoxCANCEL),
        yes(box, &MessageBox::messageBoxYES), no(box, &MessageBox::messageBoxNO);
    QPushButton *target = nullptr;
    for (QPushButton *b : box->buttonRow())
        if (b->text() == button)
            target = b;
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(events, QStringList{event});
    QVERIFY(shownDuringListener);
    // The sum over the four signals catches a second signal sent along with the right one, which a
    // look at the expected one alone would miss.
    QCOMPARE(ok.count() + cancel.count() + yes.count() + no.count(), 1);
    QCOMPARE(ok.count(), event == MessageBoxEvent::MESSAGEBOX_OK ? 1 : 0);
    QCOMPARE(no.count(), event == MessageBoxEvent::MESSAGEBOX_NO ? 1 : 0);
    // True right after the click, before the flush: the box is no longer a pop-up although its
    // object still exists.
    QVERIFY(!platform::PopUpManager::isPopUp(box));
    flushDeletes();
    QVERIFY(box.isNull());
    QVERIFY(platform::PopUpManager::popUps(m_window.get()).isEmpty());
    // The shade that blocks the window must go with the box, or the window would stay unusable.
    QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("modalShade")));
}

void MessageBoxTest::boxGoesEvenWhenAListenerOpensAnother()
{
    QPointer<MessageBox> first = MessageBox::show(m_window.get(), MessageBox::MB_OK, MessageBox::IC_INFO,
                                                  QStringLiteral("1"), QStringLiteral("first"));
    QPointer<MessageBox> second;
    // Runs in the middle of the first box's click handling, so the second box is opened before the
    // first is removed.
    connect(first, &MessageBox::messageBoxOK, this, [&] {
        second = MessageBox::show(m_window.get(), MessageBox::MB_OK, MessageBox::IC_ALERT, QStringLiteral("2"),
                                  QStringLiteral("second"));
    });
    QTest::mouseClick(first->okayBtn(), Qt::LeftButton);
    flushDeletes();
    QVERIFY(first.isNull());
    QVERIFY(second);
    // Exactly the second box is left, and it is still modal: removing the first must not take away
    // the second one's entry or its shade.
    QCOMPARE(platform::PopUpManager::popUps(m_window.get()), QList<QWidget *>({second.data()}));
    QVERIFY(platform::PopUpManager::isModal(second));
}

void MessageBoxTest::showIsModalAndCentred()
{
    // Fills the whole window, so a click that got past the shade at any point would be counted.
    auto *under = new QPushButton(QStringLiteral("under"), m_window.get());
    under->setGeometry(0, 0, 480, 800);
    under->show();
    QSignalSpy underClicked(under, &QPushButton::clicked);
    MessageBox *box = MessageBox::show(m_window.get(), MessageBox::MB_OK, MessageBox::IC_INFO, QStringLiteral("T"),
                                       QStringLiteral("M"));
    QVERIFY(platform::PopUpManager::isModal(box));
    QCOMPARE(box->parentWidget(), m_window.get());
    // One pixel of tolerance, as an odd difference in size cannot be split evenly.
    QVERIFY(qAbs(box->geometry().center().x() - m_window->rect().center().x()) <= 1);
    QVERIFY(qAbs(box->geometry().center().y() - m_window->rect().center().y()) <= 1);
    // Well outside the box, which is centred. A box 420 wide in a window of 480 starts at x = 30,
    // so the widget found here is what covers the window around it.
    QWidget *atCorner = m_window->childAt(5, 5);
    QTest::mouseClick(atCorner, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(underClicked.count(), 0);
}

// Setters act on a box already on screen. Setting the title it has sends no signal; a new one
// sends one, and the label follows.
void MessageBoxTest::propertiesUpdateTheShownBox()
{
    MessageBox *box = MessageBox::show(m_window.get(), MessageBox::MB_OK, MessageBox::IC_INFO, QStringLiteral("Old"),
                                       QStringLiteral("old"));
    QSignalSpy titleSpy(box, &MessageBox::titleChanged);
    box->setTitle(QStringLiteral("Old"));
    QCOMPARE(titleSpy.count(), 0);
    box->setTitle(QStringLiteral("New"));
    box->setMessage(QStringLiteral("new message"));
    box->setIcon(MessageBox::IC_ALERT);
    QCOMPARE(titleSpy.count(), 1);
    QCOMPARE(box->titleLabel()->text(), QStringLiteral("New"));
    QCOMPARE(box->messageLabel()->text(), QStringLiteral("new message"));
    QCOMPARE(box->iconImage()->pixmap().toImage(), MessageBoxIcons::pixmap(MessageBoxIcon::Alert).toImage());
    // A null title is a change too: it empties the label and brings the count of signals to 2,
    // without falling back to the default title.
    box->setTitle(QString());
    QVERIFY(box->titleLabel()->text().isEmpty());
    QCOMPARE(titleSpy.count(), 2);
}

namespace {

// Numbered lines joined without a trailing newline, so the text has exactly n lines and a missing
// one can be told by its number.
QString linesOfText(int n)
{
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines << QStringLiteral("line %1 of the message").arg(i);
    return lines.join(u'\n');
}

// Compares the box's geometry, which is relative to its parent, with the window's own rect. That
// holds only for a box that is a direct child of the window.
bool centred(const QWidget *box, const QWidget *window)
{
    return qAbs(box->geometry().center().x() - window->rect().center().x()) <= 1
           && qAbs(box->geometry().center().y() - window->rect().center().y()) <= 1;
}

} // namespace

void MessageBoxTest::messageIsReadWhole_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("scrolls");
    // The same two sides swapped, so turning the window leaves 480 instead of 800 pixels of
    // height.
    const QSize upright(480, 800), onItsSide(800, 480);
    QTest::newRow("one line") << upright << 1 << false;
    QTest::newRow("six lines") << upright << 6 << false;
    QTest::newRow("six lines, on its side") << onItsSide << 6 << false;
    // Past six lines the box grows while the window has room for it.
    QTest::newRow("twelve lines") << upright << 12 << false;
    // The same twelve lines that fit the upright window have to scroll here: the limit is the room
    // in the window, not the number of lines.
    QTest::newRow("twelve lines, on its side") << onItsSide << 12 << true;
    QTest::newRow("forty lines") << upright << 40 << true;
    QTest::newRow("forty lines, on its side") << onItsSide << 40 << true;
}

// However long the message, the box lies inside the window and every line
// can be read; one that fits is shown whole, as tall as its text, with
// nothing to scroll.
void MessageBoxTest::messageIsReadWhole()
{
    QFETCH(QSize, window);
    QFETCH(int, lines);
    QFETCH(bool, scrolls);
    // Done before show, so the box is laid out for this size from the start. Refitting an open box
    // is tested separately.
    m_window->resize(window);
    MessageBox *box = MessageBox::show(m_window.get(), MessageBox::MB_YESNO, MessageBox::IC_HELP, QStringLiteral("Question"),
                                       linesOfText(lines));
    QCoreApplication::processEvents();
    // An empty string means no problem was found; otherwise the text becomes the failure message.
    const QString problem = messagereading::unread(box);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QScrollBar *bar = box->messageArea()->verticalScrollBar();
    // A scroll bar with maximum 0 has nothing to scroll. This is compared for equality, so a short
    // message that scrolls fails just like a long one that does not.
    QCOMPARE(bar->maximum() > 0, scrolls);
    if (!scrolls)
        QCOMPARE(box->messageArea()->height(), box->messageLabel()->heightForWidth(box->messageArea()->width()));
    else
        QCOMPARE(bar->value(), bar->maximum()); // read to its last line
    // Checked after the reading, so scrolling the message must not have moved the box.
    QVERIFY(centred(box, m_window.get()));
    // The answer is still there to be given.
    for (QPushButton *b : box->buttonRow())
        QVERIFY(m_window->rect().contains(QRect(b->mapTo(m_window.get(), QPoint()), b->size())));
}

// A box open while the window is turned fits the new window: it scrolls
// on its side, and is shown whole again once upright.
void MessageBoxTest::turningTheWindowRefitsAnOpenBox()
{
    MessageBox *box = MessageBox::show(m_window.get(), MessageBox::MB_OK, MessageBox::IC_INFO, QStringLiteral("T"),
                                       linesOfText(12));
    QCoreApplication::processEvents();
    // The height to come back to. Comparing with it later shows that no part of the shrunken
    // layout stays behind after the window is turned back.
    const int upright = box->height();
    m_window->resize(800, 480);
    QCoreApplication::processEvents();
    QString problem = messagereading::unread(box);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Twelve lines were shown whole at 800 pixels of height and no longer fit into 480.
    QVERIFY(box->messageArea()->verticalScrollBar()->maximum() > 0);
    QVERIFY(centred(box, m_window.get()));
    m_window->resize(480, 800);
    QCoreApplication::processEvents();
    QCOMPARE(box->height(), upright);
    // The reading above had scrolled the message, yet upright again it must be shown whole with
    // nothing left to scroll.
    QCOMPARE(box->messageArea()->verticalScrollBar()->maximum(), 0);
    QVERIFY(centred(box, m_window.get()));
    problem = messagereading::unread(box);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Changing the type swaps which buttons are in the row, not the objects. A pointer or a connection
// to a button stays good while the box lives, and a button made for one form is kept when another
// is chosen.
void MessageBoxTest::buttonsKeepTheirObjectsAcrossForms()
{
    MessageBox box;
    QPushButton *ok = box.okayBtn();
    box.setType(MessageBox::MB_YESNO);
    QVERIFY(!ok->isVisible() || ok->isHidden());
    box.setType(MessageBox::MB_OKCANCEL);
    QCOMPARE(box.okayBtn(), ok);
    QCOMPARE(labels(box.buttonRow()), QStringList({QStringLiteral("OK"), QStringLiteral("Cancel")}));
    // Yes is still there after leaving the yes/no form, although buttonRow no longer lists it.
    QVERIFY(box.yesBtn());
}

// Each round ends at the box itself, which is a stop of its own in the tab order, so the next lap
// starts where the first did.
void MessageBoxTest::keyboardStaysInTheBox_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("tabRound"); // what Tab reaches, from the box round to the box
    QTest::newRow("ok") << MessageBox::MB_OK << QStringList{"OK", "box"};
    QTest::newRow("ok cancel") << MessageBox::MB_OKCANCEL << QStringList{"OK", "Cancel", "box"};
    QTest::newRow("yes no") << MessageBox::MB_YESNO << QStringList{"Yes", "No", "box"};
}

// Shown, the box takes the focus itself (a stray key answers nothing), Tab
// goes along its row left to right and round, and the line edit under the
// shade gets neither focus nor keys. After the answer, focus is back in it.
void MessageBoxTest::keyboardStaysInTheBox()
{
    QFETCH(QString, type);
    QFETCH(QStringList, tabRound);
    auto *edit = new QLineEdit(m_window.get());
    edit->setGeometry(0, 0, 480, 40);
    edit->show();
    m_window->activateWindow();
    // Focus is given only in an active window; without this wait focusWidget could not be the line
    // edit.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    edit->setFocus();
    QCOMPARE(QApplication::focusWidget(), edit);

    QPointer<MessageBox> box = MessageBox::show(m_window.get(), type, MessageBox::IC_HELP, QStringLiteral("T"),
                                                QStringLiteral("M"));
    QSignalSpy events(box.data(), &MessageBox::messageBoxEvent);
    QCOMPARE(QApplication::focusWidget(), box.data());
    // Sent to the box itself, not to a button. Space and Return must not pick an answer before the
    // user has moved onto one.
    QTest::keyClick(box, Qt::Key_Space);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(events.count(), 0);

    // Names the focus widget so that a failed comparison tells where the focus went; a widget that
    // is neither the box nor a button reads "elsewhere".
    const auto name = [&](QWidget *w) {
        auto *b = qobject_cast<QPushButton *>(w);
        return w == box ? QStringLiteral("box") : b ? b->text() : QStringLiteral("elsewhere");
    };
    // The second lap shows that the ring closes: leaving the box again leads to the first button
    // and not to the line edit.
    for (int lap = 0; lap < 2; ++lap) {
        for (const QString &expected : tabRound) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(name(QApplication::focusWidget()), expected);
        }
    }

    // Sent straight to the line edit, past the focus, so this tests that keys for widgets under
    // the shade are held back and not merely that they lack focus. Asking for the focus directly
    // must fail as well.
    QTest::keyClicks(edit, QStringLiteral("typed under"));
    edit->setFocus();
    QVERIFY(!edit->hasFocus());
    QCOMPARE(edit->text(), QString());
    QCOMPARE(events.count(), 0);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // onto the first button
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(events.count(), 1);
    // The focus is back as soon as the answer is given, before the box object is deleted by the
    // flush below.
    QCOMPARE(QApplication::focusWidget(), edit);
    flushDeletes();
    QVERIFY(box.isNull());
}

// A QApplication is needed here, as the tests show real widgets and depend on focus and window
// activation.
QTEST_MAIN(MessageBoxTest)
#include "tst_messagebox.moc"
