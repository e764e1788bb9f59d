// The rest of the signing road: the signature screen's buttons, photo and
// note panel, the item picking screen and the customer and driver note
// screens; on a hand-answered server and against the stand-in back office.

#include "support/SigningRun.h"

#include "components/SinglePicks.h"
#include "components/Tracking.h"
#include "views/PickSingle.h"
#include "views/SignReturn.h"
#include "views/kit/RowListModel.h"
#include "valueObjects/SynchReturnImageVO.h"
#include "valueObjects/SynchReturnTextVO.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QBuffer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cmath>

using namespace signing;

namespace {

// The job's rows in work_notes of that type.
int noteRows(ScreenHarness &h, qint32 workId, int type)
{
    // The job is read afresh from the database, so stored rows are counted and not what an editor
    // still holds. The result is used unchecked: workId must name a stored job.
    const Job job = h.session->localDB()->retrieveDocument(workId);
    int n = 0;
    // Each comparison adds 1 for a row of the wanted type and 0 for another, so notes of the other
    // type do not disturb the count.
    for (int i = 0; i < job->notes()->length(); ++i)
        n += job->notes()->getItemAt(i).objectAs<valueObjects::SynchReturnTextVO>()->noteType() == type;
    return n;
}

// Builds an answer for availableSingles: one HmdetailVO per tuple, carrying id, registration and
// serial number and nothing else, wrapped in an ArrayCollection. The order of the tuples is the
// order of the rows in the picking list, which the tests rely on when they tap a row by its index.
amf::Value singles(const QList<std::tuple<int, QString, QString>> &rows)
{
    QList<amf::Value> values;
    for (const auto &[id, reg, serial] : rows) {
        auto l = std::make_shared<HmdetailVO>();
        l->setSinglesId(id);
        l->setReg(reg);
        l->setSerialNo(serial);
        values.append(amf::Value(l));
    }
    return amf::Value(amf::ArrayCollection::make(values));
}

// Answers the latest waiting call of that operation (other calls of the run,
// such as the home screen's, may be waiting too).
bool answerLast(FakeServerPort &server, const QString &op, const amf::Value &v, bool fault = false,
                const QString &faultCode = QStringLiteral("Server.Processing"))
{
    // Searches from the newest call backwards, so with two waiting calls of the same operation the
    // later one is answered. Calls already answered or dropped are passed over. When nothing is
    // left the result is false, which fails the caller's QVERIFY: a call the app should have made
    // but did not is noticed here.
    for (qsizetype i = server.calls.size() - 1; i >= 0; --i) {
        auto &c = server.calls[i];
        if (c.operation != op || c.answered || c.dropped())
            continue;
        // Marked before the callback runs, because the callback enters app code that may make
        // further calls. Those may add to server.calls, to which c is a reference, so c is not
        // written afterwards.
        c.answered = true;
        // With a fault the value v is ignored, and the text is fixed as "refused". The messages
        // expected in pickAnswers_data are built from the code and this text, such as
        // "Server.Processing: refused".
        if (fault)
            c.onFault(components::CallFault{faultCode, QStringLiteral("refused"), false});
        else
            c.onResult(v);
        return true;
    }
    return false;
}

// The job's first line as the job database holds it.
Line stored(ScreenHarness &h, qint32 workId)
{
    // Only item 0 is looked at, so the job must exist and have at least one line. Reading through
    // the database shows what was really saved, apart from the copy the screens hold.
    return h.session->localDB()->retrieveDocument(workId)->details()->getItemAt(0).objectAs<HmdetailVO>();
}

// A job whose single line has no item yet, so that tapping it opens the picking screen. The ids
// are all different on purpose: 501 and 601 return as second and third argument of specifySingle,
// and a swap of the two would show in pickAnswers.
Job serialisedJob()
{
    Line l = makeLine(QStringLiteral("S"), QString());
    l->setPdescId(77);
    l->setChdetailId(501);
    l->setHmdetailId(601);
    return makeJob(1, 1, {l});
}

} // namespace

class TestJobExtras : public QObject {
    Q_OBJECT

private slots:
    // Runs after each row, when the row's run has been destroyed, so that static tracking state
    // does not pass from one row to the next.
    void cleanup() { components::Tracking::reset(); }

