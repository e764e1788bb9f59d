#pragma once
// The frame every list screen is built on: in the action bar a header with
// the logo and the screen's title (a double tap on it is the settings
// shortcut of some screens); in the body the information line, the list on
// its gradient panel, the button bar with Back at the left, and the busy
// indicator, hidden at first. Fonts follow the screen's width.
//
// Each screen gives its own Look: the font fractions of its buttons, its
// information line and its title, where its busy indicator sits and which
// background the list lies on.
//
// The screen decides what Back and a row tap do; the frame only reports them.

#include "platform/View.h"

class QLabel;
class QListView;
class QHBoxLayout;
class QPushButton;

namespace views {

class BusyIndicator;
class IconRowDelegate;

class ListScreen : public platform::View {
    Q_OBJECT
public:
    static constexpr double ButtonFontFraction = 0.04;
    static constexpr double InfoFontFraction = 0.036;
    static constexpr double TitleFontFraction = 0.05;
    static constexpr int LogoWidth = 137;
    static constexpr int LogoHeight = 72;

    // What the list lies on: the gradient rectangle of the job lists, or the
    // rounded panel of the search and schedule screens.
    enum class Panel { Gradient, Rounded };
    struct Look {
        double buttonFont = ButtonFontFraction;
        double infoFont = InfoFontFraction;
        double titleFont = TitleFontFraction;
        // How far the busy indicator's centre sits above the screen's middle.
        int busyAboveCentre = 50;
        Panel panel = Panel::Gradient;
        // The list's distance from each edge of its panel.
        int listInset = 10;
    };

    explicit ListScreen(QWidget *parent = nullptr);
    ListScreen(QWidget *parent, const Look &look);

    const Look &look() const { return m_look; }

    void setHeaderTitle(const QString &title);
    QString headerTitle() const;
    QWidget *header() const { return m_header; }
    QLabel *info() const { return m_info; }
    QListView *list() const { return m_list; }
    // The painter of the list's rows, to be set up by the screen.
    IconRowDelegate *rowDelegate() const { return m_delegate; }
    QPushButton *backButton() const { return m_back; }
    // A button at the right of the bar, after those added before; its icon
    // (a resource path) sits right of its text.
    QPushButton *addButton(const QString &objectName, const QString &text, const QString &iconResource = {});

    void setBusy(bool busy);
    bool busy() const;
    QWidget *busyIndicator() const;

Q_SIGNALS:
    void headerDoubleClicked();
    void backClicked();
    void rowClicked(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBusyIndicator();

    Look m_look;
    QWidget *m_header;
    QLabel *m_title;
    QLabel *m_info;
    QListView *m_list;
    IconRowDelegate *m_delegate;
    QHBoxLayout *m_buttons;
    QPushButton *m_back;
    BusyIndicator *m_busy;
};

} // namespace views
