#pragma once
// A screen shown by the ViewNavigator. The navigator creates it from a
// factory, gives it the data it was pushed with, and destroys it when another
// screen covers it; when the navigator comes back, a new object is made from
// the same factory and can read what the screen above returned.

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace platform {

class ViewNavigator;

class View : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(bool actionBarVisible READ actionBarVisible WRITE setActionBarVisible NOTIFY actionBarVisibleChanged)
public:
    explicit View(QWidget *parent = nullptr);
    ~View() override;

    // Null until the navigator has made this the active view.
    ViewNavigator *navigator() const { return m_navigator; }
    // What this screen was pushed with.
    const QVariant &data() const { return m_data; }
    // The pushed data as the shared object it holds (the shared view state
    // travels as std::shared_ptr<components::ViewState>); null otherwise.
    template<typename T>
    std::shared_ptr<T> dataAs() const
    {
        return m_data.value<std::shared_ptr<T>>();
    }

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    // Whether the navigator shows its action bar over this screen (it does
    // unless told otherwise); without it the screen has the whole window.
    bool actionBarVisible() const { return m_actionBarVisible; }
    void setActionBarVisible(bool visible);

    // Shown in the action bar instead of the title; owned by the view.
    QWidget *titleContent() const { return m_titleContent; }
    void setTitleContent(QWidget *content);

    // What the screen below receives when this one is popped. By default the
    // data this screen was pushed with: the shared state goes back down.
    virtual QVariant createReturnObject();

Q_SIGNALS:
    void titleChanged();
    void actionBarVisibleChanged();
    void titleContentChanged();

protected:
    friend class ViewNavigator;
    // Runs once, after the navigator has made this the active view, with
    // navigator() and data() set; navigator()->poppedViewReturnedObject()
    // tells a screen that is being come back to what the popped one returned.
    virtual void viewActivated() {}

private:
    ViewNavigator *m_navigator = nullptr;
    QVariant m_data;
    QString m_title;
    bool m_actionBarVisible = true;
    QPointer<QWidget> m_titleContent;
};

} // namespace platform
