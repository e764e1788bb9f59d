#pragma once
// The signature screen: the customer signs on the pad over the job's
// document image; OK stores the signature image with the time and position
// of the last point drawn, and leads on to the site and contact screen (a
// mobile device) or signs the job held by the signature queue and returns
// to it (any other device).
//
// Every point is stamped with the clock's time and the latest position of
// the device. OK keeps the strokes and their stamp in the job database with
// the signature, for this job only: once the site and contact screen's Back
// has taken the signing back, the job's pad shows them again, also after the
// app has ended, and another job's never does. This screen's Back drops
// them.

#include "platform/View.h"

#include "PhotoPanel.h"

#include "components/ViewState.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QGeoPositionInfo;

namespace components {
class LocalDB;
class Session;
}
namespace platform {
class PositionSource;
}
namespace valueObjects {
class HmheadVO;
}

namespace views {

class NotePanel;
class SignaturePad;

class SignReturn : public platform::View {
    Q_OBJECT
public:
    explicit SignReturn(components::Session &session, QWidget *parent = nullptr);

    // "depot/account", for depot 3 and account AB12 "3/AB12".
    static QString depotAndCustomer(const valueObjects::HmheadVO &job);

    static inline const QString DropFailedText =
        QStringLiteral("The signature kept for this job could not be dropped (%1): it shows on the pad when the job "
                       "is opened again. Back again leaves it kept.");

    QVariant createReturnObject() override;

    SignaturePad *pad() const { return m_sign; }
    // The latest position of the device; NaN until one is known.
    double latitude() const { return m_lat; }
    double longitude() const { return m_lon; }
    const components::LocalDB::StrokeStamp &stamp() const { return m_stamp; }
    // 90 when the job's document image is shown turned (a landscape page on
    // a mobile device), else 0.
    int documentRotation() const { return m_docRotation; }

protected:
    void viewActivated() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void initGps();
    void hereIam(const QGeoPositionInfo &info);
    void locationDenied();
    PhotoPanel::Position::Source positionSource() const;
    void registerSignaturePosition();
    void restoreStrokes();
    void clear();
    void confirm();
    // Stores the signature for the job with `write`, in one transaction;
    // false (with the reason shown) when the job database refused it.
    bool storeSignature(const std::function<void(components::LocalDB &)> &write);
    void proceedWithConfirm(const QByteArray &png);
    void back();
    void placeLayers();
    void placeDocument(const QSize &box);
    // The status line: a passing status (a position fix, a hint) never
    // covers a failure to keep what the customer gave. A failure is shown
    // whole, wrapped over as many lines as it needs, until the driver
    // presses a button of the screen.
    void showStatus(const QString &text);
    void showFailure(const QString &text);
    void sizeInfoLine();
    void driverActed();
    // The bar's buttons: the counter layout and the two "hide" settings.
    void renderButtons();
    void placeButtons();

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;
    std::shared_ptr<valueObjects::HmheadVO> m_hmh;
    qint32 m_workId = 0;
    bool m_notHire = false;

    double m_lat;
    double m_lon;
    components::LocalDB::StrokeStamp m_stamp;
    platform::PositionSource *m_geoLocation = nullptr;
    // A fix has come from m_geoLocation.
    bool m_hasFix = false;

    QWidget *m_canvas;
    QLabel *m_imgBack;
    QLabel *m_sigcapMask;
    SignaturePad *m_sign;
    QLabel *m_info;
    bool m_failureShown = false;
    // Back could not drop the kept strokes (a full disk): the driver was
    // told, and the next Back that cannot either leaves them kept.
    bool m_dropFailed = false;
    QWidget *m_bottom;
    QLabel *m_lblCustomerName;
    QLabel *m_lblDocumentRef;
    QLabel *m_lblDepotAndCust;
    QLabel *m_lblType;
    QPushButton *m_btnBack;
    QPushButton *m_btnClear;
    QPushButton *m_btnConfirm;
    QPushButton *m_btnMorePics;
    QPushButton *m_btnNote;
    QWidget *m_bar;

    int m_docRotation = 0;
    PhotoPanel *m_photos;
    NotePanel *m_notes;
};

} // namespace views
