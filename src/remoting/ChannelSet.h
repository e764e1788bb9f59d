#pragma once
// The channels a remote object may use, in order of preference. An empty set
// means "no server": calls fail at once with a clear fault.

#include "AMFChannel.h"

#include <QList>
#include <memory>

namespace remoting {

class ChannelSet {
public:
    ChannelSet() = default;
    static std::shared_ptr<ChannelSet> make() { return std::make_shared<ChannelSet>(); }

    void addChannel(std::shared_ptr<AMFChannel> channel)
    {
        if (channel)
            m_channels.append(std::move(channel));
    }
    const QList<std::shared_ptr<AMFChannel>> &channels() const { return m_channels; }
    bool isEmpty() const { return m_channels.isEmpty(); }

    // The first channel whose endpoint can be used; nullptr with *why set
    // when there is none.
    std::shared_ptr<AMFChannel> usableChannel(QString *why) const;

private:
    QList<std::shared_ptr<AMFChannel>> m_channels;
};

} // namespace remoting
