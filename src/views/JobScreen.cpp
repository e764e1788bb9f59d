/*
 * Helpers shared by the job screens: they tie a row of the to-do list to a work id, read the job
 * and store its note under that id, and build the common header. Rows can move while a work id
 * stays with its job, so screens keep the id and look the row up again when signing ends. Database
 * refusals arrive as LocalDBError; some helpers turn them into text, while storing a note lets
 * them through to its caller.
 */
#include "JobScreen.h"

#include "kit/FontBinding.h"
#include "kit/KitImages.h"

#include "components/LocalDB.h"
#include "components/Session.h"
#include "components/StateName.h"
#include "components/ViewState.h"
#include "platform/ViewNavigator.h"
#include "valueObjects/HmheadVO.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QtDebug>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace views {

namespace {

// A missing list, a row out of range and an entry of another type all give null, so callers need
// one check.
std::shared_ptr<components::JobListItem> itemAt(const components::ViewState &vs, int row)
{
    const auto &list = vs.listData();
    if (!list || row < 0 || row >= list->length())
        return nullptr;
    const amf::Value v = list->getItemAt(row);
    return v.isObject() ? v.objectAs<components::JobListItem>() : nullptr;
}

} // namespace

// Zero stands for no job, and reading a stored job with it gives an empty result without touching
// the database.
qint32 workIdOfSelection(const components::ViewState &vs)
{
    const auto item = itemAt(vs, vs.selected());
    return item && item->workid > 0 ? item->workid : 0;
}

// The first match wins if an id occurs twice; a missing list skips the loop and gives -1.
int rowOfWorkId(const components::ViewState &vs, qint32 workId)
{
    const auto &list = vs.listData();
    for (int row = 0; list && row < list->length(); ++row) {
        if (const auto item = itemAt(vs, row); item && item->workid == workId)
            return row;
    }
    return -1;
}

std::optional<QString> jobDatabaseRefusal(const std::function<void()> &step)
{
    // Other exception types pass through. The message is copied into a QString before the
    // exception object goes away.
    try {
        step();
        return std::nullopt;
    } catch (const components::LocalDBError &e) {
        return QString::fromUtf8(e.what());
    }
}

// Empty text counts as blank too, since a test over no characters holds.
bool isBlankNote(const QString &text)
{
    // Only these five count as space: a note of a vertical tab or of
    // Unicode spaces is a note.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
    });
}

void storeNote(components::Session &session, qint32 workId, qint32 noteType, const QString &text)
{
    const auto db = session.localDB();
    if (isBlankNote(text))
        db->deletePreviousNote(workId, noteType);
    else
        db->replaceNote(workId, noteType, text);
}

// Selection and state are set before the pop, so the screen that comes up finds them in place. If
// the job has left the list, the selection stays as it was. The view must still be in a navigator.
void finishSignedJob(platform::View *view, components::ViewState &vs, qint32 workId)
{
    if (const int row = rowOfWorkId(vs, workId); row >= 0)
        vs.setSelected(row);
    vs.setState(components::StateName::DOCUMENT_SIGNED);
    vs.setFirstTime(true);
    view->navigator()->popToFirstView();
}

StoredJob readStoredJob(components::Session &session, qint32 workId)
{
    // An id of zero or less is no failure: both the job and the error stay empty.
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

int heightToShowAll(const QPlainTextEdit &area)
{
    // From the area's own size, which is set before its viewport follows;
    // its contents margins hold its frame.
    const QMargins around = area.contentsMargins();
    const QScrollBar *bar = area.verticalScrollBar();
    const int barWidth = bar && bar->isVisible() ? bar->width() : 0;
    const int margin = int(std::ceil(area.document()->documentMargin()));
    // The text's room: less the document's margins and the cursor's width
    // at the end of a line.
    const int width = std::max(1, area.width() - around.left() - around.right() - barWidth - 2 * margin - area.cursorWidth());
    const QFontMetrics fm(area.font());
    QString text = area.toPlainText();
    text.replace(u'\r', u'\n');
    // This is a height in pixels, not a count of lines. Empty text is measured as one space, so
    // the area keeps the height of a line.
    const int lines = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text.isEmpty() ? u" "_s : text).height();
    // With 60 pixels of text, a margin of 4 and a frame of 1, the result is 60 + 8 + 2 + 2 = 72;
    // the last 2 are slack.
    return lines + 2 * margin + around.top() + around.bottom() + 2;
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
    // The stretch gives the label all the width beside the logo, which is what lets its right
    // alignment reach the edge.
    layout->addWidget(label, 1, Qt::AlignVCenter);
    bindFontToWidth(label, view, 0.05);
    view->setTitleContent(header);
    view->setTitle(title);
    return label;
}

} // namespace views
