/*
 * Mirrors one view at a time. showView() moves the signal connections from the old view to the new
 * one, and refresh() rereads title, content and visibility whenever the view reports a change. A
 * view's content widget is only borrowed: it sits in the bar's layout while shown and is then
 * handed back. View and content are held by QPointer, so either may be destroyed first.
 */
#include "ActionBar.h"

#include "View.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace platform {

ActionBar::ActionBar(QWidget *parent) : QWidget(parent), m_title(new QLabel(this)), m_layout(new QHBoxLayout(this))
{
    setObjectName(u"actionBar"_s);
    setAttribute(Qt::WA_StyledBackground);
    m_title->setObjectName(u"actionBarTitle"_s);
    m_title->setAlignment(Qt::AlignCenter);
    m_layout->setContentsMargins(8, 4, 8, 4);
    m_layout->addWidget(m_title, 1);
    setMinimumHeight(56);
}

void ActionBar::showView(View *view)
{
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    // Must come before m_view changes, because the content is handed back to whichever view m_view
    // names.
    giveBackContent();
    m_view = view;
    if (view) {
        connect(view, &View::titleChanged, this, &ActionBar::refresh);
        connect(view, &View::titleContentChanged, this, &ActionBar::refresh);
        connect(view, &View::actionBarVisibleChanged, this, &ActionBar::refresh);
    }
    refresh();
}

QString ActionBar::title() const
{
    return m_title->text();
}

// The title content belongs to its view: it goes back before the bar
// shows something else, so it dies with the view.
void ActionBar::giveBackContent()
{
    if (!m_content)
        return;
    m_layout->removeWidget(m_content);
    m_content->hide();
    // Leaving the layout does not change the widget's parent, so it is still the bar's child here;
    // with its view gone, it is deleted.
    if (m_view)
        m_content->setParent(m_view);
    else
        delete m_content.data();
    m_content = nullptr;
}

void ActionBar::refresh()
{
    if (m_content && (!m_view || m_view->titleContent() != m_content))
        giveBackContent();
    m_title->setText(m_view ? m_view->title() : QString());
    QWidget *content = m_view ? m_view->titleContent() : nullptr;
    if (content && content != m_content) {
        m_layout->addWidget(content, 1);
        content->show();
        m_content = content;
    }
    m_title->setVisible(!m_content);
    setVisible(!m_view || m_view->actionBarVisible());
}

} // namespace platform
