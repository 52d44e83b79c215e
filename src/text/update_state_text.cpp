/*
 * Reads update_state.json by describing each record as a table of key names paired with field
 * readers, which read_record drives in object or array form. Each reader writes straight into the
 * structure being filled through its lambda's reference capture. Records nest: the top table's
 * last and auto entries call read_release and read_auto, which build their own tables. Writing
 * builds json::Value objects with the same keys in the same order as the reading tables.
 */
#include "text/update_state_text.h"

#include <functional>
#include <limits>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace corvane {

namespace {

using Field = std::function<bool(json::Reader&)>;
using Fields = std::vector<std::pair<std::string_view, Field>>;

// Only a JSON string is accepted; a number or null fails and leaves out unchanged.
bool read_text(json::Reader& r, std::string& out) {
    if (r.peek() != json::Next::string) return false;
    auto s = r.read_string();
    if (!s) return false;
    out = std::move(*s);
    return true;
}

template <class Int>
bool read_unsigned(json::Reader& r, Int& out) {
    if (r.peek() != json::Next::number) return false;
    auto n = r.read_number();
    if (!n) return false;
    std::uint64_t value = 0;
    // Both integer kinds fold into one unsigned value; a negative integer or any non-integer
    // number fails.
    if (n->kind == json::Kind::integer) {
        if (n->i < 0) return false;
        value = static_cast<std::uint64_t>(n->i);
    } else if (n->kind == json::Kind::unsigned_integer) {
        value = n->u;
    } else {
        return false;
    }
    // Range check for the target width: 4294967296 fails for the 32-bit failures count but fits a
    // 64-bit field.
    if (value > std::numeric_limits<Int>::max()) return false;
    out = static_cast<Int>(value);
    return true;
}

bool read_flag(json::Reader& r, bool& out) {
    if (r.peek() != json::Next::boolean) return false;
    auto b = r.read_bool();
    if (!b) return false;
    out = *b;
    return true;
}

bool read_checksum(json::Reader& r, std::optional<std::string>& out) {
    // null clears the checksum, so an absent checksum written as null reads back as absent.
    if (r.peek() == json::Next::null) {
        out.reset();
        return r.read_null().has_value();
    }
    std::string s;
    if (!read_text(r, s)) return false;
    out = std::move(s);
    return true;
}

// A record as an object (keys in any order, unknown ones skipped, none twice) or as an array of its
// values in table order, possibly cut short.
bool read_record(json::Reader& r, const Fields& fields) {
    const json::Next next = r.peek();
    if (next == json::Next::object) {
        if (!r.begin_object()) return false;
        // One flag per table entry, so a key given twice fails instead of overwriting the first
        // value.
        std::vector<bool> seen(fields.size(), false);
        for (;;) {
            auto key = r.next_key();
            if (!key) return false;
            // The object ends here; fields whose keys never appeared keep the values the structure
            // already held.
            if (!*key) return true;
            bool known = false;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].first != **key) continue;
                if (seen[i]) return false;
                seen[i] = known = true;
                if (!fields[i].second(r)) return false;
                break;
            }
            // An unknown key's value is skipped whole, nested content included, so the walk
            // resumes at the next key.
            if (!known && !r.skip_value()) return false;
        }
    }
    if (next == json::Next::array) {
        if (!r.begin_array()) return false;
        std::size_t i = 0;
        for (;;) {
            auto more = r.next_element();
            if (!more) return false;
            if (!*more) return true;
            // In array form values map to table entries by position; fewer values than entries is
            // allowed, more fails.
            if (i >= fields.size()) return false;
            if (!fields[i++].second(r)) return false;
        }
    }
    // Any other value (string, number, boolean or null) is not a record.
    return false;
}

bool read_notes(json::Reader& r, std::map<std::string, std::string>& notes) {
    if (!r.begin_object()) return false;
    for (;;) {
        auto key = r.next_key();
        if (!key) return false;
        if (!*key) return true;
        std::string text;
        if (!read_text(r, text)) return false;
        notes[**key] = std::move(text);
    }
}

