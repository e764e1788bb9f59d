/*
 * Turns a position held as text into a map link: siteLink parses both coordinates, gives up if
 * either is unusable, and has a GoogleMaps object join the query parts. The host is one
 * process-wide setting, read each time a link is built.
 */
#include "GoogleMaps.h"

#include "amf/NumberText.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace components {

namespace {
QString &hostSetting()
{
    // Initialised on first use, so a later change of the environment variable has no effect;
    // setMapHost overwrites this same string.
    static QString host = [] {
        const QByteArray env = qgetenv("WRENFOLD_MAP_HOST");
        return env.isEmpty() ? QStringLiteral("maps.google.com") : QString::fromUtf8(env);
    }();
    return host;
}
} // namespace

QString GoogleMaps::mapHost() { return hostSetting(); }

void GoogleMaps::setMapHost(const QString &host)
{
    // Only a bare host name is accepted: anything else would change what the link points at.
    QUrl probe;
    probe.setScheme(QStringLiteral("http"));
    probe.setHost(host, QUrl::StrictMode);
    // A refused host, such as "a/b", leaves the earlier one in force without any report.
    if (probe.isValid() && !probe.host().isEmpty())
        hostSetting() = probe.host();
}

QString GoogleMaps::baseUrl() { return QStringLiteral("http://") + mapHost() + QStringLiteral("/maps"); }

QString GoogleMaps::getSiteLocationString(const QString &name) const
{
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(name));
    return getBasicString() + u'(' + encoded + u')' + zoomLevel() + infoWindow() + centreMap();
}

std::optional<double> GoogleMaps::parseCoordinate(const QString &text, double limit)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0.0;
    static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!plain.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > limit)
        return std::nullopt;
    return d;
}

std::optional<QString> GoogleMaps::siteLink(const QString &lat, const QString &lng, const QString &name)
{
    const auto la = parseCoordinate(lat, 90);
    const auto ln = parseCoordinate(lng, 180);
    // An empty latitude parses as 0 and so gives no link, while latitude "51.5" with an empty
    // longitude gives one at longitude 0.
    if (!la || !ln || *la == 0)
        return std::nullopt;
    return GoogleMaps(*la, *ln).getSiteLocationString(name);
}

QString GoogleMaps::infoWindow() const { return QStringLiteral("&iwloc=A"); }

QString GoogleMaps::getBasicString() const
{
    return baseUrl() + QStringLiteral("?q=") + amf::numberToText(_lat) + u',' + amf::numberToText(_lng);
}

QString GoogleMaps::zoomLevel() const { return QStringLiteral("&z=") + QString::number(_zoom); }

QString GoogleMaps::centreMap() const
{
    return QStringLiteral("&ll=") + amf::numberToText(_lat) + u',' + amf::numberToText(_lng);
}

} // namespace components
