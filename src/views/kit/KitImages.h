#pragma once
// The kit's images: vector art in the resource file images.qrc, under
// :/icons/<name>.svg. The views library is static, so its resources are
// registered by initKitResources() before the first use (ListScreen does it;
// anything else that shows these images before a list screen exists calls it
// too).

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace views {

void initKitResources();

namespace images {
inline const QString logo = QStringLiteral(":/icons/logo.svg");
inline const QString delivery = QStringLiteral(":/icons/delivery.svg");
inline const QString collection = QStringLiteral(":/icons/collection.svg");
inline const QString consumable = QStringLiteral(":/icons/consumable.svg");
inline const QString decorator = QStringLiteral(":/icons/decorator.svg");
inline const QString proceed = QStringLiteral(":/icons/proceed.svg");
inline const QString phone = QStringLiteral(":/icons/phone.svg");
inline const QString navigate = QStringLiteral(":/icons/navigate.svg");
inline const QString back = QStringLiteral(":/icons/back.svg");
inline const QString signatureMask = QStringLiteral(":/icons/signature_mask.svg");
inline const QString sync = QStringLiteral(":/icons/sync.svg");
inline const QString find = QStringLiteral(":/icons/find.svg");
inline const QString offload = QStringLiteral(":/icons/offload.svg");
inline const QString splash = QStringLiteral(":/icons/splash.svg");

// Every image above, for checks that walk them all.
QStringList all();
} // namespace images

// The SVG at `resource` drawn into `size` (device pixels of `dpr`); a null
// pixmap when it cannot be read.
QPixmap svgPixmap(const QString &resource, const QSize &size, qreal dpr = 1.0);
// An icon of that SVG, drawn afresh at every size asked of it and kept per
// resource; a null icon when the resource cannot be read.
QIcon svgIcon(const QString &resource);

} // namespace views
