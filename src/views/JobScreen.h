#pragma once
// What the job screens (details, signature, site and contact) share: the
// header with the logo and the screen's title, and the job they work on,
// found by its local work id and read from the job database.

#include "platform/View.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;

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

// Runs one step on the job database: nothing when it went through, the
// database's reason when it refused (LocalDBError).
std::optional<QString> jobDatabaseRefusal(const std::function<void()> &step);

// A blank note (empty, or nothing but space, tab, carriage return, line
// feed and form feed) is no note: storing one
// removes the job's note of that type and adds no row. Any other text
// replaces the stored note in one transaction, exactly as typed. Throws
// LocalDBError when the job database refuses.
bool isBlankNote(const QString &text);
void storeNote(components::Session &session, qint32 workId, qint32 noteType, const QString &text);

// Ends a mobile job's signing road: the job is signed, the to-do list's
// selection points at it wherever it now sits, and the navigator goes back
// to its first screen, which leads on to the list.
void finishSignedJob(platform::View *view, components::ViewState &vs, qint32 workId);

// The height at which a read-only text area shows all its text, wrapped at
// its present width, without scrolling.
int heightToShowAll(const QPlainTextEdit &area);

// Puts the logo and a right-aligned title label (`lblTitle`) into the
// view's action bar; answers the label.
QLabel *addJobHeader(platform::View *view, const QString &title);

} // namespace views
