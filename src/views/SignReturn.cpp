#include "SignReturn.h"

#include "JobScreen.h"
#include "NotePanel.h"
#include "PhotoPanel.h"
#include "Screens.h"
#include "SignaturePad.h"
#include "fxg/rect.h"
#include "kit/FontBinding.h"
#include "kit/KitImages.h"

#include "amf/NumberText.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/Session.h"
#include "components/StateName.h"
#include "components/Utils.h"
#include "platform/PlatformServices.h"
#include "platform/ViewNavigator.h"
#include "valueObjects/HmheadVO.h"

#include <QGeoPositionInfo>
#include <QTransform>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using components::RunMode;
using components::StateName;

namespace views {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double ButtonFraction = 0.032;
constexpr int InfoHeight = 20;
// The status line's 11 px on a phone's 480 width, kept in proportion to
// the width like the rest of the screen: on its side the line reads as it
// does upright, not as a sliver under captions twice its size.
constexpr double InfoFraction = 11.0 / 480;
constexpr int TapHeight = 48;

QLabel *summaryLabel(const QString &name, QWidget *parent, double fraction, QWidget *widthSource, bool value)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    bindFontToWidth(l, widthSource, fraction);
    // A long customer name goes on to a second line rather than being cut.
    l->setWordWrap(value);
    if (value)
        l->setStyleSheet(u"QLabel { font-weight: bold; color: #010101; background: #FEE0C6; border-radius: 10px; padding: 2px 6px; }"_s);
    else
        l->setStyleSheet(u"QLabel { color: #FFFFFF; }"_s);
    return l;
}

QPushButton *barButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(TapHeight);
    return b;
}

} // namespace

