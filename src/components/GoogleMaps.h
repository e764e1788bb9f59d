#pragma once
#include <QString>

#include <optional>

namespace components {

// Builds the link to a web map service that shows a pin at a job's site.
class GoogleMaps {
public:
    GoogleMaps(double lat, double lng) : _lat(lat), _lng(lng) {}

    // "<base>?q=lat,lng(name)&z=17&iwloc=A&ll=lat,lng". The name comes from the
    // server, so it is percent-encoded: it can never add query keys or break
    // the link.
    QString getSiteLocationString(const QString &name) const;

    // The link to a job's site from its position as downloaded (decimal
    // degrees as text). None when the latitude is 0 or absent, or when either
    // text is not a plain decimal number within range: no link points at a
    // place the job never named. An absent longitude reads as 0.
    static std::optional<QString> siteLink(const QString &lat, const QString &lng, const QString &name);
    // A coordinate text read strictly: an optional sign, digits and a
    // decimal point, within +-limit; an empty or absent text is 0.
    static std::optional<double> parseCoordinate(const QString &text, double limit);

    // The map service host; a setting so a deployment can point elsewhere.
    static QString mapHost();
    static void setMapHost(const QString &host);
    static QString baseUrl();

private:
    QString infoWindow() const;
    QString getBasicString() const;
    QString zoomLevel() const;
    QString centreMap() const;

    double _lat;
    double _lng;
    int _zoom = 17;
};

} // namespace components
