#pragma once
// The bar above the active view: the view's title, or the view's own title
// content in its place; hidden while the view asks for no action bar.

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace platform {

class View;

class ActionBar : public QWidget {
    Q_OBJECT
public:
    explicit ActionBar(QWidget *parent = nullptr);
    void showView(View *view);
    QString title() const;

private:
    void refresh();
    void giveBackContent();

    QPointer<View> m_view;
    QLabel *m_title;
    QHBoxLayout *m_layout;
    QPointer<QWidget> m_content;
};

} // namespace platform