SignReturn::SignReturn(components::Session &session, QWidget *parent)
    : platform::View(parent), m_session(session), m_vs(session.viewState()), m_lat(NaN), m_lon(NaN)
{
    initKitResources();
    setObjectName(u"signReturn"_s);
    setTitle(u"Sign Return"_s);
    // The pad, the summary and the buttons take the whole window.
    setActionBarVisible(false);

    m_canvas = new QWidget(this);
    m_canvas->setObjectName(u"canvas"_s);
    // Only the picture behind the pad: a tap goes to what lies over it.
    m_canvas->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *background = new views::rect(m_canvas);
    background->setObjectName(u"canvasBackground"_s);
    m_imgBack = new QLabel(m_canvas);
    m_imgBack->setObjectName(u"imgBack"_s);
    m_imgBack->setAlignment(Qt::AlignCenter);
    m_sigcapMask = new QLabel(m_canvas);
    m_sigcapMask->setObjectName(u"sigcapMask"_s);
    m_sigcapMask->setAlignment(Qt::AlignCenter);

    m_sign = new SignaturePad(this);

    m_info = new QLabel(this);
    m_info->setObjectName(u"info"_s);
    m_info->setText(u"Label"_s);
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setStyleSheet(u"QLabel { color: #FFFFFF; }"_s);
    bindFontToWidth(m_info, this, InfoFraction);

    m_bottom = new QWidget(this);
    m_bottom->setObjectName(u"bottomGroup"_s);
    auto *bottomLayout = new QVBoxLayout(m_bottom);
    bottomLayout->setContentsMargins(5, 0, 5, 0);
    auto *first = new QHBoxLayout;
    auto *second = new QHBoxLayout;
    auto *customerCaption = summaryLabel(u"lblCustomerCaption"_s, m_bottom, 0.036, this, false);
    customerCaption->setText(u"Customer: "_s);
    m_lblCustomerName = summaryLabel(u"lblCustomerName"_s, m_bottom, 0.032, this, true);
    auto *refCaption = summaryLabel(u"lblDocRefCaption"_s, m_bottom, 0.036, this, false);
    refCaption->setText(u"Doc Ref: "_s);
    m_lblDocumentRef = summaryLabel(u"lblDocumentRef"_s, m_bottom, 0.032, this, true);
    auto *accountCaption = summaryLabel(u"lblAccountCaption"_s, m_bottom, 0.036, this, false);
    accountCaption->setText(u"Account:"_s);
    m_lblDepotAndCust = summaryLabel(u"lblDepotAndCust"_s, m_bottom, 0.032, this, true);
    auto *typeCaption = summaryLabel(u"lblTypeCaption"_s, m_bottom, 0.036, this, false);
    typeCaption->setText(u"Type:"_s);
    m_lblType = summaryLabel(u"lblType"_s, m_bottom, 0.032, this, true);
    first->addWidget(customerCaption, 20);
    first->addWidget(m_lblCustomerName, 40);
    first->addWidget(refCaption, 20);
    first->addWidget(m_lblDocumentRef, 20);
    second->addWidget(accountCaption, 20);
    second->addWidget(m_lblDepotAndCust, 30);
    second->addWidget(typeCaption, 20);
    second->addWidget(m_lblType, 30);
    // The summary's two rows share 60% of the group, the bar has 40%.
    bottomLayout->setSpacing(0);
    bottomLayout->addLayout(first, 30);
    bottomLayout->addLayout(second, 30);
    // The status line stands between the summary and the bar, over neither.
    sizeInfoLine();
    bottomLayout->addWidget(m_info);
    m_bar = new QWidget(m_bottom);
    m_bar->setObjectName(u"buttonBar"_s);
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_btnBack = barButton(u"btnBack"_s, u"Back"_s, m_bar);
    m_btnClear = barButton(u"btnClear"_s, u"Clear"_s, m_bar);
    m_btnMorePics = barButton(u"btnMorePics"_s, u"Photo"_s, m_bar);
    m_btnNote = barButton(u"btnNote"_s, u"Note"_s, m_bar);
    m_btnConfirm = barButton(u"btnConfirm"_s, u"OK"_s, m_bar);
    m_btnConfirm->setEnabled(false);
    // Room the buttons leave (a counter device's three take 90%) is spread
    // evenly around them, never left as one strip at the side.
    bar->addStretch(1);
    for (QPushButton *b : {m_btnBack, m_btnClear, m_btnMorePics, m_btnNote, m_btnConfirm}) {
        bar->addWidget(b);
        bar->addStretch(1);
        bindFontToWidth(b, this, ButtonFraction);
    }
    bottomLayout->addWidget(m_bar, 40);

    m_photos = new PhotoPanel(
        session, [this] { return PhotoPanel::Position{m_lat, m_lon, positionSource()}; }, this);
    m_notes = new NotePanel(session, this);
    connect(m_photos, &PhotoPanel::status, this, &SignReturn::showStatus);
    connect(m_notes, &NotePanel::status, this, &SignReturn::showStatus);
    connect(m_photos, &PhotoPanel::failed, this, &SignReturn::showFailure);
    connect(m_notes, &NotePanel::failed, this, &SignReturn::showFailure);
    // Pressed comes before the button's own action, which may fail anew.
    for (QPushButton *b : findChildren<QPushButton *>())
        connect(b, &QPushButton::pressed, this, &SignReturn::driverActed);

    connect(m_sign, &SignaturePad::pointAdded, this, [this] { registerSignaturePosition(); });
    connect(m_sign, &SignaturePad::strokeFinished, this, [this] { m_btnConfirm->setEnabled(true); });
    connect(m_btnClear, &QPushButton::clicked, this, [this] { clear(); });
    connect(m_btnConfirm, &QPushButton::clicked, this, [this] { confirm(); });
    connect(m_btnBack, &QPushButton::clicked, this, [this] { back(); });
    connect(m_btnMorePics, &QPushButton::clicked, m_photos, &PhotoPanel::morePics);
    connect(m_btnNote, &QPushButton::clicked, m_notes, &NotePanel::open);
}

QString SignReturn::depotAndCustomer(const valueObjects::HmheadVO &job)
{
    return QString::number(job.custDepot()) + u'/' + job.custAccount();
}

QVariant SignReturn::createReturnObject()
{
    qDebug() << "returning:" << m_vs->selected();
    return platform::View::createReturnObject();
}

