/*
 * Works out how a job's plant lines look in the details list. One function derives both texts,
 * icon, colour and decorator from a line, so they cannot disagree; the model passes the texts and
 * icon to its base as functions and answers for colour and decorator itself.
 */
#include "DetailsListItemRenderer.h"

#include "kit/KitImages.h"

#include "valueObjects/HmdetailVO.h"

#include <QIcon>

using namespace Qt::StringLiterals;
using valueObjects::HmdetailVO;

namespace views {

namespace {

std::shared_ptr<HmdetailVO> lineOf(const amf::Value &v)
{
    return v.isObject() ? v.objectAs<HmdetailVO>() : nullptr;
}

} // namespace

bool isSerialisedLine(const HmdetailVO &line)
{
    return line.plantType() == u"S"_s;
}

bool waitsForItem(const HmdetailVO &line)
{
    return isSerialisedLine(line) && line.reg().isNull();
}

DetailLinePresentation presentDetailLine(const HmdetailVO &line)
{
    // A null text shows as nothing, never as "null".
    DetailLinePresentation p;
    p.headline = line.qty() + u" x "_s + line.pdesc();
    // Any type but exactly "C", a null one included, gets the delivery icon.
    p.icon = line.plantType() == u"C"_s ? images::consumable : images::delivery;
    p.colour = QColor(Qt::black);
    // Code "EX1", number "104" and serial "S9" give "EX1/104 - Plant Number: 104 Serial No: S9".
    if (isSerialisedLine(line) && !line.reg().isNull()) {
        p.message = line.plantCode() + u"/"_s + line.reg() + u" - Plant Number: "_s + line.reg() + u" Serial No: "_s
                    + line.serialNo() + u"\n"_s;
    } else if (isSerialisedLine(line)) {
        // Same condition as waitsForItem(), so the red rows are those that open picking when
        // tapped and hold back Process.
        p.colour = QColor(Qt::red);
        p.decorator = images::decorator;
        p.message = line.plantCode() + u"\n"_s;
    } else {
        p.message = line.plantCode() + u"\n"_s;
    }
    return p;
}

DetailLineModel::DetailLineModel(QObject *parent) : RowListModel(parent)
{
    // A value that is no line gives empty texts and an empty icon path.
    const auto present = [](const amf::Value &v) {
        const auto line = lineOf(v);
        return line ? presentDetailLine(*line) : DetailLinePresentation{};
    };
    setLabelFunction([present](const amf::Value &v) { return present(v).headline; });
    setMessageFunction([present](const amf::Value &v) { return present(v).message; });
    setIconFunction([present](const amf::Value &v) { return present(v).icon; });
}

QVariant DetailLineModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::ForegroundRole && role != DecoratorRole)
        return RowListModel::data(index, role);
    const auto line = lineAt(index.row());
    if (!line)
        return {};
    const DetailLinePresentation p = presentDetailLine(*line);
    if (role == Qt::ForegroundRole)
        return p.colour;
    // Without a decorator the role still holds a QIcon, a null one, and no empty path reaches
    // svgIcon().
    return p.decorator.isEmpty() ? QIcon() : svgIcon(p.decorator);
}

std::shared_ptr<HmdetailVO> DetailLineModel::lineAt(int row) const
{
    return lineOf(rowValue(row));
}

} // namespace views
