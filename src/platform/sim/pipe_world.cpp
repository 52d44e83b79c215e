#include "platform/sim/pipe_world.h"

#include <fmt/format.h>

namespace corvane::platform::sim {

using json::Value;

Status read_pipe_part(PipeWorld& pipes, const Value& part) {
    // A null part keeps the current state as it is.
    if (part.is_null()) return {};
    if (!part.is_object()) return fail("The world's `pipes` must be an object.");
    PipeWorld out;
    for (const auto& [key, v] : part.as_object()) {
        if (key == "userSid" && v.is_string()) {
            out.userSid = v.as_string();
        } else if (key == "sessionId" && v.is_integer() && v.as_double() >= 0 && v.as_double() <= 4294967295.0) {
            out.sessionId = static_cast<std::uint32_t>(v.as_double());
        } else if (key == "tokenReadable" && v.is_bool()) {
            out.tokenReadable = v.as_bool();
        } else if (key == "faults" && v.is_array()) {
            for (const Value& f : v.as_array()) {
                const Value* op = f.find("op");
                if (!op || !op->is_string()) return fail("Each fault of the world's `pipes` needs an `op`.");
                // Each fault needs an op. A code or times that is missing or not an integer keeps
                // PipeFault's default.
                PipeFault fault{op->as_string()};
                if (const Value* c = f.find("code"); c && c->is_integer())
                    fault.code = static_cast<std::uint32_t>(c->as_double());
                if (const Value* t = f.find("times"); t && t->is_integer()) fault.times = static_cast<int>(t->as_double());
                out.faults.push_back(std::move(fault));
            }
        } else {
            return fail(fmt::format("The world's `pipes` has a bad member `{}`.", key));
        }
    }
    pipes = std::move(out);
    return {};
}

Value pipe_part_json(const PipeWorld& pipes) {
    json::Array faults;
    for (const PipeFault& f : pipes.faults)
        faults.push_back(json::Object{{"op", f.op},
                                      {"code", static_cast<std::int64_t>(f.code)},
                                      {"times", static_cast<std::int64_t>(f.times)}});
    // All four members are always written, so reading this output back with read_pipe_part gives
    // the same state.
    return json::Object{{"userSid", pipes.userSid},
                        {"sessionId", static_cast<std::int64_t>(pipes.sessionId)},
                        {"tokenReadable", pipes.tokenReadable},
                        {"faults", std::move(faults)}};
}

// The first fault in list order whose op matches is used. With times 2, the first call returns its
// code and leaves 1, and the second returns it and erases the fault. With times -1 or 0 the fault
// never counts down, so it fires on every call. The code is copied before the erase invalidates
// the iterator.
std::optional<std::uint32_t> take_pipe_fault(PipeWorld& pipes, std::string_view op) {
    for (auto it = pipes.faults.begin(); it != pipes.faults.end(); ++it) {
        if (it->op != op) continue;
        const std::uint32_t code = it->code;
        if (it->times > 0 && --it->times == 0) pipes.faults.erase(it);
        return code;
    }
    return std::nullopt;
}

}  // namespace corvane::platform::sim
