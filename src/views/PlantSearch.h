#pragma once
// The plant search: finds plant descriptions on the server by a word and
// leads to the availability of the one the user taps. Each search is its own
// call and only the latest one's answer is shown; a tap hands the tapped
// record itself to the availability screen. The word and the rows are kept
// in the view state, so a new search screen made on the way back from the
// availability screen shows them again.

#include "kit/ListScreen.h"

#include "components/CallSlot.h"
#include "components/Session.h"

#include <memory>

class QLineEdit;
class QPushButton;

namespace amf {
class ArrayCollection;
class Value;
}
namespace components {
class ViewState;
}
namespace valueObjects {
class ResultVO;
}

namespace views {

class RowListModel;

class PlantSearch : public ListScreen {
    Q_OBJECT
public:
    static inline const QString SearchFailedText = QStringLiteral("Search failed");
    static inline const QString NoWordText = QStringLiteral("Enter a word to search for");
    static constexpr int RowHeight = 75;
    // Sizes given for a 480-wide screen, as fractions of the width.
    static constexpr double ButtonFont = 16.0 / 480;
    static constexpr double TitleFont = 32.0 / 480;
    static constexpr double RowFont = 18.0 / 480;
    static constexpr double MessageFont = 16.0 / 480;
    // No size is given for the count line: the to-do list's.
    static constexpr double InfoFont = 0.032;

    explicit PlantSearch(components::Session &session, QWidget *parent = nullptr);
    ~PlantSearch() override;

    // The row's second line: desc2, desc3, the code in brackets and the
    // kind of plant ("S" single, "M" multiple).
    static QString rowMessage(const valueObjects::ResultVO &row);

    // Searches for the word in the text input.
    void search();

protected:
    void viewActivated() override;

private:
    void restore();
    void showResults(const amf::Value &answer);
    void showFailure(const QString &text);
    void openRow(int row);

    components::Session &m_session;
    std::shared_ptr<components::ViewState> m_vs;
    QLineEdit *m_word;
    QPushButton *m_btnSearch;
    RowListModel *m_rows;
    // One slot per search: replacing it drops the answer of the one before.
    std::unique_ptr<components::CallSlot> m_search;
};

} // namespace views
