#pragma once
// A clock that stands still until a test moves it.

#include "platform/Clock.h"

namespace platform {

class FakeClock : public Clock {
public:
    explicit FakeClock(qint64 msSinceEpoch = 1700000000000) : m_now(msSinceEpoch) {}
    qint64 currentMSecsSinceEpoch() const override { return m_now; }
    void set(qint64 msSinceEpoch) { m_now = msSinceEpoch; }
    void advance(qint64 ms) { m_now += ms; }

private:
    qint64 m_now;
};

} // namespace platform
