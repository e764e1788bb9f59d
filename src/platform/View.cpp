/*
 * Holds a screen's title, title widget, action bar flag and return data; the setters signal only
 * real changes.
 */
#include "View.h"

namespace platform {

View::View(QWidget *parent) : QWidget(parent)
{
    // Without this attribute a QWidget subclass does not paint its style sheet background.
    setAttribute(Qt::WA_StyledBackground);
}

View::~View()
{
    // It may sit in the action bar rather than among our children.
    delete m_titleContent.data();
}

void View::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    Q_EMIT titleChanged();
}

void View::setActionBarVisible(bool visible)
{
    if (visible == m_actionBarVisible)
        return;
    m_actionBarVisible = visible;
    Q_EMIT actionBarVisibleChanged();
}

void View::setTitleContent(QWidget *content)
{
    if (content == m_titleContent)
        return;
    if (content)
        content->setParent(this);
    // The widget held before is let go, not deleted; the destructor deletes only the current one.
    m_titleContent = content;
    Q_EMIT titleContentChanged();
}

QVariant View::createReturnObject()
{
    return m_data;
}

} // namespace platform
