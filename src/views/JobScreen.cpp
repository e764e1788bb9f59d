#include "JobScreen.h"

#include "kit/FontBinding.h"
#include "kit/KitImages.h"

#include "components/LocalDB.h"
#include "components/Session.h"
#include "components/ViewState.h"
#include "valueObjects/HmheadVO.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace views {

namespace {

std::shared_ptr<components::JobListItem> itemAt(const components::ViewState &vs, int row)
{
    const auto &list = vs.listData();
    if (!list || row < 0 || row >= list->length())
        return nullptr;
    const amf::Value v = list->getItemAt(row);
    return v.isObject() ? v.objectAs<components::JobListItem>() : nullptr;
}

} // namespace

qint32 workIdOfSelection(const components::ViewState &vs)
{
    const auto item = itemAt(vs, vs.selected());
    return item && item->workid > 0 ? item->workid : 0;
}

int rowOfWorkId(const components::ViewState &vs, qint32 workId)
{
    const auto &list = vs.listData();
    for (int row = 0; list && row < list->length(); ++row) {
        if (const auto item = itemAt(vs, row); item && item->workid == workId)
            return row;
    }
    return -1;
}

StoredJob readStoredJob(components::Session &session, qint32 workId)
{
    StoredJob out;
    if (workId <= 0)
        return out;
    try {
        out.job = session.localDB()->retrieveDocument(workId);
    } catch (const components::LocalDBError &e) {
        out.error = QString::fromUtf8(e.what());
        qWarning() << "Job" << workId << "cannot be read:" << out.error;
    }
    return out;
}

QLabel *addJobHeader(platform::View *view, const QString &title)
{
    initKitResources();
    auto *header = new QWidget;
    header->setObjectName(u"header"_s);
    header->setFixedHeight(72);
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 22, 0);
    auto *logo = new QLabel(header);
    logo->setObjectName(u"headerImage"_s);
    logo->setFixedSize(137, 72);
    logo->setPixmap(svgPixmap(images::logo, QSize(137, 72), view->devicePixelRatioF()));
    layout->addWidget(logo, 0, Qt::AlignTop);
    auto *label = new QLabel(title, header);
    label->setObjectName(u"lblTitle"_s);
    label->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    layout->addWidget(label, 1, Qt::AlignVCenter);
    bindFontToWidth(label, view, 0.05);
    view->setTitleContent(header);
    view->setTitle(title);
    return label;
}

} // namespace views
