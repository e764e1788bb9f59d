#pragma once
#include <QString>

namespace components {

// Builds the link to a web map service that shows a pin at a job's site.
class GoogleMaps {
public:
    GoogleMaps(double lat, double lng) : _lat(lat), _lng(lng) {}

    // "<base>?q=lat,lng(name)&z=17&iwloc=A&ll=lat,lng". The name comes from the
    // server, so it is percent-encoded: it can never add query keys or break
    // the link.
    QString getSiteLocationString(const QString &name) const;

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
