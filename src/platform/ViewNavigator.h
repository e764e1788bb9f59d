#pragma once
// The view navigator: a stack of screens of which only the top one exists.
// A push destroys the covered screen; a pop creates the screen below again
// from its factory, and that new object can read what the popped screen
// returned. Every change is queued and happens after the handler that asked
// for it has returned. The navigator also turns the device's MENU and BACK
// keys into one application-wide keyDown signal.

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace platform {

class ActionBar;
class View;

using ViewFactory = std::function<View *()>;

enum class ViewTransition {
    Default,
    None,
    // A cube flip upwards: the settings shortcuts of the home screen.
    FlipCubeUp,
    // A cube flip downwards: the settings shortcut of the list screens.
    FlipCubeDown,
};

struct ViewReturnObject {
    QVariant object;
    QVariant context;

    template<typename T>
    std::shared_ptr<T> objectAs() const
    {
        return object.value<std::shared_ptr<T>>();
    }
};

// A MENU or BACK key press. A handler calls preventDefault() to stop the
// navigator's own action (BACK pops the active view).
class KeyDownEvent {
public:
    enum Key { Menu, Back };
    explicit KeyDownEvent(Key key) : m_key(key) {}
    Key key() const { return m_key; }
    void preventDefault() { m_prevented = true; }
    bool isDefaultPrevented() const { return m_prevented; }

private:
    Key m_key;
    bool m_prevented = false;
};

class ViewNavigator : public QWidget {
    Q_OBJECT
public:
    explicit ViewNavigator(QWidget *parent = nullptr);
    ~ViewNavigator() override;

    // Replaces the whole stack with one view; queued like every change.
    void setFirstView(ViewFactory factory, QVariant data = {});
    void pushView(ViewFactory factory, QVariant data = {}, QVariant context = {},
                  ViewTransition transition = ViewTransition::Default);
    void popView(ViewTransition transition = ViewTransition::Default);
    void popToFirstView(ViewTransition transition = ViewTransition::Default);

    View *activeView() const;
    // Entries on the stack; queued changes count once they have run.
    int length() const { return int(m_stack.size()); }
    bool hasPendingChanges() const { return !m_pending.empty(); }
    // What the popped screen returned, while the screen it uncovered is
    // active; empty after a push or before any pop.
    const std::optional<ViewReturnObject> &poppedViewReturnedObject() const { return m_returned; }
    // The transition the last change asked for.
    ViewTransition lastTransition() const { return m_lastTransition; }
    ActionBar *actionBar() const { return m_actionBar; }

Q_SIGNALS:
    // After a change, when the new active view has been activated.
    void viewChanged(platform::View *active);
    // The MENU or BACK key was pressed in this navigator's window.
    void keyDown(platform::KeyDownEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        ViewFactory factory;
        QVariant data;
        QVariant context;
    };
    struct Request {
        enum Kind { First, Push, Pop, PopToFirst } kind;
        Entry entry;
        ViewTransition transition;
    };

    void enqueue(Request r);
    Q_INVOKABLE void processPending();
    QVariant returnObjectOfTop(bool topIsActive);

    std::vector<Entry> m_stack;
    std::vector<Request> m_pending;
    bool m_scheduled = false;
    QPointer<View> m_active;
    std::optional<ViewReturnObject> m_returned;
    ViewTransition m_lastTransition = ViewTransition::Default;
    ActionBar *m_actionBar;
    QVBoxLayout *m_layout;
};

} // namespace platform
