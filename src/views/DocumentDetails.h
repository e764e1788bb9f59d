#pragma once
// The first screen of a job: customer, site, contact and plant lines; the
// map of the site and a call to the contact; each serialised line without
// its item leads to item picking, and Process leads on to the signature
// (through the customer notes page when the settings ask for it).
//
// Made anew each time the navigator shows it; what it shows is read from
// the job database by the job's work id, and the workflow state tells it
// how the screen above ended.

#include "platform/View.h"

#include <QString>

#include <memory>

class QGridLayout;
class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QUrl;

namespace components {
class Session;
class ViewState;
}
namespace valueObjects {
class HmheadVO;
}

namespace views {

class DetailLineModel;

class DocumentDetails : public platform::View {
    Q_OBJECT
public:
    // The height the list gives each line.
    static constexpr int LineHeight = 100;

    explicit DocumentDetails(components::Session &session, QWidget *parent = nullptr);

    // The site heading for a document type: 2 collects, every other delivers.
    static QString siteHeading(int docType);
    // Customer name and the four address lines, one per line; a missing
    // part is an empty line.
    static QString nameAndAddress(const valueObjects::HmheadVO &job);
    // Process may be used: no serialised line is waiting for its item.
    bool canWeProceed() const;
    // The map link prepared on creation; empty when there is none.
    QString navString() const { return m_navString; }

protected:
    void viewActivated() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Navigate and Call, sized by the top group's height.
    void placeIconButtons(int topHeight);
    // The top group: 0.6 of the screen's height, or taller when its texts
    // and buttons need it (the content then scrolls).
    void fitTopGroup();
    // What Back from the picking screen leaves to say of the line.
    QString pickingLeftText();
    // Says a line's booking still out or in doubt, as the job opens.
    void sayBookingsOut();
    void showJob();
    void lineTapped(int row);
    void process();
    void navigate();
    void call();
    // Opens the link with the platform's handler; says so on the status
    // line when nothing could open it.
    void openLink(const QUrl &url, const QString &failure);
    void back();

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;
    std::shared_ptr<valueObjects::HmheadVO> m_job;
    qint32 m_workId = 0;
    QString m_navString;

    QLabel *m_title;
    QWidget *m_topGroup;
    QGridLayout *m_grid;
    bool m_fitting = false;
    QLabel *m_lblSite;
    QPlainTextEdit *m_grpNameAndAddress;
    QPlainTextEdit *m_grpSite;
    QPlainTextEdit *m_grpPhoneNumber;
    QPlainTextEdit *m_grpContact;
    QPushButton *m_btnNavigate;
    QPushButton *m_btnCallSite;
    QListView *m_listDetails;
    DetailLineModel *m_plantList;
    QLabel *m_lblInfo;
    QPushButton *m_btnBack;
    QPushButton *m_btnProcess;
};

} // namespace views
