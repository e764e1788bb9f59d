#pragma once
// The returns screen: the jobs whose plant goes back to the depot, reported
// to the server in one returns report by "Offload". Offload is usable only
// when the server has greeted within 3 s, rows exist and no report is out.
// The report and its completion run in the session's Offload: only the jobs
// of the report are completed, and only by its own answer.

#include "kit/ListScreen.h"

#include "components/CallSlot.h"
#include "components/Offload.h"

#include <memory>

class QPushButton;

namespace components {
class Session;
class ViewState;
}

namespace views {

class JobListModel;

class ActualReturns : public ListScreen {
    Q_OBJECT
public:
    static inline const QString TitleText = QStringLiteral("Actual Returns");
    static inline const QString HeaderText = QStringLiteral("Offload List");
    static constexpr int PingWaitMs = 3000;
    static constexpr int RowIconSide = 75;
    static constexpr int RowHeight = 150;
    static constexpr double RowFontFraction = 0.0375;

    explicit ActualReturns(components::Session &session, QWidget *parent = nullptr);
    ~ActualReturns() override;

    JobListModel *model() const { return m_model; }
    QPushButton *offloadButton() const { return m_offload; }

    static QString rowLabel(const amf::Value &row);

protected:
    void viewActivated() override;

private:
    bool isActive() const;
    // False (said on the info line) when the jobs cannot be read.
    bool loadFromDatabase();
    void checkPing();
    void offload();
    void offloadFinished(components::Offload::Outcome outcome);
    void updateControls();
    void goBack();

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;
    JobListModel *m_model;
    QPushButton *m_offload;
    std::unique_ptr<components::CallSlot> m_pingSlot;
    bool m_started = false;
    bool m_greeted = false;
    // This screen sent the report that is out.
    bool m_ownReport = false;
    // The driver has been told the office may have the last report.
    bool m_toldInDoubt = false;
};

} // namespace views