    // A null setting means the key is not stored at all, which differs from a stored "false". The
    // rows fix that only the exact text "true" hides a button, and that counter mode shows neither
    // photo nor note button even when both settings say "false".
    void layoutButtons_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("hidePics");
        QTest::addColumn<QString>("hideNote");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<double>("share");
        const QString M = RunMode::MOBILE, C = RunMode::COUNTER;
        const QStringList all{"btnBack", "btnClear", "btnMorePics", "btnNote", "btnConfirm"};
        QTest::newRow("mobile, nothing set") << M << QString() << QString() << all << 0.2;
        // The share stays 0.2 with a button hidden: the remaining buttons keep the width they have
        // among five and do not spread over the gap. In counter mode three buttons take 0.3 each.
        QTest::newRow("mobile, photo hidden") << M << "true" << QString() << QStringList{"btnBack", "btnClear", "btnNote", "btnConfirm"} << 0.2;
        QTest::newRow("mobile, note hidden") << M << QString() << "true" << QStringList{"btnBack", "btnClear", "btnMorePics", "btnConfirm"} << 0.2;
        QTest::newRow("mobile, both hidden") << M << "true" << "true" << QStringList{"btnBack", "btnClear", "btnConfirm"} << 0.2;
        QTest::newRow("mobile, capitals do not hide") << M << "TRUE" << "yes" << all << 0.2;
        QTest::newRow("counter, nothing set") << C << QString() << QString() << QStringList{"btnBack", "btnClear", "btnConfirm"} << 0.3;
        QTest::newRow("counter, settings say show") << C << "false" << "false" << QStringList{"btnBack", "btnClear", "btnConfirm"} << 0.3;
    }
    void layoutButtons()
    {
        QFETCH(QString, mode);
        QFETCH(QString, hidePics);
        QFETCH(QString, hideNote);
        QFETCH(QStringList, visible);
        QFETCH(double, share);
        SigningRun r;
        // The first entry has nothing to do with the buttons; it keeps the list from being empty
        // in the rows that set neither of them.
        QList<std::pair<QString, QString>> settings{{"mobile.none", "x"}};
        if (!hidePics.isNull())
            settings.append(std::pair<QString, QString>("mobile.buttons.btnMorePics.hide", hidePics));
        if (!hideNote.isNull())
            settings.append(std::pair<QString, QString>("mobile.buttons.btnNote.hide", hideNote));
        QVERIFY(r.h.storeSettings(settings));
        QVERIFY(r.start({makeJob(1)}, mode));
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        auto *view = r.h.active();
        // Collected in the fixed order of the names below, which is also the order in the data
        // rows, so one comparison finds a missing button as well as one too many.
        QStringList shown;
        for (const QString name : {"btnBack", "btnClear", "btnMorePics", "btnNote", "btnConfirm"}) {
            auto *b = r.h.find<QPushButton>(name);
            if (!b->isVisible())
                continue;
            shown.append(name);
            // The share is taken of the view's width less 10 pixels, with 2 pixels of tolerance
            // for rounding. In a view 490 wide a share of 0.2 gives (490 - 10) * 0.2 = 96, so 94
            // to 98 pass.
            QVERIFY2(std::abs(b->width() - (view->width() - 10) * share) <= 2, qPrintable(name));
        }
        QCOMPARE(shown, visible);
        // The row's tag becomes part of the picture's name: "mobile, photo hidden" gives
        // "extras-layout-mobile-photo-hidden".
        r.h.screenshot(QStringLiteral("extras-layout-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u','));
    }

    void documentImageTurnsOnlyWhenLandscapeOnMobile_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<int>("rotation");
        QTest::newRow("mobile landscape") << QString(RunMode::MOBILE) << QSize(300, 200) << 90;
        QTest::newRow("mobile portrait") << QString(RunMode::MOBILE) << QSize(200, 300) << 0;
        // The square page marks the limit: width has to be greater than height before the page is
        // turned, equal sides are not enough.
        QTest::newRow("mobile square") << QString(RunMode::MOBILE) << QSize(200, 200) << 0;
        QTest::newRow("counter landscape") << QString(RunMode::COUNTER) << QSize(300, 200) << 0;
    }
    void documentImageTurnsOnlyWhenLandscapeOnMobile()
    {
        QFETCH(QString, mode);
        QFETCH(QSize, page);
        QFETCH(int, rotation);
        SigningRun r;
        Job job = makeJob(1);
        // The job's document is a plain one-colour PNG made in memory, although the setter is
        // called setPdf. Its only property that matters here is the ratio of its sides.
        QImage img(page, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QByteArray png;
        QBuffer buf(&png);
        // The buffer writes straight into png, but only once it is open for writing; without this
        // the image could not be saved and the job would carry an empty document.
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        job->setPdf(amf::ByteArray::make(png));
        QVERIFY(r.start({job}, mode));
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        auto *screen = qobject_cast<views::SignReturn *>(r.h.active());
        QCOMPARE(screen->documentRotation(), rotation);
        // Turned or not, the picture stays inside its box.
        auto *imgBack = r.h.find<QLabel>(QStringLiteral("imgBack"));
        QVERIFY(imgBack->pixmap().width() <= imgBack->width());
        QVERIFY(imgBack->pixmap().height() <= imgBack->height());
        // The shown picture is wider than high only if the page was and it has not been turned.
        // For 300 x 200 on mobile both sides are false, as the turned picture stands upright; on
        // the counter both are true. For the square both are false.
        QCOMPARE(imgBack->pixmap().width() > imgBack->pixmap().height(), page.width() > page.height() && rotation == 0);
    }

    // Every editor: blank means no row; Save replaces; Cancel keeps what
    // was stored; the twins' Back and forward buttons save.
    void noteSaveRules_data()
    {
        QTest::addColumn<QString>("editor");  // panel, customer, driver
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("stored");
        const QString keep = QStringLiteral("old note");
        // Every editor gets the same texts, so a difference in the rule for blank notes between
        // the three shows up as a failing row named after the editor.
        for (const QString editor : {"panel", "customer", "driver"}) {
            const QString save = editor == QLatin1String("panel") ? "btnSaveNote" : editor == QLatin1String("customer") ? "btnNext" : "btnFinish";
            const QString cancel = editor == QLatin1String("panel") ? "btnCancelNote" : "btnBack";
            const QByteArray e = editor.toLatin1();
            // The spaces around the words are expected back unchanged: the blank test decides
            // whether there is a note, but the text itself is not trimmed.
            QTest::newRow(e + " non-blank save") << editor << "  new words  " << save << 1 << "  new words  ";
            // A blank text saved over "old note" must remove the stored row rather than leave an
            // empty one. The missing note then reads back as an empty text.
            QTest::newRow(e + " blank save") << editor << " \n\t " << save << 0 << QString();
            QTest::newRow(e + " empty save") << editor << "" << save << 0 << QString();
            QTest::newRow(e + " form feed save") << editor << "\f \r\n" << save << 0 << QString();
            // Only space, tab, CR, LF and FF are blank.
            QTest::newRow(e + " vertical tab save") << editor << "\v" << save << 1 << "\v";
            // QString::trimmed() would strip an em space and a vertical tab too, so replacing the
            // app's blank test by trimmed().isEmpty() would delete these two notes and fail here.
            QTest::newRow(e + " em space save") << editor << "\u2003" << save << 1 << "\u2003";
            // Here the editors part. The panel's Cancel drops what was typed, so even an emptied
            // box leaves "old note" stored. On the two note screens btnBack is a saving button:
            // "typed" replaces the note, and a blank text deletes it.
            if (editor == QLatin1String("panel")) {
                QTest::newRow(e + " non-blank cancel") << editor << "typed" << cancel << 1 << keep;
                QTest::newRow(e + " blank cancel") << editor << "" << cancel << 1 << keep;
            } else {
                QTest::newRow(e + " non-blank back") << editor << "typed" << cancel << 1 << "typed";
                QTest::newRow(e + " blank back") << editor << " " << cancel << 0 << QString();
            }
        }
    }
    void noteSaveRules()
    {
        QFETCH(QString, editor);
        QFETCH(QString, text);
        QFETCH(QString, action);
        QFETCH(int, rows);
        QFETCH(QString, stored);
        SigningRun r;
        // In work_notes the driver's note has type 1 and the customer's type 0. The panel on the
        // signature screen edits the customer's, so it shares type 0 with the customer screen.
        const int type = editor == QLatin1String("driver") ? 1 : 0;
        QList<std::pair<QString, QString>> settings{{"mobile.views.useDriverNotesPage", "true"}};
        // Only the customer rows switch this page on. Without it btnProcess leads past
        // CustomerNotes, and the note is edited in the signature screen's panel.
        if (editor == QLatin1String("customer"))
            settings.append(std::pair<QString, QString>("mobile.views.useSeperateCustomerPage", "true"));
        QVERIFY(r.h.storeSettings(settings));
        Job job = makeJob(1);
        job->setSiteId(3);
        QVERIFY(r.start({job}));
        const qint32 workId = r.workIdAt(0);
        r.h.session->localDB()->addNote(workId, type, QStringLiteral("old note"));
        // A second note under the other type stands beside the edited one. A save or delete that
        // went by the job alone, without the type, would hit it too.
        r.h.session->localDB()->addNote(workId, 1 - type, QStringLiteral("other type"));
        QVERIFY(r.open(0));
        QString box;
        if (editor == QLatin1String("panel")) {
            QVERIFY(r.toSignature());
            QVERIFY(r.h.click(QStringLiteral("btnNote")));
            box = QStringLiteral("txtNote");
            QCOMPARE(r.text(box), QStringLiteral("old note"));
            // Debug texts stay out of the customer label.
            QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblCustomerName"))->text(), QStringLiteral("Acme Ltd"));
        } else if (editor == QLatin1String("customer")) {
            QVERIFY(r.h.click(QStringLiteral("btnProcess")));
            QVERIFY(r.h.waitForView(QStringLiteral("CustomerNotes")));
            box = QStringLiteral("txtNotes");
            QVERIFY(r.h.find<QCheckBox>(QStringLiteral("chkCustomerComment"))->isChecked());
        } else {
            // The driver's screen comes last on the road: a stroke has to be drawn, confirmed and
            // followed by the site and contact screen before it opens.
            QVERIFY(r.toSignature());
            r.draw({{20, 30}, {60, 40}});
            QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
            QVERIFY(r.h.waitForView(QStringLiteral("SiteAndContact")));
            QVERIFY(r.h.click(QStringLiteral("btnNext")));
            QVERIFY(r.h.waitForView(QStringLiteral("DriverNotes")));
            // While the driver note is still open the state is DOCUMENT_SIGNING_ABORTED; it is
            // DOCUMENT_SIGNED once btnFinish has been pressed, as checked at the end.
            QCOMPARE(r.h.vs().state(), StateName::DOCUMENT_SIGNING_ABORTED);
            box = QStringLiteral("txtNotes");
        }
        QCOMPARE(r.text(box), QStringLiteral("old note"));
        // Replaces the whole content at once, so the box holds the row's text alone and nothing of
        // the "old note" it was filled with.
        r.h.find<QPlainTextEdit>(box)->setPlainText(text);
        r.h.screenshot(QStringLiteral("extras-note-") + editor);
        QVERIFY(r.h.click(action));
        r.h.settle();
        // The count is checked beside the text because a save that added a row instead of
        // replacing the old one could still read back the right words.
        QCOMPARE(noteRows(r.h, workId, type), rows);
        QCOMPARE(r.h.session->localDB()->getNote(workId, type), stored);
        // The other type is never touched.
        QCOMPARE(r.h.session->localDB()->getNote(workId, 1 - type), QStringLiteral("other type"));
        if (editor == QLatin1String("panel"))
            QVERIFY(!r.h.find<QWidget>(QStringLiteral("grpNote"))->isVisible());
        if (action == QLatin1String("btnFinish")) {
            // Back at the first screen, which hands the signed job on to the list.
            QVERIFY(r.h.waitForView(QStringLiteral("ToDoList")));
            QCOMPARE(r.h.vs().state(), StateName::DOCUMENT_SIGNED);
        }
    }

    // A stored note that cannot be read is said, shown as no note, and
    // never saved over: neither the forward button nor Back deletes it.
    void unreadableNoteSurvives_data()
    {
        // Each editor is left by both of its buttons. Next, Finish and Save normally write, and so
        // does Back on the note screens, so each of them could destroy a note that was merely
        // shown as empty.
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("action");
        QTest::newRow("customer next") << "customer" << "btnNext";
        QTest::newRow("customer back") << "customer" << "btnBack";
        QTest::newRow("driver finish") << "driver" << "btnFinish";
        QTest::newRow("driver back") << "driver" << "btnBack";
        QTest::newRow("signature screen panel save") << "panel" << "btnSaveNote";
        QTest::newRow("signature screen panel cancel") << "panel" << "btnCancelNote";
    }
    void unreadableNoteSurvives()
    {
        QFETCH(QString, editor);
        QFETCH(QString, action);
        SigningRun r;
        // As in noteSaveRules, 1 is the driver's note and 0 the customer's, which the panel edits
        // too.
        const int type = editor == QLatin1String("driver") ? 1 : 0;
        // The signature screen's panel edits the note where no note screen of
        // its own is used.
        QVERIFY(r.h.storeSettings({{"mobile.views.useDriverNotesPage", "true"},
                                   {"mobile.views.useSeperateCustomerPage", editor == QLatin1String("panel") ? "false" : "true"}}));
        QVERIFY(r.start({makeJob(1)}));
        const qint32 workId = r.workIdAt(0);
        r.h.session->localDB()->addNote(workId, type, QStringLiteral("old note"));
        // The note's text column can no longer be read by name; the rows,
        // and the statements that delete or add them, still work.
        const QString file = r.h.session->localDB()->filePath();
        {
            // A second connection under its own name changes the file while the app keeps its own
            // open. The block around it ends the life of the handle and the query, since Qt wants
            // no copies left when removeDatabase is called for that name.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("spoil"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            // Renaming makes a read that asks for "note" fail, yet keeps the text itself. That is
            // how the end of the test can still find "old note", under note_kept, and tell a
            // surviving note from a deleted one.
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("ALTER TABLE work_notes RENAME COLUMN note TO note_kept")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("spoil"));
        QVERIFY(r.open(0));
        if (editor == QLatin1String("panel")) {
            QVERIFY(r.toSignature());
            QVERIFY(r.h.click(QStringLiteral("btnNote")));
            // Only the beginning and the end of the message are compared; the part between them
            // gives the reason and is left open. The full text is kept to see later that nothing
            // has replaced it.
            const QString said = r.h.text(QStringLiteral("info"));
            QVERIFY2(said.startsWith(QStringLiteral("The note cannot be read: ")), qPrintable(said));
            QVERIFY(said.endsWith(QStringLiteral("nothing is saved over it.")));
            QVERIFY(!r.h.enabled(QStringLiteral("txtNote")));
            // A position fix does not write over it, and it is read whole.
            r.h.platform.fakePositions.emitPosition(51.5, -0.25);
            r.h.settle();
            QCOMPARE(r.h.text(QStringLiteral("info")), said);
            auto *info = r.h.find<QLabel>(QStringLiteral("info"));
            QVERIFY(info->wordWrap());
            // The label wraps, so its height must reach what its text needs at the present width,
            // otherwise the last lines would be cut off.
            QVERIFY(info->height() >= info->heightForWidth(info->width()));
            r.h.screenshot(QStringLiteral("extras-note-unreadable-panel"));
            // Both Save and Cancel close the panel. Whether Save wrote anything is not visible
            // here and is settled by the query at the end.
            QVERIFY(r.h.click(action));
            r.h.settle();
            QVERIFY(!r.h.find<QWidget>(QStringLiteral("grpNote"))->isVisible());
        } else {
            // Customer and driver rows both pass through CustomerNotes, because the separate
            // customer page is switched on for every editor but the panel.
            QVERIFY(r.h.click(QStringLiteral("btnProcess")));
            QVERIFY(r.h.waitForView(QStringLiteral("CustomerNotes")));
        }
        if (editor == QLatin1String("driver")) {
            // The driver rows go through the customer screen with the same unreadable column and
            // carry on: a note that cannot be read does not block the road to the signature.
            QVERIFY(r.h.click(QStringLiteral("btnNext")));
            QVERIFY(r.h.waitForView(QStringLiteral("signReturn")));
            r.draw({{20, 30}, {60, 40}});
            QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
            QVERIFY(r.h.waitForView(QStringLiteral("SiteAndContact")));
            QVERIFY(r.h.click(QStringLiteral("btnNext")));
            QVERIFY(r.h.waitForView(QStringLiteral("DriverNotes")));
        }
        if (editor != QLatin1String("panel")) {
            QVERIFY(r.h.text(QStringLiteral("lblInfo")).startsWith(QStringLiteral("The note cannot be read: ")));
            QVERIFY(!r.h.enabled(QStringLiteral("txtNotes")));
            r.h.screenshot(QStringLiteral("extras-note-unreadable-") + editor);
            QVERIFY(r.h.click(action));
            r.h.settle();
            // Next and Back lead to different screens, so it is only checked that the note screen
            // was left. Protecting the note must not trap the driver on it.
            QVERIFY(r.h.activeName() != (editor == QLatin1String("driver") ? QStringLiteral("DriverNotes") : QStringLiteral("CustomerNotes")));
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Asks by the new column name and for this job and type alone. Exactly one row with the
        // old text must come: none would mean a deletion, a second one an added note.
        QVERIFY(q.exec(QStringLiteral("SELECT note_kept FROM work_notes WHERE work_id = %1 AND note_type = %2").arg(workId).arg(type)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("old note"));
        QVERIFY(!q.next());
        // The query and the handle are emptied first, in this order, because both still refer to
        // the connection that removeDatabase is about to drop.
        q = QSqlQuery();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    void customerBoxEmptiesAndDisablesTheNote()
    {
        SigningRun r;
        QVERIFY(r.h.storeSettings({{"mobile.views.useSeperateCustomerPage", "true"}}));
        QVERIFY(r.start({makeJob(1)}));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.open(0));
        QVERIFY(r.h.click(QStringLiteral("btnProcess")));
        QVERIFY(r.h.waitForView(QStringLiteral("CustomerNotes")));
        // Details locks the portrait; the customer page lets the screen turn.
        QCOMPARE(r.h.platform.fakeOrientation.calls.last(), true);
        // The recorded calls tell whether the screen may turn: false came from the details screen
        // passed on the way, and the last one, true, belongs to the customer page now shown.
        QVERIFY(r.h.platform.fakeOrientation.calls.contains(false));
        auto *box = r.h.find<QCheckBox>(QStringLiteral("chkCustomerComment"));
        auto *text = r.h.find<QPlainTextEdit>(QStringLiteral("txtNotes"));
        QVERIFY(!box->isChecked());
        QVERIFY(!text->isEnabled());
        // The click goes to the left edge at half height, where the tick box is. A check box
        // reacts only over its box and label, and the middle of a widget stretched across the page
        // may lie beyond both.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QVERIFY(text->isEnabled());
        text->setPlainText(QStringLiteral("gate was locked"));
        // Unticking must do two things: clear "gate was locked" and disable the field. If the text
        // were only disabled, btnNext below would find it and store a note the customer had
        // withdrawn.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QVERIFY(!text->isEnabled());
        QCOMPARE(text->toPlainText(), QString());
        QVERIFY(r.h.click(QStringLiteral("btnNext")));
        QVERIFY(r.h.waitForView(QStringLiteral("signReturn")));
        QCOMPARE(noteRows(r.h, workId, 0), 0);
    }

    // A photo through the fake camera: stored at the preview's size with the
    // position and time known when it arrived; an unreadable one is refused.
    void photoIsStoredWithItsPositionAndTime()
    {
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        r.h.platform.fakePositions.emitPosition(51.5, -0.25);
        // A camera that fails says so; a picture that cannot be read is refused.
        QVERIFY(r.h.click(QStringLiteral("btnMorePics")));
        // One press makes one camera request, and it stays pending until the test fails or
        // completes it. A finished request leaves the list, which is why first() below is the new
        // one each time.
        QCOMPARE(r.h.platform.fakeCamera.pending().size(), 1);
        // Has to be set before the warning is caused. It also makes the warning compulsory: Qt
        // Test fails the function if the announced message does not come.
        QTest::ignoreMessage(QtWarningMsg, "Camera failed: \"device busy\"");
        r.h.platform.fakeCamera.pending().first()->fail(QStringLiteral("device busy"));
        r.h.settle();
        QVERIFY(!r.h.find<QWidget>(QStringLiteral("borderMorePics"))->isVisible());
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("info"))->text(), QStringLiteral("CameraUI not supported"));
        QVERIFY(r.h.click(QStringLiteral("btnMorePics")));
        QTest::ignoreMessage(QtWarningMsg, "Photo cannot be read");
        // A null image plays the unreadable photo. The request itself succeeds, so this takes
        // another way through the app than the camera failure above and ends in another message.
        r.h.platform.fakeCamera.pending().first()->complete(QImage());
        r.h.settle();
        QVERIFY(!r.h.find<QWidget>(QStringLiteral("borderMorePics"))->isVisible());
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("info"))->text(), QStringLiteral("The photo could not be read; take it again"));
        QVERIFY(r.h.session->localDB()->retrieveDocument(workId)->photos()->length() == 0);

        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(r.h.click(QStringLiteral("btnMorePics")));
        // Read while the request is still pending. The test then lets 1000 ms pass before btnOkay,
        // and the stored photoTime is still expected to equal this value and not the moment of the
        // confirmation.
        const qint64 takenAt = r.h.platform.fakeClock.currentMSecsSinceEpoch();
        r.h.platform.fakeCamera.pending().first()->complete(picture);
        r.h.settle();
        QVERIFY(r.h.find<QWidget>(QStringLiteral("borderMorePics"))->isVisible());
        // Measured while the preview is on show, because the stored picture is expected in this
        // size and not in the 400 x 300 the camera delivered.
        const QSize previewSize = r.h.find<QLabel>(QStringLiteral("oi"))->size();
        r.h.screenshot(QStringLiteral("extras-photo-preview"));
        r.h.fire(1000);
        QVERIFY(r.h.click(QStringLiteral("btnOkay")));
        QVERIFY(!r.h.find<QWidget>(QStringLiteral("borderMorePics"))->isVisible());
        const Job stored = r.h.session->localDB()->retrieveDocument(workId);
        QCOMPARE(stored->photos()->length(), 1);
        const auto photo = stored->photos()->getItemAt(0).objectAs<valueObjects::SynchReturnImageVO>();
        QImage jpeg;
        QVERIFY(jpeg.loadFromData(photo->photo()->data, "JPG"));
        QCOMPARE(jpeg.size(), previewSize);
        // JPEG loses some accuracy, so the middle pixel is only required to be clearly red, above
        // 200 of 255.
        QCOMPARE(jpeg.pixelColor(jpeg.width() / 2, jpeg.height() / 2).red() > 200, true);
        QCOMPARE(photo->lat(), QStringLiteral("51.5"));
        QCOMPARE(photo->lng(), QStringLiteral("-0.25"));
        QCOMPARE(photo->photoTime(), double(takenAt));
    }

    // The column answer selects how the office behaves and when, and pickAnswers branches on it.
    // The other columns are the outcome: the item the stored line must hold, the view state, the
    // screen the driver ends on and its message. A null reg with singlesId 0 means the line is
    // still without an item.
    void pickAnswers_data()
    {
        // true, false, fault, doubt (a fault that leaves the booking open),
        // timeout (no answer by the call's deadline), late, together, again
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("singlesId");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("info");
        // The details screen turns the picking states into its message and
        // goes back to "new_details".
        const QString picked = QStringLiteral("Item picked and updated on contract and availability");
        // A no and an ordinary fault are certain: the item was not booked and another can be
        // picked at once. The doubt text below is for the cases where the office may have booked
        // it, and it is filled with the fault's code and text.
        const QString refused = QStringLiteral("The server did not book that item: pick another");
        const QString fault = QStringLiteral("The item could not be booked: Server.Processing: refused");
        const QString doubt = QStringLiteral("The booking of item R-2 is in doubt: the office may have booked it (%1). "
                                             "Check with the office before picking another item.");
        const QString details = QStringLiteral("DocumentDetails");
        QTest::newRow("true") << "true" << "R-2" << 12 << QString(StateName::NEW_DETAILS) << details << picked;
        QTest::newRow("false") << "false" << QString() << 0 << QString(StateName::NEW_DETAILS) << "PickSingle" << refused;
        QTest::newRow("server error") << "fault" << QString() << 0 << QString(StateName::NEW_DETAILS) << "PickSingle" << fault;
        QTest::newRow("in doubt") << "doubt" << QString() << 0 << QString(StateName::NEW_DETAILS) << "PickSingle"
                                  << doubt.arg(QStringLiteral("Client.Error.DeliveryInDoubt: refused"));
        // The expected text names 300 s, while the test lets CallSlot::DefaultDeadlineMs run out.
        // A change of that deadline has to be followed in this row.
        QTest::newRow("time-out") << "timeout" << QString() << 0 << QString(StateName::NEW_DETAILS) << "PickSingle"
                                  << doubt.arg(QStringLiteral("Client.Error.RequestTimeout: specifySingle had no answer within 300 s"));
        // The late yes shows on the line of the details screen it finds.
        QTest::newRow("late true after back") << "late" << "R-2" << 12 << QString(StateName::NEW_DETAILS) << details << picked;
        // Back has queued its pop when the yes arrives in the same turn: the
        // yes must not pop the details screen as well.
        QTest::newRow("yes in Back's turn") << "together" << "R-2" << 12 << QString(StateName::NEW_DETAILS) << details << picked;
        // Picking the line again while its booking waits books nothing more.
        QTest::newRow("late true while picking again") << "again" << "R-1" << 11 << QString(StateName::NEW_DETAILS) << details << picked;
    }
    // All rows but "again" tap R-2 and differ in what follows. "again" books R-1, leaves, and
    // returns while the answer is still out. Afterwards all rows share the checks on the stored
    // line and the list's copy, and the doubtful ones go on to show that a second booking needs a
    // second tap.
    void pickAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, reg);
        QFETCH(int, singlesId);
        QFETCH(QString, state);
        QFETCH(QString, screen);
        QFETCH(QString, info);
        SigningRun r;
        QVERIFY(r.start({serialisedJob()}));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.open(0));
        auto &server = *r.h.fakeServer;
        auto openPick = [&] {
            auto *list = r.h.find<QListView>(QStringLiteral("listDetails"));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
            return r.h.waitForView(QStringLiteral("PickSingle"));
        };
        // The list is looked up at every tap, not kept, because going back and opening the picking
        // screen again creates a new one with a list of its own.
        auto tapRow = [&](int row) {
            auto *list = r.h.find<QListView>(QStringLiteral("list"));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        };
        const QString specify = QStringLiteral("specifySingle");
        QVERIFY(openPick());
        // Row 0 is now R-1 with id 11 and row 1 is R-2 with id 12; the taps below go by these
        // positions.
        QVERIFY(answerLast(server, QStringLiteral("availableSingles"), singles({{11, "R-1", "S-1"}, {12, "R-2", "S-2"}})));
        r.h.settle();
        r.h.screenshot(QStringLiteral("extras-pick-list"));
        auto *list = r.h.find<QListView>(QStringLiteral("list"));
        QCOMPARE(list->model()->rowCount(), 2);
        if (answer == QLatin1String("again")) {
            tapRow(0);
            QVERIFY(r.h.click(QStringLiteral("btnBack")));
            QVERIFY(r.h.waitForView(QStringLiteral("DocumentDetails")));
            QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblInfo"))->text(),
                     QStringLiteral("No Item Picked yet: the booking of item R-1 still waits for the office's answer"));
            // The second list offers R-2 alone, so tapping row 0 now asks for another item than
            // the one waiting. It is still held back, because the open booking belongs to the line
            // and not to the item.
            QVERIFY(openPick());
            QVERIFY(answerLast(server, QStringLiteral("availableSingles"), singles({{12, "R-2", "S-2"}})));
            r.h.settle();
            // While R-1's booking waits, the line is not booked again.
            tapRow(0);
            QCOMPARE(server.operations().count(specify), 1);
            QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblInfo"))->text(),
                     QStringLiteral("The booking of item R-1 on this line still waits for the office's answer: it is not booked again"));
            // R-1's yes lands on the line, and this screen says so.
            QVERIFY(answerLast(server, specify, amf::Value(true)));
            r.h.settle();
            QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblInfo"))->text(), QStringLiteral("Item picked and updated on contract and availability"));
            // The same tap is refused for a new reason now. The line has its item, so the message
            // changes, and the count of specifySingle calls stays at 1.
            tapRow(0);
            QCOMPARE(server.operations().count(specify), 1);
            QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblInfo"))->text(), QStringLiteral("This line already has item R-1: it is not booked again"));
            QVERIFY(r.h.click(QStringLiteral("btnBack")));
        } else {
            tapRow(1);
            QVERIFY(!list->isEnabled());  // one booking at a time
            // Tapped while the first booking is out: the disabled list must swallow it, or R-1
            // would be booked as well and the count would be 2.
            tapRow(0);
            QCOMPARE(server.operations().count(specify), 1);
            // The arguments are, in order, the id of the tapped item (12 for R-2) and the two ids
            // that serialisedJob gave the line, 501 and 601. AMF numbers are doubles, hence the
            // comparison with 12.0.
            const auto &args = server.calls.last().args;
            QCOMPARE(args.at(0).toNumber(), 12.0);
            QCOMPARE(args.at(1).toNumber(), 501.0);
            QCOMPARE(args.at(2).toNumber(), 601.0);
            if (answer == QLatin1String("late")) {
                QVERIFY(r.h.click(QStringLiteral("btnBack")));
                QVERIFY(r.h.waitForView(QStringLiteral("DocumentDetails")));
                QCOMPARE(r.h.vs().state(), StateName::NEW_DETAILS);
                QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblInfo"))->text(),
                         QStringLiteral("No Item Picked yet: the booking of item R-2 still waits for the office's answer"));
                QVERIFY(answerLast(server, specify, amf::Value(true)));
            } else if (answer == QLatin1String("together")) {
                // Unlike the "late" branch there is no wait between Back and the answer, so the
                // yes is handled before the event loop has carried out Back's pop.
                QVERIFY(r.h.click(QStringLiteral("btnBack")));
                QVERIFY(answerLast(server, specify, amf::Value(true)));
            } else if (answer == QLatin1String("timeout")) {
                // No answer is given at all: the call's deadline is made to pass instead, and the
                // app has to raise the time-out by itself.
                r.h.fire(components::CallSlot::DefaultDeadlineMs);
            } else if (answer == QLatin1String("doubt")) {
                QVERIFY(answerLast(server, specify, {}, true, QStringLiteral("Client.Error.DeliveryInDoubt")));
            } else {
                // One line serves three rows: the value is true only in the "true" row, false in
                // the "false" row, and in the "fault" row it is ignored in favour of the fault.
                QVERIFY(answerLast(server, specify, amf::Value(answer == QLatin1String("true")), answer == QLatin1String("fault")));
            }
        }
        r.h.settle();
        QVERIFY(r.h.waitForView(screen));
        QCOMPARE(r.h.vs().state(), state);
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblInfo"))->text(), info);
        // Where no item was stored the driver stays here and must be able to go on, so the list is
        // enabled again and the failed row is no longer selected.
        if (screen == QLatin1String("PickSingle")) {
            QVERIFY(r.h.find<QListView>(QStringLiteral("list"))->isEnabled());
            QVERIFY(r.h.find<QListView>(QStringLiteral("list"))->selectionModel()->selectedIndexes().isEmpty());
        }
        const Line line = stored(r.h, workId);
        QCOMPARE(line->reg(), reg);
        // The serial number follows from the registration: "R-2" without its first two characters
        // is "2", which gives "S-2". Without a registration it must be empty too, so a
        // half-written line fails.
        QCOMPARE(line->serialNo(), reg.isNull() ? QString() : QStringLiteral("S-") + reg.mid(2));
        QCOMPARE(line->singlesId(), singlesId);
        // The job list in the view state holds its own path to the line. It must agree with the
        // database, or the details screen would offer a picked line for picking again.
        const auto held = r.h.vs().listData()->getItemAt(0).objectAs<components::JobListItem>();
        QCOMPARE(held->workdoc->details()->getItemAt(0).objectAs<HmdetailVO>()->reg(), reg);

        // No second booking of the line without the driver being told.
        const int bookings = int(server.operations().count(specify));
        if (screen == QLatin1String("DocumentDetails")) {
            // A picked line opens no picking screen.
            auto *details = r.h.find<QListView>(QStringLiteral("listDetails"));
            QTest::mouseClick(details->viewport(), Qt::LeftButton, {}, details->visualRect(details->model()->index(0, 0)).center());
            r.h.settle();
            QCOMPARE(r.h.activeName(), QStringLiteral("DocumentDetails"));
        } else if (answer == QLatin1String("doubt") || answer == QLatin1String("timeout")) {
            // The first tap after a doubtful booking only brings the warning and sends nothing. It
            // taps R-1, another item, because the danger lies in booking the line twice.
            tapRow(0);
            r.h.settle();
            QCOMPARE(server.operations().count(specify), bookings);
            QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblInfo"))->text(),
                     QStringLiteral("The office may already have booked item R-2 on this line. Tap R-1 again to book it anyway."));
            // Back says the line's booking is in doubt, not that none was made.
            QVERIFY(r.h.click(QStringLiteral("btnBack")));
            QVERIFY(r.h.waitForView(QStringLiteral("DocumentDetails")));
            QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblInfo"))->text(),
                     QStringLiteral("No Item Picked, but the office may have booked item R-2: check with the office"));
            // Leaving and returning does not wear the warning out: on the reopened screen the
            // first tap is held back again, and only the second one sends a call, raising the
            // count by one.
            QVERIFY(openPick());
            QVERIFY(answerLast(server, QStringLiteral("availableSingles"), singles({{11, "R-1", "S-1"}})));
            r.h.settle();
            tapRow(0);
            QCOMPARE(server.operations().count(specify), bookings);
            // Told, the driver taps again: that one is booked.
            tapRow(0);
            QCOMPARE(server.operations().count(specify), bookings + 1);
        }
        r.h.screenshot(QStringLiteral("extras-pick-") + answer);
    }

    // A booking recorded in an earlier run of the app (no call out for it
    // in this one) is in doubt: the job's details say so as they open,
    // before the driver picks the line again; a line without one, or one
    // whose item is stored, says nothing.
    void bookingInDoubtIsSaidWhenTheJobOpens_data()
    {
        QTest::addColumn<QString>("booking");  // none, doubt, or picked (the line has its item)
        QTest::addColumn<QString>("info");
        QTest::newRow("no booking") << "none" << QString();
        QTest::newRow("booking from an earlier run")
            << "doubt" << QStringLiteral("The office may have booked item R-2: check with the office");
        QTest::newRow("line picked since") << "picked" << QString();
    }
    void bookingInDoubtIsSaidWhenTheJobOpens()
    {
        // The booking is written straight to the job database without any call, which is the state
        // an earlier run leaves behind. It has to be there before open(), as the message is
        // expected when the details first show.
        QFETCH(QString, booking);
        QFETCH(QString, info);
        SigningRun r;
        QVERIFY(r.start({serialisedJob()}));
        const qint32 workId = r.workIdAt(0);
        auto db = r.h.session->localDB();
        const Line line = stored(r.h, workId);
        const auto key = db->keyOf(workId);
        QVERIFY(key);
        // The record names the job by its key, then the line, and then the item asked for: R-2,
        // S-2 and id 12. R-2 is the name the message has to repeat.
        if (booking != QLatin1String("none"))
            db->addItemBooking({*key, line->id(), QStringLiteral("R-2"), QStringLiteral("S-2"), 12});
        // The line gets R-1 while the recorded booking still names R-2. The message must stay away
        // because the line has an item at all, not because the two match.
        if (booking == QLatin1String("picked")) {
            line->setReg(QStringLiteral("R-1"));
            line->setSerialNo(QStringLiteral("S-1"));
            line->setSinglesId(11);
            db->updateSingleDetails(line);
        }
        QVERIFY(r.open(0));
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblInfo"))->text(), info);
    }

    // The whole road against the stand-in: a delivery with a serialised
    // line gets a free item of the stand-in picked, a photo, a customer note
    // and a driver note, and is signed; the job database holds it all.
    void demoDeliveryIsPickedPhotographedNotedAndSigned()
    {
        // Office, device and settings are all stored before start(), since the note pages and the
        // run mode depend on them from the beginning.
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        QVERIFY(h.storeSettings({{"mobile.views.useSeperateCustomerPage", "true"}, {"mobile.views.useDriverNotesPage", "true"}}));
        h.start();
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; }));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.session->startDownload([] { return true; }));
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }, 30000));
        auto db = h.session->localDB();
        const auto todo = db->toDoList();
        int row = -1;
        int lineIndex = -1;
        for (int i = 0; i < todo->length() && row < 0; ++i) {
            const auto job = todo->getItemAt(i).objectAs<components::JobListItem>()->workdoc;
            for (int l = 0; job->details() && l < job->details()->length() && row < 0; ++l) {
                const auto line = job->details()->getItemAt(l).objectAs<HmdetailVO>();
                if (job->docType() == 1 && line->plantType() == QLatin1String("S") && line->reg().isNull()) {
                    row = i;
                    lineIndex = l;
                }
            }
        }
        // Data without a suitable line is reported here, before row is used as an index.
        QVERIFY(row >= 0);
        const qint32 workId = todo->getItemAt(row).objectAs<components::JobListItem>()->workid;
        const int pdescId = todo->getItemAt(row).objectAs<components::JobListItem>()->workdoc->details()
                                ->getItemAt(lineIndex).objectAs<HmdetailVO>()->pdescId();
        // The test opens the details screen itself instead of tapping the list, so it first sets
        // what the list would have left: the jobs, the selected row and the state. The view data
        // is taken from this state when the screen is pushed.
        h.vs().setListData(todo);
        h.vs().setSelected(row);
        h.vs().setState(StateName::NEW_DETAILS);
        h.navigator()->pushView(views::jobDetailsScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")));

        auto *lines = h.find<QListView>(QStringLiteral("listDetails"));
        QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, lines->visualRect(lines->model()->index(lineIndex, 0)).center());
        QVERIFY(h.waitForView(QStringLiteral("PickSingle")));
        auto *list = h.find<QListView>(QStringLiteral("list"));
        // The rows come with the office's answer, some time after the screen has opened.
        QVERIFY(h.waitFor([&] { return list->model()->rowCount() > 0; }));
        // Kept before the tap, because a successful pick closes this screen and its model. The
        // shared object lives on and is compared with the office's tables and the stored line
        // below.
        const auto free = qobject_cast<views::PickSingle *>(h.active())->singles()->rowValue(0).objectAs<HmdetailVO>();
        h.screenshot(QStringLiteral("extras-office-pick"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")));
        QCOMPARE(h.find<QLabel>(QStringLiteral("lblInfo"))->text(), QStringLiteral("Item picked and updated on contract and availability"));
        // Asks the office's own database: the item must be taken there, not just shown as picked,
        // and be of the same pdesc_id as the line.
        QCOMPARE(h.officeValue(QStringLiteral("SELECT available FROM singles WHERE id = %1").arg(free->singlesId())).toInt(), 0);
        QCOMPARE(h.officeValue(QStringLiteral("SELECT pdesc_id FROM singles WHERE id = %1").arg(free->singlesId())).toInt(), pdescId);

        QVERIFY(h.waitFor([&] { return h.find<QAbstractButton>(QStringLiteral("btnProcess"))->isEnabled(); }));
        QVERIFY(h.click(QStringLiteral("btnProcess")));
        QVERIFY(h.waitForView(QStringLiteral("CustomerNotes")));
        auto *box = h.find<QCheckBox>(QStringLiteral("chkCustomerComment"));
        // The note field is disabled until the box is ticked, so keys sent before this would be
        // lost.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QTest::keyClicks(h.find<QPlainTextEdit>(QStringLiteral("txtNotes")), QStringLiteral("Gate code 4411"));
        h.screenshot(QStringLiteral("extras-office-customer-notes"));
        QVERIFY(h.click(QStringLiteral("btnNext")));
        QVERIFY(h.waitForView(QStringLiteral("signReturn")));

        // The position has to be known before the photo arrives, as the photo takes it along; 53.8
        // is found again in the job database and at the office.
        h.platform.fakePositions.emitPosition(53.8, -1.55);
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QVERIFY(h.click(QStringLiteral("btnMorePics")));
        h.platform.fakeCamera.pending().first()->complete(picture);
        h.settle();
        h.screenshot(QStringLiteral("extras-office-photo"));
        QVERIFY(h.click(QStringLiteral("btnOkay")));
        auto *pad = h.find<views::SignaturePad>(QStringLiteral("sign"));
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(60, 200));
        QTest::mouseMove(pad, QPoint(200, 240));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(300, 210));
        QVERIFY(h.click(QStringLiteral("btnConfirm")));
        QVERIFY(h.waitForView(QStringLiteral("SiteAndContact")));
        // Which fields are shown or already filled depends on the job found above, so each is
        // typed into only where needed.
        if (h.find<QLineEdit>(QStringLiteral("txtCaptureSite"))->isVisible())
            QVERIFY(h.type(QStringLiteral("txtCaptureSite"), QStringLiteral("Gate 3")));
        if (h.find<QLineEdit>(QStringLiteral("txtCaptureContact"))->text().trimmed().isEmpty())
            QVERIFY(h.type(QStringLiteral("txtCaptureContact"), QStringLiteral("Pat")));
        QVERIFY(h.click(QStringLiteral("btnNext")));
        QVERIFY(h.waitForView(QStringLiteral("DriverNotes")));
        QTest::keyClicks(h.find<QPlainTextEdit>(QStringLiteral("txtNotes")), QStringLiteral("Left by the cabin"));
        h.screenshot(QStringLiteral("extras-office-driver-notes"));
        QVERIFY(h.click(QStringLiteral("btnFinish")));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QCOMPARE(h.vs().state(), StateName::DOCUMENT_SIGNED);

        // Read again from the database, as the objects taken from the to-do list date from before
        // the signing.
        const Job stored = db->retrieveDocument(workId);
        const Line line = stored->details()->getItemAt(lineIndex).objectAs<HmdetailVO>();
        QCOMPARE(line->reg(), free->reg());
        QCOMPARE(line->serialNo(), free->serialNo());
        QCOMPARE(line->singlesId(), free->singlesId());
        QVERIFY(stored->signature());
        QCOMPARE(stored->photos()->length(), 1);
        QCOMPARE(stored->photos()->getItemAt(0).objectAs<valueObjects::SynchReturnImageVO>()->lat(), QStringLiteral("53.8"));
        QCOMPARE(db->getNote(workId, 0), QStringLiteral("Gate code 4411"));
        QCOMPARE(db->getNote(workId, 1), QStringLiteral("Left by the cabin"));

        // The to-do list sends the signed job: the stand-in holds it with its
        // picked item, photo and both notes.
        const QString job = QStringLiteral("(SELECT id FROM received_jobs WHERE hmhead_id = %1)").arg(stored->hmheadId());
        // Sending starts from the list without any further click and takes its time, so the job's
        // arrival is awaited before its lines, photo and notes are queried.
        QVERIFY(h.waitFor([&] { return h.officeValue(QStringLiteral("SELECT count(*) FROM received_jobs WHERE hmhead_id = %1")
                                                         .arg(stored->hmheadId())).toInt() == 1; }, 30000));
        // The three texts go into one arg() call, which replaces %1 to %3 together, so a percent
        // sign inside one of them is not taken for a place marker. The next arg() then fills %4
        // with the item's id.
        QCOMPARE(h.officeValue(QStringLiteral("SELECT count(*) FROM received_lines WHERE received_job_id = %1 AND reg = '%2' "
                                              "AND serial_no = '%3' AND singles_id = %4")
                                   .arg(job, free->reg(), free->serialNo()).arg(free->singlesId())).toInt(), 1);
        QCOMPARE(h.officeValue(QStringLiteral("SELECT lat FROM received_photos WHERE received_job_id = %1").arg(job)).toString(),
                 QStringLiteral("53.8"));
        // The two notes must arrive under their own types, the customer's as 0 and the driver's as
        // 1; swapped types would still give two rows but fail on the text.
        QCOMPARE(h.officeValue(QStringLiteral("SELECT note FROM received_notes WHERE received_job_id = %1 AND note_type = 0").arg(job)).toString(),
                 QStringLiteral("Gate code 4411"));
        QCOMPARE(h.officeValue(QStringLiteral("SELECT note FROM received_notes WHERE received_job_id = %1 AND note_type = 1").arg(job)).toString(),
                 QStringLiteral("Left by the cabin"));
    }
};

// Supplies main() with an application object for the widgets. The moc include after it is needed
// because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestJobExtras)
#include "tst_jobextras.moc"