void SignReturn::viewActivated()
{
    m_workId = m_vs->workId();
    m_photos->setWorkId(m_workId);
    m_notes->setWorkId(m_workId);
    const StoredJob stored = readStoredJob(m_session, m_workId);
    m_hmh = stored.job;

    if (m_vs->state() == StateName::DOCUMENT_SIGNED)
        navigator()->popView();
    m_session.platform().orientation().setAutoOrients(false);
    // Every step below runs after a location denial as well.
    initGps();
    if (!stored.error.isEmpty())
        showFailure(u"The job cannot be read: "_s + stored.error);

    if (m_hmh) {
        m_lblCustomerName->setText(m_hmh->custName());
        m_lblDocumentRef->setText(m_hmh->documentRef());
        m_lblDepotAndCust->setText(depotAndCustomer(*m_hmh));
        m_lblType->setText(components::Utils::documentTypeName(quint32(m_hmh->docType())));
    }
    // The mask shows unless the rotation is exactly 0 (never set counts
    // as not 0).
    m_sigcapMask->setVisible(m_vs->signatureRotationDegrees() != 0);
    restoreStrokes();
    m_notHire = !m_vs->isHireSystem();
    m_notes->reset();
    renderButtons();
    placeLayers();
    qDebug() << "Detailed View Activated";
}

void SignReturn::initGps()
{
    auto &positions = m_session.platform().positions();
    if (!positions.isSupported())
        return;
    // Activated again: the source made last time goes, with its listeners,
    // and what it had found no longer counts as a fix of the new one.
    delete m_geoLocation;
    m_geoLocation = nullptr;
    m_hasFix = false;
    m_geoLocation = positions.createSource(this);
    if (!m_geoLocation)
        return;
    connect(m_geoLocation, &platform::PositionSource::positionUpdated, this,
            [this](const QGeoPositionInfo &info) { hereIam(info); });
    connect(m_geoLocation, &platform::PositionSource::mutedChanged, this, [this](bool muted) {
        if (muted)
            locationDenied();
    });
    if (m_geoLocation->isMuted()) {
        locationDenied();
    } else {
        showStatus(u"Geo Location Services Available"_s);
    }
    m_geoLocation->start();
}

PhotoPanel::Position::Source SignReturn::positionSource() const
{
    using Source = PhotoPanel::Position::Source;
    if (!m_geoLocation)
        return Source::None;
    if (m_hasFix)
        return Source::Fixed;
    return m_geoLocation->isMuted() ? Source::Denied : Source::Locating;
}

void SignReturn::locationDenied()
{
    m_lat = 0;
    m_lon = 0;
    showStatus(u"Access to GPS has been denied"_s);
}

void SignReturn::hereIam(const QGeoPositionInfo &info)
{
    showStatus(u"Location Services Updated"_s);
    m_hasFix = true;
    m_lat = info.coordinate().latitude();
    m_lon = info.coordinate().longitude();
}

void SignReturn::registerSignaturePosition()
{
    m_stamp.time = double(m_session.platform().clock().currentMSecsSinceEpoch());
    m_stamp.lat = m_lat;
    m_stamp.lng = m_lon;
}

void SignReturn::restoreStrokes()
{
    std::optional<components::LocalDB::KeptStrokes> kept;
    try {
        kept = m_session.localDB()->unconfirmedStrokes(m_workId);
    } catch (const std::exception &e) {
        qWarning() << "Strokes of job" << m_workId << "not read:" << e.what();
        showFailure(u"The signature kept for this job cannot be read: "_s + QString::fromUtf8(e.what()));
    }
    QList<SignaturePad::Stroke> strokes;
    for (const QString &path : kept ? kept->paths : QStringList()) {
        const auto stroke = SignaturePad::strokeOfPathData(path);
        if (!stroke.isEmpty())
            strokes.append(stroke);
    }
    m_sign->setStrokes(strokes);
    if (!strokes.isEmpty()) {
        // The kept strokes come with the time and position of their last point.
        m_stamp = kept->stamp;
        m_btnConfirm->setEnabled(true);
    }
}

void SignReturn::clear()
{
    m_sign->clear();
    m_vs->setSignature(amf::Array::make());
    m_btnConfirm->setEnabled(false);
}

