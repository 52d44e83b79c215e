/*
 * Reads and writes the small JSON record that ties a run to a boot moment, and decides whether a
 * stored marker belongs to the current boot. parse_run_marker walks the text with a json::Reader,
 * accepting a two-element array or an object with the keys v and boot. It keeps the two raw values
 * and hands them to marker_of for conversion. run_marker_json writes the object form, which the
 * object branch reads back.
 */
#include "text/run_marker_text.h"

#include <fmt/format.h>

#include "json/codec.h"
#include "json/reader.h"

namespace corvane {

namespace {

// Gives none when either value does not convert to its field's width, so a marker is only built
// from two converted values.
std::optional<RunMarker> marker_of(const json::Value& v_value, const json::Value& boot_value) {
    auto v = json::from_value_as<std::uint32_t>(v_value);
    auto boot = json::from_value_as<std::uint64_t>(boot_value);
    if (!v || !boot) return std::nullopt;
    return RunMarker{*v, *boot};
}

}  // namespace

std::optional<RunMarker> parse_run_marker(std::string_view text) {
    json::Reader reader(text);
    const json::Next next = reader.peek();
    std::optional<json::Value> v;
    std::optional<json::Value> boot;
    if (next == json::Next::array) {
        if (!reader.begin_array()) return std::nullopt;
        for (std::optional<json::Value>* slot : {&v, &boot}) {
            auto more = reader.next_element();
            // next_element gives no value on a reader error and false at the array's end; both
            // slots must be filled, so fewer than two elements refuse.
            if (!more || !*more) return std::nullopt;
            auto value = reader.read_value();
            if (!value) return std::nullopt;
            *slot = std::move(*value);
        }
        // A third element, or a reader error, refuses the array: it must hold exactly two values.
        auto more = reader.next_element();
        if (!more || *more) return std::nullopt;
    } else if (next == json::Next::object) {
        if (!reader.begin_object()) return std::nullopt;
        for (;;) {
            auto key = reader.next_key();
            if (!key) return std::nullopt;
            if (!*key) break;
            std::optional<json::Value>* slot = **key == "v" ? &v : **key == "boot" ? &boot : nullptr;
            if (!slot) {
                if (!reader.skip_value()) return std::nullopt;
                continue;
            }
            if (*slot) return std::nullopt;  // a repeated key
            auto value = reader.read_value();
            if (!value) return std::nullopt;
            *slot = std::move(*value);
        }
    } else {
        return std::nullopt;
    }
    if (!reader.finish() || !v || !boot) return std::nullopt;
    return marker_of(*v, *boot);
}

std::string run_marker_json(std::uint64_t boot) {
    return fmt::format("{{\"v\":1,\"boot\":{}}}", boot);
}

bool marker_from_same_boot(const RunMarker& marker, std::uint64_t boot) {
    if (marker.v != 1) return false;
    // The absolute difference, taken without unsigned wrap-around: a stored boot of 1100 against
    // 1000 gives 100, within the 120 s tolerance, while 1121 gives 121 and fails.
    const std::uint64_t diff = marker.boot > boot ? marker.boot - boot : boot - marker.boot;
    return diff <= kSameBootToleranceSeconds;
}

}  // namespace corvane
