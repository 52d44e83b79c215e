// Feeds arbitrary bytes, as a phone (or anyone on the network with a token) may send them, to the action
// body reader: whatever it accepts is within the ranges of its action, and the action written back as a
// body reads again to the same action.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "json/writer.h"
#include "text/remote_action.h"
#include "text/unicode.h"

namespace {

using corvane::remote::RemoteAction;
using corvane::remote::RemoteActionKind;

// Writes the action back as a JSON body: its kind's word under "action", then only the fields that
// kind carries; for example, brightness with monitor 2 and value 40 gives
// {"action":<word>,"monitor":2,"value":40}.
std::string body_of(const RemoteAction& a) {
    std::string out = "{\"action\":";
    corvane::json::write_string(out, corvane::remote::remote_action_word(a.kind));
    switch (a.kind) {
        case RemoteActionKind::restoreProfile:
        case RemoteActionKind::applyDisplayProfile:
            out += ",\"name\":";
            corvane::json::write_string(out, a.name);
            break;
        // confirmDisplay and monitorPower both keep their boolean in flag, written under "keep" or
        // "on" respectively.
        case RemoteActionKind::confirmDisplay: out += a.flag ? ",\"keep\":true" : ",\"keep\":false"; break;
        case RemoteActionKind::undoRestore: break;
        case RemoteActionKind::brightness:
        case RemoteActionKind::dim:
            out += ",\"monitor\":" + std::to_string(a.monitor) + ",\"value\":" + std::to_string(a.value);
            break;
        case RemoteActionKind::monitorPower:
            out += ",\"monitor\":" + std::to_string(a.monitor) + (a.flag ? ",\"on\":true" : ",\"on\":false");
            break;
        case RemoteActionKind::moveForeground: out += ",\"monitor\":" + std::to_string(a.monitor); break;
    }
    return out + "}";
}

// Compares every field, including those the kind does not use, so an unused field that reads
// differently the second time also fails the round trip.
bool same(const RemoteAction& a, const RemoteAction& b) {
    return a.kind == b.kind && a.name == b.name && a.monitor == b.monitor && a.value == b.value && a.flag == b.flag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::remote;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = read_remote_action(text);
    if (std::holds_alternative<ActionRefusal>(read)) return 0;
    const RemoteAction& a = std::get<RemoteAction>(read);
    const bool named = a.kind == RemoteActionKind::restoreProfile || a.kind == RemoteActionKind::applyDisplayProfile;
    // Every kind except the named ones, confirmDisplay and undoRestore; in body_of these are the
    // kinds that write a monitor.
    const bool numbered = !named && a.kind != RemoteActionKind::confirmDisplay && a.kind != RemoteActionKind::undoRestore;
    if (named && (a.name.empty() || corvane::count_scalars(a.name) > 64 || corvane::has_control_chars(a.name))) {
        std::fprintf(stderr, "an accepted name breaks the name rules\n");
        std::abort();
    }
    if (numbered && (a.monitor < 1 || a.monitor > 16)) std::abort();
    // The cap applies to every kind: 90 for dim and 100 otherwise, so a kind without a value must
    // still leave it at 100 or below.
    if (a.value > (a.kind == RemoteActionKind::dim ? 90u : 100u)) std::abort();
    // The written body must be accepted again and give the same action, field by field.
    const auto again = read_remote_action(body_of(a));
    if (!std::holds_alternative<RemoteAction>(again) || !same(a, std::get<RemoteAction>(again))) {
        std::fprintf(stderr, "the accepted action does not read back\n");
        std::abort();
    }
    return 0;
}
