#pragma once
// The availability of one plant description: its code and description lines
// and a grid with one row per depot (available, on hire, awaiting
// collection, in repair, other), in the order the server sends them. The
// search screen hands it the record the user tapped. It sets the workflow
// state that makes the search screen show its word and rows again on the
// way back; leaving drops the call, so a late answer reaches nobody.

#include "kit/ListScreen.h"

#include "components/CallSlot.h"
#include "components/Session.h"

#include <memory>

class QLabel;
class QTableWidget;

namespace amf {
class Value;
}
namespace components {
class ViewState;
}
namespace valueObjects {
class ResultVO;
}

namespace views {

class Availability : public ListScreen {
    Q_OBJECT
public:
    static inline const QString FailedText = QStringLiteral("Availability failed");
    static inline const QString Placeholder = QStringLiteral("xxxxxxxxxx");
    // Sizes on a 480-wide screen; like the screen's fonts they grow with the
    // width.
    static constexpr int RowHeight = 70;
    static constexpr int DepotColumnWidth = 150;
    static constexpr int RequestedRowCount = 4;

    Availability(components::Session &session, std::shared_ptr<valueObjects::ResultVO> chosen,
                 QWidget *parent = nullptr);
    ~Availability() override;

    // The grid's column headers, left to right.
    static QStringList columnHeaders();

protected:
    void viewActivated() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void request();
    void showAvailability(const amf::Value &answer);
    void showFailure(const QString &text);
    void sizeToWidth();

    components::Session &m_session;
    std::shared_ptr<valueObjects::ResultVO> m_chosen;
    std::shared_ptr<components::ViewState> m_vs;
    QLabel *m_lblPdesc;
    QLabel *m_lblDesc1;
    QLabel *m_lblDesc2;
    QLabel *m_lblDesc3;
    QWidget *m_typeBox;
    QWidget *m_descPanel;
    QTableWidget *m_grid;
    std::unique_ptr<components::CallSlot> m_call;
};

} // namespace views
