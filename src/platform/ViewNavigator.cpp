/*
 * Keeps a stack of recipes for screens (factory, data, context) and at most one live view, built
 * from the top entry. The public calls only append requests; enqueue() posts a single
 * processPending() to the event loop, which replays the whole batch on m_stack, then deletes the
 * old view and builds one for the entry left on top. An event filter on the application feeds BACK
 * into the same queue through popView().
 */
#include "ViewNavigator.h"

#include "ActionBar.h"
#include "Logging.h"
#include "View.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace platform {

ViewNavigator::ViewNavigator(QWidget *parent)
    : QWidget(parent), m_actionBar(new ActionBar(this)), m_layout(new QVBoxLayout(this))
{
    setObjectName(u"navigator"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_actionBar);
    qApp->installEventFilter(this);
}

ViewNavigator::~ViewNavigator()
{
    qApp->removeEventFilter(this);
    m_actionBar->showView(nullptr);
    // Deleted here, while this object's members still exist; as a child widget it would otherwise
    // go only in the QWidget base destructor.
    delete m_active.data();
}

void ViewNavigator::setFirstView(ViewFactory factory, QVariant data)
{
    enqueue({Request::First, {std::move(factory), std::move(data), {}}, ViewTransition::None});
}

void ViewNavigator::pushView(ViewFactory factory, QVariant data, QVariant context, ViewTransition transition)
{
    Q_ASSERT(factory);
    enqueue({Request::Push, {std::move(factory), std::move(data), std::move(context)}, transition});
}

void ViewNavigator::popView(ViewTransition transition)
{
    enqueue({Request::Pop, {}, transition});
}

void ViewNavigator::popToFirstView(ViewTransition transition)
{
    enqueue({Request::PopToFirst, {}, transition});
}

void ViewNavigator::enqueue(Request r)
{
    m_pending.push_back(std::move(r));
    if (!m_scheduled) {
        m_scheduled = true;
        QMetaObject::invokeMethod(this, "processPending", Qt::QueuedConnection);
    }
}

// The active view answers for itself; an entry pushed and popped within one
// batch never existed, so it hands back the data it was pushed with.
QVariant ViewNavigator::returnObjectOfTop(bool topIsActive)
{
    if (topIsActive && m_active)
        return m_active->createReturnObject();
    return m_stack.back().data;
}

void ViewNavigator::processPending()
{
    // Flag and queue are reset before any view code runs, so a request made by a view's destructor
    // or viewActivated() lands in a fresh batch and schedules another run.
    m_scheduled = false;
    std::vector<Request> batch;
    batch.swap(m_pending);
    if (batch.empty())
        return;

    bool topIsActive = m_active != nullptr;
    bool changed = false;
    std::optional<ViewReturnObject> returned;
    for (Request &r : batch) {
        switch (r.kind) {
        case Request::First:
            m_stack.clear();
            m_stack.push_back(std::move(r.entry));
            returned.reset();
            topIsActive = false;
            changed = true;
            break;
        case Request::Push:
            m_stack.push_back(std::move(r.entry));
            // Drops what a pop earlier in the batch returned: with A, B on the stack, a pop
            // followed by a push of C starts C with no returned object.
            returned.reset();
            topIsActive = false;
            changed = true;
            break;
        case Request::Pop:
        case Request::PopToFirst:
            // The bottom entry cannot be popped; such a request leaves m_lastTransition alone too.
            if (m_stack.size() < 2) {
                qCInfo(lcNavigator) << "nothing to pop";
                continue;
            }
            // Read before the resize drops the entry. Popping to the first of A, B, C hands A what
            // C returned, with C's context; B's are discarded.
            returned = ViewReturnObject{returnObjectOfTop(topIsActive), m_stack.back().context};
            m_stack.resize(r.kind == Request::Pop ? m_stack.size() - 1 : 1);
            topIsActive = false;
            changed = true;
            break;
        }
        m_lastTransition = r.transition;
    }
    if (!changed)
        return;

    // The covered screen goes first, so whatever it owned is released
    // before its successor opens the same things again.
    m_actionBar->showView(nullptr);
    delete m_active.data();
    m_returned = std::move(returned);

    const Entry &top = m_stack.back();
    View *view = top.factory();
    Q_ASSERT(view);
    // Still unset while the view's constructor ran; viewActivated() is the first hook that can
    // rely on navigator() and data().
    view->m_navigator = this;
    view->m_data = top.data;
    m_layout->addWidget(view, 1);
    m_active = view;
    m_actionBar->showView(view);
    view->show();
    qCDebug(lcNavigator) << "active view" << view->metaObject()->className() << "stack" << m_stack.size();
    view->viewActivated();
    Q_EMIT viewChanged(view);
}

bool ViewNavigator::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *ke = static_cast<QKeyEvent *>(event);
    if (ke->key() != Qt::Key_Menu && ke->key() != Qt::Key_Back)
        return false;
    if (static_cast<QWidget *>(watched)->window() != window())
        return false;
    KeyDownEvent down(ke->key() == Qt::Key_Menu ? KeyDownEvent::Menu : KeyDownEvent::Back);
    // The event is a local passed by reference, so a handler has to call preventDefault() before
    // the emit returns.
    Q_EMIT keyDown(down);
    if (down.key() == KeyDownEvent::Back && !down.isDefaultPrevented() && length() > 1)
        popView();
    // Both keys are swallowed even when nothing was popped, so the focused widget does not receive
    // them.
    return true;
}

} // namespace platform

namespace platform {

View *ViewNavigator::activeView() const
{
    return m_active;
}

} // namespace platform
