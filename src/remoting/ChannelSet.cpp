/*
 * Tries the channels in the order they were added and returns the first usable one; failing that,
 * *why joins each channel's reason with semicolons.
 */
#include "ChannelSet.h"

namespace remoting {

std::shared_ptr<AMFChannel> ChannelSet::usableChannel(QString *why) const
{
    QStringList reasons;
    for (const auto &channel : m_channels) {
        QString reason;
        if (channel->isUsable(&reason))
            return channel;
        reasons << reason;
    }
    if (why)
        *why = reasons.isEmpty() ? QStringLiteral("the channel set holds no channel") : reasons.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace remoting
