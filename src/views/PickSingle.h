#pragma once
// The item picking screen: lists the free items of a plant line's plant
// description at the device's depot and books the tapped one on the line.
// One booking at a time: the list takes no taps while one is out, and the
// answer is tied to the row it was asked for (the booking itself lives in
// the session, so an answer after Back still reaches the job database).

#include "kit/ListScreen.h"

#include "components/CallSlot.h"

#include <memory>
#include <optional>

class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QScrollArea;

namespace components {
class Session;
class ViewState;
}
namespace valueObjects {
class HmdetailVO;
class HmheadVO;
}

namespace views {

class RowListModel;

class PickSingle : public ListScreen {
    Q_OBJECT
public:
    // The rows' label and message sizes, of the screen's width.
    static constexpr double RowLabelFontFraction = 24.0 / 480;
    static constexpr double RowMessageFontFraction = 20.0 / 480;

    explicit PickSingle(components::Session &session, QWidget *parent = nullptr);

    // The customer's name and address lines joined by carriage returns, as
    // they stand.
    static QString nameAndAddress(const valueObjects::HmheadVO &job);

    RowListModel *singles() const { return m_singles; }

protected:
    void viewActivated() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Upright, the customer and the plant stand above the list and the hint
    // under it; on its side the plant goes across the top, the customer in a
    // column beside the list that scrolls when it is too long, and the hint
    // into the button bar beside Back.
    void arrange();
    // The customer panel as high as its name and address lines need.
    void fitCustomer();
    void askForSingles();
    void rowTapped(int row);
    // Why the line must not be booked now: it has its item, or a booking
    // of it still waits for its answer.
    std::optional<QString> whyNotBook();
    // The line as the job database holds it now.
    std::shared_ptr<valueObjects::HmdetailVO> storedLine();
    void back();

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;
    qint32 m_workId = 0;
    int m_detailIndex = -1;
    std::shared_ptr<valueObjects::HmheadVO> m_hmhead;
    std::shared_ptr<valueObjects::HmdetailVO> m_hmdetail;
    std::unique_ptr<components::CallSlot> m_listSlot;
    bool m_booking = false;
    // The item the driver was told about while the line's booking is in doubt.
    std::optional<qint32> m_confirmedItem;
    // Back was tapped: a booking answer no longer moves the navigator.
    bool m_leaving = false;

    QWidget *m_customer;
    QPlainTextEdit *m_grpNameAndAddress;
    QLabel *m_lblPlantDescription;
    QLabel *m_hint;
    QGridLayout *m_arrangement;
    // The column beside the list on a screen on its side.
    QScrollArea *m_side;
    // Arranged on its side; unset until first arranged.
    std::optional<bool> m_sideways;
    RowListModel *m_singles;
};

} // namespace views