void SignReturn::confirm()
{
    if (m_sign->strokes().isEmpty() || !m_hmh)
        return;
    // OK stays off while the signature is being stored.
    m_btnConfirm->setEnabled(false);
    const QByteArray png = m_sign->encodePng();
    if (m_vs->runMode() != RunMode::MOBILE) {
        proceedWithConfirm(png);
        return;
    }
    components::LocalDB::KeptStrokes kept{{}, m_stamp};
    QList<amf::Value> strokes;
    for (const auto &stroke : m_sign->strokes()) {
        kept.paths.append(SignaturePad::pathData(stroke));
        strokes.append(amf::Value(kept.paths.last()));
    }
    m_vs->setSignature(amf::Array::make(strokes));
    // The strokes with the signature, all or none: the contact screen's
    // Back leaves them as the job's, for its pad to show again.
    if (!storeSignature([&](components::LocalDB &db) {
            db.updateSignature(m_workId, png, m_stamp.time, m_stamp.lat, m_stamp.lng);
            db.keepStrokes(m_workId, kept);
        })) {
        m_btnConfirm->setEnabled(true);
        return;
    }
    navigator()->pushView(siteAndContactScreen(m_session), viewStateData(m_vs));
}

bool SignReturn::storeSignature(const std::function<void(components::LocalDB &)> &write)
{
    const auto refused = jobDatabaseRefusal([&] {
        const auto db = m_session.localDB();
        db->inTransaction([&] { write(*db); });
    });
    if (refused) {
        qWarning() << "Signature of job" << m_workId << "not stored:" << *refused;
        showFailure(u"The signature could not be stored: "_s + *refused);
    }
    return !refused;
}

void SignReturn::proceedWithConfirm(const QByteArray &png)
{
    m_btnClear->setEnabled(false);
    m_btnBack->setEnabled(false);
    // The one write of the counter's signing. The queue's send, and any
    // later batch, send the job as the job database holds it, so it holds
    // what the record gets here: the position as the record's texts (one
    // never read goes as "NaN", not as a place at 0, 0) and the contact
    // captured for a job that came without one.
    const QString lat = amf::numberToText(m_stamp.lat);
    const QString lng = amf::numberToText(m_stamp.lng);
    const bool newContact = m_hmh->contactName().isEmpty();
    if (!storeSignature([&](components::LocalDB &db) {
            db.updateSignature(m_workId, png, m_stamp.time, lat, lng);
            if (newContact)
                db.markNewContactCaptured(m_workId);
        })) {
        m_btnClear->setEnabled(true);
        m_btnBack->setEnabled(true);
        m_btnConfirm->setEnabled(true);
        return;
    }
    const int row = rowOfWorkId(*m_vs, m_workId);
    std::shared_ptr<valueObjects::HmheadVO> hmh = m_hmh;
    std::shared_ptr<components::JobListItem> item;
    if (row >= 0) {
        item = m_vs->listData()->getItemAt(row).objectAs<components::JobListItem>();
        if (item && item->workdoc)
            hmh = item->workdoc;
    }
    hmh->setSignature(amf::ByteArray::make(png));
    hmh->setSignatureTime(m_stamp.time);
    hmh->setLat(lat);
    hmh->setLng(lng);
    if (newContact)
        hmh->setNewContactCaptured(true);
    if (item)
        item->workdoc = hmh;
    if (row >= 0)
        m_vs->setSelected(row);
    m_vs->setState(StateName::DOCUMENT_SIGNED);
    navigator()->popView();
}

void SignReturn::showStatus(const QString &text)
{
    if (!m_failureShown)
        m_info->setText(text);
}

void SignReturn::showFailure(const QString &text)
{
    m_failureShown = true;
    m_info->setText(text);
    // As tall as the text needs: the bottom group grows to hold it.
    m_info->setWordWrap(true);
    placeLayers();
}

void SignReturn::driverActed()
{
    if (!m_failureShown)
        return;
    m_failureShown = false;
    m_info->setWordWrap(false);
    placeLayers();
}

void SignReturn::back()
{
    // Backed out of: no signing is stored now (the contact screen's Back
    // took it back), and the customer's strokes go with it, so the job
    // opened again offers an empty pad. Strokes that cannot be dropped stay
    // the job's: the driver hears so once, and the next Back leaves.
    try {
        m_session.localDB()->dropStrokes(m_workId);
    } catch (const std::exception &e) {
        qWarning() << "Strokes of job" << m_workId << "not dropped:" << e.what();
        if (!m_dropFailed) {
            m_dropFailed = true;
            showFailure(DropFailedText.arg(QString::fromUtf8(e.what())));
            return;
        }
    }
    m_vs->forgetKeptSignature();
    navigator()->popView();
}

