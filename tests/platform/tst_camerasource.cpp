// The camera's windows: a picture the device writes to a file is read,
// deleted and handed over, in a folder only the user can open; a failing
// device ends the capture with its reason; the picture chooser covers the
// phone's window; clearing the device removes what a capture left.

#include "platform/CameraSource.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

namespace {

// Writes a picture into the file it is asked for, or fails, as told.
class FakeStillCamera : public StillCamera {
public:
    // Save writes the picture and reports it, Fail reports an error and writes no file, Nothing
    // writes the picture but emits neither signal.
    enum class Then { Save, Fail, Nothing };
    explicit FakeStillCamera(Then then) : StillCamera(nullptr), m_then(then) {}

    QWidget *viewfinder(QWidget *) override { return nullptr; }
    void start() override { ++starts; }
    // Answers within the call: the signal goes out before this returns, so a test can count the
    // results right after the click without waiting.
    void captureToFile(const QString &path) override
    {
        requested = path;
        // The permissions are read at the moment of the request, on the folder and not on the
        // file, which this call has yet to write. The folder must therefore be made and closed to
        // others before the device is asked.
        folderPermissions = QFileInfo(QFileInfo(path).absolutePath()).permissions();
        if (m_then == Then::Fail) {
            Q_EMIT failed(QStringLiteral("device busy"));
            return;
        }
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::green);
        picture.save(path, "JPG");
        if (m_then == Then::Save)
            Q_EMIT saved(path);
    }

    int starts = 0;
    QString requested;
    QFile::Permissions folderPermissions;

private:
    Then m_then;
};

QStringList filesIn(const QString &folder)
{
    // Without QDir::Hidden a leftover whose name starts with a dot would go unnoticed. A folder
    // that doesn't exist gives an empty list too.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestCameraSource : public QObject {
    Q_OBJECT

private slots:
    void cameraWindow_data()
    {
        // The enum travels through the data table as an int and is cast back where the fake is
        // built.
        QTest::addColumn<int>("then");
        QTest::addColumn<bool>("pictured");
        QTest::addColumn<QString>("failure");
        QTest::newRow("picture") << int(FakeStillCamera::Then::Save) << true << QString();
        QTest::newRow("device fails") << int(FakeStillCamera::Then::Fail) << false << QStringLiteral("device busy");
    }

    void cameraWindow()
    {
        QFETCH(int, then);
        QFETCH(bool, pictured);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        // QTemporaryDir makes the parent only, so "captures" doesn't exist yet and the permissions
        // checked below are those the code under test gives it.
        const QString folder = dir.filePath(QStringLiteral("captures"));
        QWidget screen;
        screen.resize(480, 800);
        screen.show();
        CameraCapture capture;
        QSignalSpy captured(&capture, &CameraCapture::captured);
        QSignalSpy failed(&capture, &CameraCapture::failed);
        // The fake is still read after the click, so it has to live on when the capture has ended.
        // The QPointer on the window turns null once the dialog is destroyed, which the last check
        // waits for.
        auto *camera = new FakeStillCamera(FakeStillCamera::Then(then));
        QPointer<QDialog> window = openCameraWindow(&capture, &screen, camera, folder);
        QCOMPARE(camera->starts, 1);
        QVERIFY(window->isVisible());
        QVERIFY(screen.geometry().contains(window->geometry()));

        // Must be set before the click, because the warning comes during it. It is also a demand:
        // QTest fails the row if the announced message never arrives.
        if (!pictured)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("camera failed")));
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("btnTakePicture")), Qt::LeftButton);
        // The slash keeps a sibling such as "captures2/x.jpg" from passing as a path inside the
        // folder.
        QVERIFY(camera->requested.startsWith(folder + u'/'));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther;
        QVERIFY(camera->folderPermissions.testFlag(QFile::ReadOwner));
        // Masks out the owner's bits: mode 0700 leaves nothing, while 0750 would leave ReadGroup
        // and ExeGroup and fail.
        QCOMPARE(camera->folderPermissions & others, QFile::Permissions());
        QCOMPARE(captured.count(), pictured ? 1 : 0);
        QCOMPARE(failed.count(), pictured ? 0 : 1);
        if (pictured) {
            const QImage picture = captured.at(0).at(0).value<QImage>();
            QCOMPARE(picture.size(), QSize(64, 48));
            // JPEG is lossy, so the centre pixel of the 64x48 picture is held to a threshold and
            // not to the exact 255 of Qt::green.
            QVERIFY(qGreen(picture.pixel(32, 24)) > 200);
        } else {
            QCOMPARE(failed.at(0).at(0).toString(), failure);
        }
        // Nothing of the customer's site stays on the device.
        QCOMPARE(filesIn(folder), QStringList());
        // The dialog may be deleted later from the event loop, so this keeps processing events
        // until the pointer is null or the time runs out.
        QTRY_VERIFY(!window);
    }

    void leftoversGoWhenTheDeviceIsCleared()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("captures"));
        QVERIFY(preparePrivateFolder(folder));
        QFile left(folder + QStringLiteral("/left.jpg"));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.write("jpeg");
        left.close();
        removeFilesIn(folder);
        QCOMPARE(filesIn(folder), QStringList());
    }

    // Without a camera the chooser covers the window: Open and Cancel on
    // the screen, and no folder name offered as the file's name.
    void pictureChooserFitsThePhone_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("480") << QSize(480, 800);
        QTest::newRow("800") << QSize(800, 1280);
    }

    void pictureChooserFitsThePhone()
    {
        QFETCH(QSize, window);
        QWidget screen;
        screen.resize(window);
        screen.show();
        CameraCapture capture;
        QSignalSpy cancelled(&capture, &CameraCapture::cancelled);
        QPointer<QFileDialog> chooser = openPictureChooser(&capture, &screen);
        QVERIFY(QTest::qWaitForWindowExposed(chooser));
        // Taken in global coordinates, like the geometry of a top-level chooser and the button
        // positions mapped below, so that they can be compared.
        const QRect area(screen.mapToGlobal(QPoint(0, 0)), screen.size());
        QVERIFY2(area.contains(chooser->frameGeometry()) || area.contains(chooser->geometry()),
                 qPrintable(QStringLiteral("%1x%2").arg(chooser->width()).arg(chooser->height())));
        QPushButton *cancel = nullptr;
        for (QPushButton *b : chooser->findChildren<QPushButton *>()) {
            // Hidden buttons are passed over, since their position says nothing about what the
            // user sees.
            if (!b->isVisible())
                continue;
            const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
            QVERIFY2(area.contains(onScreen), qPrintable(b->text()));
            // A part of the text is enough, so a label with a mnemonic, "&Cancel", matches too.
            if (b->text().contains(QStringLiteral("Cancel")))
                cancel = b;
        }
        QVERIFY(cancel);
        // This is the object name of the name box in Qt's own file dialog, so the chooser has to
        // be built from widgets; a native dialog would have no such child.
        auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QCOMPARE(name->text(), QString());
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(cancelled.count(), 1);
        QTRY_VERIFY(!chooser);
    }
};

QTEST_MAIN(TestCameraSource)
#include "tst_camerasource.moc"
