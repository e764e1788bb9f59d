/*
 * Keeps listeners in one list sorted by falling priority and calls those whose type matches an
 * event, synchronously and in that order. Ids come from a rising counter.
 */
#include "EventDispatcher.h"

#include <algorithm>

namespace valueObjects {

EventDispatcher::ListenerId EventDispatcher::addEventListener(const QString &type, Listener listener, int priority)
{
    const ListenerId id = m_nextId++;
    Entry e{type, id, priority, std::make_shared<Listener>(std::move(listener))};
    // Stable: equal priorities keep the order they were added in.
    auto pos = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &x) { return x.priority < priority; });
    m_entries.insert(pos, std::move(e));
    return id;
}

// Both type and id must match; otherwise nothing is removed.
void EventDispatcher::removeEventListener(const QString &type, ListenerId id)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry &e) { return e.id == id && e.type == type; }),
                    m_entries.end());
}

bool EventDispatcher::hasEventListener(const QString &type) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.type == type; });
}

bool EventDispatcher::dispatchEvent(Event &event) const
{
    event.target = m_target;
    // Collected before any call, so listeners may add or remove entries meanwhile. One removed
    // during the round is still called; one added waits for the next event.
    std::vector<std::shared_ptr<Listener>> toCall;
    for (const Entry &e : m_entries) {
        if (e.type == event.type)
            toCall.push_back(e.fn);
    }
    for (const auto &fn : toCall)
        (*fn)(event);
    return true;
}

} // namespace valueObjects