bool read_release(json::Reader& r, std::optional<Release>& out) {
    if (r.peek() == json::Next::null) {
        out.reset();
        return r.read_null().has_value();
    }
    // The release is built in a local and moved into out only after the whole record reads, so a
    // failure leaves out as it was.
    Release rel;
    // The lambdas capture rel by reference, and the table lives only for this call while rel is in
    // scope.
    const Fields fields = {
        {"version", [&](json::Reader& x) { return read_text(x, rel.version); }},
        {"date", [&](json::Reader& x) { return read_text(x, rel.date); }},
        {"setup", [&](json::Reader& x) { return read_text(x, rel.setup); }},
        {"portable", [&](json::Reader& x) { return read_text(x, rel.portable); }},
        {"setupSha256", [&](json::Reader& x) { return read_checksum(x, rel.setupSha256); }},
        {"portableSha256", [&](json::Reader& x) { return read_checksum(x, rel.portableSha256); }},
        {"notes", [&](json::Reader& x) { return read_notes(x, rel.notes); }},
    };
    if (!read_record(r, fields)) return false;
    out = std::move(rel);
    return true;
}

bool read_auto(json::Reader& r, AutoRecord& a) {
    const Fields fields = {
        {"version", [&](json::Reader& x) { return read_text(x, a.version); }},
        {"failures", [&](json::Reader& x) { return read_unsigned(x, a.failures); }},
        {"lastAttemptDay", [&](json::Reader& x) { return read_unsigned(x, a.lastAttemptDay); }},
        {"lastError", [&](json::Reader& x) { return read_text(x, a.lastError); }},
        {"lastErrorUnix", [&](json::Reader& x) { return read_unsigned(x, a.lastErrorUnix); }},
        {"postponedUntil", [&](json::Reader& x) { return read_unsigned(x, a.postponedUntil); }},
        {"cancelled", [&](json::Reader& x) { return read_text(x, a.cancelled); }},
        {"installing", [&](json::Reader& x) { return read_text(x, a.installing); }},
        {"installingAutomatic", [&](json::Reader& x) { return read_flag(x, a.installingAutomatic); }},
        {"updatedNotice", [&](json::Reader& x) { return read_text(x, a.updatedNotice); }},
    };
    return read_record(r, fields);
}

// An absent checksum becomes JSON null, the form read_checksum turns back into an empty optional.
json::Value checksum_value(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

json::Value release_value(const Release& rel) {
    json::Object notes;
    // notes is a std::map, so the codes come out in byte order.
    for (const auto& [code, text] : rel.notes)
        notes.emplace_back(code, json::Value(text));
    return json::Object{{"version", json::Value(rel.version)},
                        {"date", json::Value(rel.date)},
                        {"setup", json::Value(rel.setup)},
                        {"portable", json::Value(rel.portable)},
                        {"setupSha256", checksum_value(rel.setupSha256)},
                        {"portableSha256", checksum_value(rel.portableSha256)},
                        {"notes", json::Value(std::move(notes))}};
}

}  // namespace

std::optional<UpdateState> parse_update_state(std::string_view text) {
    // The cap is exclusive: a text of exactly 262144 bytes is refused, while one of 262143 bytes
    // is read.
    if (text.size() >= kUpdateStateReadCap) return std::nullopt;
    json::Reader r(text);
    UpdateState s;
    const Fields fields = {
        {"lastCheckUnix", [&](json::Reader& x) { return read_unsigned(x, s.lastCheckUnix); }},
        {"skipped", [&](json::Reader& x) { return read_text(x, s.skipped); }},
        {"last", [&](json::Reader& x) { return read_release(x, s.last); }},
        {"auto", [&](json::Reader& x) { return read_auto(x, s.autoRecord); }},
    };
    // Both must pass: a readable record followed by anything other than white space still gives
    // none.
    if (!read_record(r, fields) || !r.finish()) return std::nullopt;
    return s;
}

std::string release_json(const Release& release) { return json::to_compact(release_value(release)); }

std::string update_state_json(const UpdateState& s) {
    const AutoRecord& a = s.autoRecord;
    const json::Value auto_value = json::Object{
        {"version", json::Value(a.version)},
        {"failures", json::Value(static_cast<std::int64_t>(a.failures))},
        {"lastAttemptDay", json::Value(a.lastAttemptDay)},
        {"lastError", json::Value(a.lastError)},
        {"lastErrorUnix", json::Value(a.lastErrorUnix)},
        {"postponedUntil", json::Value(a.postponedUntil)},
        {"cancelled", json::Value(a.cancelled)},
        {"installing", json::Value(a.installing)},
        {"installingAutomatic", json::Value(a.installingAutomatic)},
        {"updatedNotice", json::Value(a.updatedNotice)}};
    // An absent release is written as null, which read_release reads back as an empty optional.
    const json::Value v = json::Object{{"lastCheckUnix", json::Value(s.lastCheckUnix)},
                                       {"skipped", json::Value(s.skipped)},
                                       {"last", s.last ? release_value(*s.last) : json::Value()},
                                       {"auto", auto_value}};
    return json::to_pretty(v);
}

}  // namespace corvane