void SignReturn::resizeEvent(QResizeEvent *event)
{
    platform::View::resizeEvent(event);
    placeLayers();
}

void SignReturn::placeLayers()
{
    const int w = width();
    const int h = height();
    // The summary, the status line and the bar take a fifth of the height,
    // or what their text and a button a finger can hit need when that is
    // more (a screen on its side); the pad and its picture take what is
    // left above them, so none lies over another.
    sizeInfoLine();
    QLayout *bottomLayout = m_bottom->layout();
    bottomLayout->activate();
    const int needed = bottomLayout->hasHeightForWidth() ? bottomLayout->totalHeightForWidth(w)
                                                         : bottomLayout->totalMinimumSize().height();
    const int bottomHeight = std::min(h, std::max(int(h * 0.2), needed));
    const int bottomTop = h - bottomHeight;
    m_bottom->setGeometry(0, bottomTop, w, bottomHeight);
    const int padHeight = std::min(int(h * (m_notHire ? 0.8 : 0.7)), bottomTop);
    m_canvas->setGeometry(0, 0, w, std::min(std::max(h - 200, padHeight), bottomTop));
    m_notes->place(size());
    m_photos->place(size());
    placeButtons();
    for (QObject *child : m_canvas->children()) {
        if (auto *wgt = qobject_cast<QWidget *>(child))
            wgt->setGeometry(child == m_imgBack || child == m_sigcapMask ? m_canvas->rect().adjusted(5, 5, -5, -5)
                                                                          : m_canvas->rect());
    }
    const QSize inner = m_canvas->rect().adjusted(5, 5, -5, -5).size();
    if (inner.isValid()) {
        m_sigcapMask->setPixmap(svgPixmap(images::signatureMask, inner, devicePixelRatioF()));
        placeDocument(inner);
    }
    m_sign->setGeometry(0, 0, w, std::max(0, padHeight));
    m_sign->raise();
    m_photos->raise();
    m_notes->raise();
}

void SignReturn::sizeInfoLine()
{
    // One line of the status at the font the width gives it; a failure is
    // as tall as its wrapped text needs (the bottom group grows to hold it).
    const int line = std::max(InfoHeight, m_info->fontMetrics().height() + 4);
    if (m_failureShown) {
        m_info->setMinimumHeight(line);
        m_info->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_info->setFixedHeight(line);
    }
}

void SignReturn::placeDocument(const QSize &box)
{
    if (!m_hmh || !m_hmh->pdf())
        return;
    QImage doc;
    if (!doc.loadFromData(m_hmh->pdf()->data))
        return;
    // A landscape page is turned to fill the portrait pad; the counter's
    // screen shows it as it is.
    m_docRotation = doc.height() < doc.width() && m_vs->runMode() != RunMode::COUNTER ? 90 : 0;
    if (m_docRotation)
        doc = doc.transformed(QTransform().rotate(m_docRotation));
    m_imgBack->setPixmap(QPixmap::fromImage(doc.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void SignReturn::renderButtons()
{
    const bool counter = m_vs->runMode() == RunMode::COUNTER;
    m_btnMorePics->setVisible(!counter && !m_session.settingIsTrue(u"mobile.buttons.btnMorePics.hide"_s));
    m_btnNote->setVisible(!counter && !m_session.settingIsTrue(u"mobile.buttons.btnNote.hide"_s));
    placeButtons();
}

void SignReturn::placeButtons()
{
    // Each button has its share of the bar: a fifth, or on a counter device
    // (three buttons) 30%; a hidden button leaves its share empty.
    const double share = m_vs->runMode() == RunMode::COUNTER ? 0.3 : 0.2;
    const int barWidth = std::max(0, width() - 10);
    for (QPushButton *b : {m_btnBack, m_btnClear, m_btnMorePics, m_btnNote, m_btnConfirm})
        b->setFixedWidth(int(barWidth * share));
}

platform::ViewFactory signatureScreen(components::Session &session)
{
    return [&session] { return new SignReturn(session); };
}

} // namespace views
