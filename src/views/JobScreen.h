#pragma once
// What the job screens (details, signature, site and contact) share: the
// header with the logo and the screen's title, and the job they work on,
// found by its local work id and read from the job database.

#include "platform/View.h"

#include <QString>

#include <memory>

class QLabel;

namespace components {
class Session;
class ViewState;
}
namespace valueObjects {
class HmheadVO;
}

namespace views {

// The work id of the to-do item at ViewState.selected; 0 when the selection
// is -1, out of range or not a job list item.
qint32 workIdOfSelection(const components::ViewState &vs);
// The row of listData holding that work id; -1 when none does.
int rowOfWorkId(const components::ViewState &vs, qint32 workId);

// The job as stored, read by its work id. `error` holds the job database's
// message when it could not be read; `job` is null then, and also when no
// live job has that id.
struct StoredJob {
    std::shared_ptr<valueObjects::HmheadVO> job;
    QString error;
};
StoredJob readStoredJob(components::Session &session, qint32 workId);

// Puts the logo and a right-aligned title label (`lblTitle`) into the
// view's action bar; answers the label.
QLabel *addJobHeader(platform::View *view, const QString &title);

} // namespace views
