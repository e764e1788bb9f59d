#pragma once
// How one plant line of a job is shown in the job details list: an icon by
// the line's type, "qty x description" in bold, the plant code (and, once
// picked, the plant and serial numbers) under it; a serialised line still
// waiting for its item is red with the decorator at the right.

#include "kit/RowListModel.h"

#include <QColor>
#include <QString>

#include <memory>

namespace valueObjects {
class HmdetailVO;
}

namespace views {

struct DetailLinePresentation {
    QString headline;
    QString message;
    QString icon;       // resource path
    QColor colour;      // of the headline and the message
    QString decorator;  // resource path; empty for none
};

// A line of plant type exactly "S".
bool isSerialisedLine(const valueObjects::HmdetailVO &line);
// A serialised line without its item: only a null plant number counts as
// none; an empty one is an item.
bool waitsForItem(const valueObjects::HmdetailVO &line);
DetailLinePresentation presentDetailLine(const valueObjects::HmdetailVO &line);

// The job's lines as the details list shows them; each row's colour and
// decorator are its own.
class DetailLineModel : public RowListModel {
    Q_OBJECT
public:
    explicit DetailLineModel(QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The line of a row; null for a row out of range or not a line.
    std::shared_ptr<valueObjects::HmdetailVO> lineAt(int row) const;
};

} // namespace views
