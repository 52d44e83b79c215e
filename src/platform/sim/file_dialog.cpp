/*
 * Plays scripted answers to file dialogs: tests queue answers or failures and read back requests,
 * and show_file_dialog consumes them in order. One mutex-guarded Dialogs object holds the answer
 * queue and the log of every request. A dialog records its request, takes the front answer, and
 * counts as cancelled when none is queued; a failure returns at once, a normal answer first waits
 * its delay.
 */
#include "platform/file_dialog.h"

#include <deque>
#include <mutex>

#include "platform/clock.h"
#include "platform/sim/file_dialog_script.h"

namespace corvane::platform {
namespace sim {
namespace {

struct QueuedAnswer {
    std::optional<std::string> path;
    std::chrono::milliseconds after{};
    std::int32_t failure = 0;  // an HRESULT: the dialog is not shown
};

struct Dialogs {
    std::mutex mutex;
    std::deque<QueuedAnswer> answers;
    std::vector<DialogRequest> requests;
};

Dialogs& dialogs() {
    // Allocated once and never destroyed, so it stays usable even during static destruction.
    static Dialogs* d = new Dialogs;
    return *d;
}

}  // namespace

void queue_dialog_answer(std::optional<std::string> path, std::chrono::milliseconds after) {
    std::lock_guard lock(dialogs().mutex);
    dialogs().answers.push_back({std::move(path), after});
}

void queue_dialog_failure(std::int32_t hresult) {
    std::lock_guard lock(dialogs().mutex);
    dialogs().answers.push_back({std::nullopt, {}, hresult});
}

std::vector<DialogRequest> dialog_requests() {
    std::lock_guard lock(dialogs().mutex);
    return dialogs().requests;
}

void reset_dialogs() {
    std::lock_guard lock(dialogs().mutex);
    dialogs().answers.clear();
    dialogs().requests.clear();
}

const char* dialog_kind_word(DialogKind kind) {
    switch (kind) {
        case DialogKind::open_file:
            return "openFile";
        case DialogKind::open_folder:
            return "openFolder";
        case DialogKind::save_file:
            return "saveFile";
    }
    return "openFile";
}

}  // namespace sim

OsResult<std::optional<std::string>> show_file_dialog(const DialogRequest& request) {
    sim::Dialogs& d = sim::dialogs();
    sim::QueuedAnswer answer;
    {
        std::lock_guard lock(d.mutex);
        d.requests.push_back(request);
        // Nothing queued: an empty optional, read as a cancelled dialog.
        if (d.answers.empty()) return std::nullopt;
        answer = std::move(d.answers.front());
        d.answers.pop_front();
    }
    if (answer.failure != 0)
        return std::unexpected(OsError{static_cast<std::uint32_t>(answer.failure), hresult_message(answer.failure)});
    // The delay runs outside the lock, so tests can queue answers or read requests while a dialog
    // is open.
    if (answer.after.count() > 0) sleep_for(answer.after);
    return answer.path;
}

}  // namespace corvane::platform
