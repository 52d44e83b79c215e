/*
 * Turns the world's "authenticode" part into a TrustDesk and back, and builds the version resource
 * bytes a block describes. read_trust_part checks the whole part into a fresh desk, carrying over
 * only the run-time record, and replaces the given desk only when every key has passed.
 * trust_part_json writes the same shape, so its verdicts, blocks and faults read back unchanged.
 * build_version_block nests node() calls from the leaves up, and each node measures itself once
 * its children are appended. sha256_hex yields the 64-digit lower-case keys that is_digest demands
 * of the part.
 */
#include "platform/sim/trust_desk.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>

#include "platform/utf16.h"

namespace corvane::platform::sim {

namespace {

using json::Value;

// Every message names the part and the key, e.g. fail_at("chain", "must be true or false.") gives
// "World part `authenticode`: `chain` must be true or false."
std::unexpected<std::string> fail_at(std::string_view key, std::string_view what) {
    return fail(fmt::format("World part `authenticode`: `{}` {}", key, what));
}

// Accepts a signed integer, or an unsigned one no larger than INT64_MAX. Anything else (a larger
// unsigned value, a fraction, a string, null) yields nullopt, so each caller reports its own
// message.
std::optional<std::int64_t> integer_of(const Value& v) {
    if (v.kind() == json::Kind::integer) return v.as_i64();
    if (v.kind() == json::Kind::unsigned_integer) {
        const auto u = v.as_u64();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

// An HRESULT as a number or as "0x800B0100".
std::optional<std::uint32_t> result_of(const Value& v) {
    // A number counts only from 0 to 0xFFFFFFFF, so a negative form such as -2146762496 is
    // refused; the value must be given unsigned (2148204800) or as hex text.
    if (auto n = integer_of(v); n && *n >= 0 && *n <= 0xFFFFFFFFLL) return static_cast<std::uint32_t>(*n);
    if (!v.is_string()) return std::nullopt;
    std::string_view s = v.as_string();
    // Text needs the 0x or 0X prefix and then one to eight hex digits of either case. "0x" alone
    // and nine digits are both refused, so the folded value never passes 32 bits: "0x800B0100"
    // folds digit by digit to 0x800B0100.
    if (!s.starts_with("0x") && !s.starts_with("0X")) return std::nullopt;
    s.remove_prefix(2);
    if (s.empty() || s.size() > 8) return std::nullopt;
    std::uint32_t out = 0;
    for (char c : s) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return std::nullopt;
        out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return out;
}

// Passes only the exact form sha256_hex produces: 64 characters, each a digit or a-f. An
// upper-case digest is refused rather than folded, since it could never equal a key computed from
// a file's content.
bool is_digest(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

Result<SimSignature> read_signature(const Value& v) {
    if (!v.is_object()) return fail("World part `authenticode`: each signature must be an object.");
    // Starts from SimSignature's defaults, so a key left out keeps its default; any unknown key
    // fails the whole part.
    SimSignature s;
    for (const auto& [k, item] : v.as_object()) {
        if (k == "result") {
            auto r = result_of(item);
            if (!r) return fail_at(k, "must be an HRESULT, as 0 or \"0x800B0100\".");
            s.result = *r;
        } else if (k == "signer") {
            // null clears the signer, giving a certificate without a name; leaving "signer" out
            // keeps the default name instead.
            if (item.is_null()) {
                s.signer.reset();
            } else if (item.is_string()) {
                s.signer = item.as_string();
            } else {
                return fail_at(k, "must be a string or null.");
            }
        } else if (k == "chain") {
            if (!item.is_bool()) return fail_at(k, "must be true or false.");
            s.chain = item.as_bool();
        } else {
            return fail(fmt::format("World part `authenticode`: a signature has the unknown key `{}`.", k));
        }
    }
    return s;
}

Result<SimVersionBlock> read_block(const Value& v) {
    if (!v.is_object()) return fail("World part `authenticode`: each version block must be an object.");
    // Same pattern as signatures: defaults first, and each given key overrides one field.
    SimVersionBlock b;
    for (const auto& [k, item] : v.as_object()) {
        if (k == "translations") {
            if (!item.is_array()) return fail_at(k, "must be a list of [language, code page] pairs.");
            // Each pair must be exactly two integers of 0 to 65535; e.g. [1033, 1200] becomes one
            // translation, written later as two 16-bit words.
            for (const Value& pair : item.as_array()) {
                if (!pair.is_array() || pair.as_array().size() != 2)
                    return fail_at(k, "must be a list of [language, code page] pairs.");
                auto lang = integer_of(pair.as_array()[0]);
                auto cp = integer_of(pair.as_array()[1]);
                if (!lang || !cp || *lang < 0 || *lang > 0xFFFF || *cp < 0 || *cp > 0xFFFF)
                    return fail_at(k, "must hold numbers from 0 to 65535.");
                b.translations.emplace_back(static_cast<std::uint16_t>(*lang), static_cast<std::uint16_t>(*cp));
            }
        } else if (k == "strings") {
            if (!item.is_object()) return fail_at(k, "must map a table name to its values.");
            for (const auto& [table, values] : item.as_object()) {
                if (!values.is_object()) return fail_at(k, "must map a table name to its values.");
                // operator[] creates the table on its first mention; each name inside it
                // overwrites any earlier value of that name.
                auto& out = b.strings[table];
                for (const auto& [name, text] : values.as_object()) {
                    if (!text.is_string()) return fail_at(k, "values must be strings.");
                    out[name] = text.as_string();
                }
            }
        } else if (k == "fixed") {
            // null removes the fixed file information; continue goes on to the next key, since
            // nothing below applies.
            if (item.is_null()) {
                b.fixed.reset();
                continue;
            }
            // Exactly four numbers, each 0 to 65535: the parts of a version, such as [1, 15, 0,
            // 0].
            if (!item.is_array() || item.as_array().size() != 4) return fail_at(k, "must be four numbers or null.");
            std::vector<std::uint16_t> parts;
            for (const Value& p : item.as_array()) {
                auto n = integer_of(p);
                if (!n || *n < 0 || *n > 0xFFFF) return fail_at(k, "must hold numbers from 0 to 65535.");
                parts.push_back(static_cast<std::uint16_t>(*n));
            }
            b.fixed = std::move(parts);
        } else if (k == "fixedSignature" || k == "fixedLength") {
            // fixedLength is capped at 4096 because build_version_block pads or cuts the fixed
            // information to that length; fixedSignature may use all 32 bits.
            auto n = integer_of(item);
            if (!n || *n < 0 || *n > (k == "fixedLength" ? 4096 : 0xFFFFFFFFLL)) return fail_at(k, "is out of range.");
            (k == "fixedSignature" ? b.fixedSignature : b.fixedLength) = static_cast<std::uint32_t>(*n);
        } else if (k == "resourceSize") {
            auto n = integer_of(item);
            if (!n || *n < 0 || *n > 0xFFFFFFFFLL) return fail_at(k, "is out of range.");
            b.resourceSize = static_cast<std::uint32_t>(*n);
        } else {
            return fail(fmt::format("World part `authenticode`: a version block has the unknown key `{}`.", k));
        }
    }
    return b;
}

// Writes two bytes at a given offset, low byte first (0x1234 gives 0x34, 0x12); node() uses it for
// header words known only once the node is built.
void put16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

void append16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Low half first, so the whole word comes out little-endian: 0x00010000 gives 00 00 01 00.
void append32(std::string& out, std::uint32_t v) {
    append16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    append16(out, static_cast<std::uint16_t>(v >> 16));
}

// Adds zero bytes until the length is a multiple of 4; a string that is already aligned is left as
// it is.
void pad4(std::string& out) {
    while (out.size() % 4 != 0)
        out.push_back('\0');
}

// One node of a version resource: wLength, wValueLength, wType, the key, the value, the children, each
// part aligned to 4 bytes (the node itself starts aligned).
std::string node(std::string_view key, const std::string& value, std::uint16_t value_length, std::uint16_t type,
                 const std::vector<std::string>& children) {
    // Six zero bytes reserve wLength, wValueLength and wType, filled in at the end. Worked: key
    // "Translation" is 11 UTF-16 units plus a terminator, 24 bytes; 6 + 24 = 30, padded to 32, and
    // a 4-byte value makes wLength 36.
    std::string out(6, '\0');
    for (char16_t c : utf16_from_utf8(key))
        append16(out, static_cast<std::uint16_t>(c));
    append16(out, 0);
    pad4(out);
    out += value;
    // Padding goes before each child and never after the last one, so wLength ends at the last
    // child's last byte; a parent pads again before it appends the next sibling.
    for (const std::string& child : children) {
        pad4(out);
        out += child;
    }
    // wLength is the node's whole size, kept to 16 bits.
    put16(out, 0, static_cast<std::uint16_t>(out.size()));
    put16(out, 2, value_length);
    put16(out, 4, type);
    return out;
}

// units counts the terminator: "1.15.0" gives 7 units in 14 bytes. A string node takes this count
// in units as its wValueLength, while the Translation node takes its value's size in bytes.
std::string utf16_bytes(std::string_view text, std::uint16_t& units) {
    std::string out;
    const std::u16string wide = utf16_from_utf8(text);
    for (char16_t c : wide)
        append16(out, static_cast<std::uint16_t>(c));
    append16(out, 0);
    units = static_cast<std::uint16_t>(wide.size() + 1);
    return out;
}

}  // namespace

// EVP_Digest with SHA-256 fills 32 bytes, each printed as two lower-case hex digits, 64 characters
// in all: the form that is_digest requires of the part's keys.
std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i)
        out += fmt::format("{:02x}", digest[i]);
    return out;
}

std::string build_version_block(const SimVersionBlock& b) {
    std::string fixed;
    // With fixed information set, thirteen 32-bit words (52 bytes) are written, beginning with
    // fixedSignature; without it the root's value stays empty and its wValueLength is 0.
    if (b.fixed) {
        const auto& v = *b.fixed;
        // The four parts make two words: [1, 15, 0, 0] gives ms 0x0001000F and ls 0x00000000, and
        // that pair is written twice among the words below.
        const std::uint32_t ms = static_cast<std::uint32_t>(v[0]) << 16 | v[1];
        const std::uint32_t ls = static_cast<std::uint32_t>(v[2]) << 16 | v[3];
        for (std::uint32_t word : {b.fixedSignature, 0x00010000u, ms, ls, ms, ls, 0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u})
            append32(fixed, word);
        // Cut to, or padded with zeros up to, fixedLength: the default 52 keeps all thirteen
        // words, 40 drops the last three, and 60 adds eight zero bytes.
        fixed.resize(b.fixedLength, '\0');
    }
    std::vector<std::string> children;
    // StringFileInfo holds one node per table and, inside each table, one text node (type 1) per
    // string. Tables and names follow the maps' sorted key order. The node is left out when no
    // table is given.
    if (!b.strings.empty()) {
        std::vector<std::string> tables;
        for (const auto& [table, values] : b.strings) {
            std::vector<std::string> strings;
            for (const auto& [name, text] : values) {
                std::uint16_t units = 0;
                std::string value = utf16_bytes(text, units);
                strings.push_back(node(name, value, units, 1, {}));
            }
            tables.push_back(node(table, "", 0, 1, strings));
        }
        children.push_back(node("StringFileInfo", "", 0, 1, tables));
    }
    // VarFileInfo holds one Translation node whose value is every pair as two 16-bit words, so
    // [[1033, 1200]] gives 4 bytes; it is left out when no translation is given.
    if (!b.translations.empty()) {
        std::string pairs;
        for (const auto& [lang, cp] : b.translations) {
            append16(pairs, lang);
            append16(pairs, cp);
        }
        children.push_back(node("VarFileInfo", "", 0, 1,
                                {node("Translation", pairs, static_cast<std::uint16_t>(pairs.size()), 0, {})}));
    }
    // The root holds the fixed information as its value, then StringFileInfo before VarFileInfo
    // when both exist.
    return node("VS_VERSION_INFO", fixed, static_cast<std::uint16_t>(fixed.size()), 0, children);
}

Status read_trust_part(TrustDesk& desk, const json::Value& part) {
    if (!part.is_object()) return fail("World part `authenticode` must be an object.");
    // A fresh desk is filled, so a failing key leaves `desk` untouched. The run-time record
    // (calls, open states with their digests, the next state handle) is copied so that a reload
    // keeps it. Signatures, blocks and faults come only from this part, so a key left out empties
    // them.
    TrustDesk out;
    out.calls = desk.calls;
    out.open = desk.open;
    out.openDigests = desk.openDigests;
    out.nextState = desk.nextState;
    for (const auto& [key, v] : part.as_object()) {
        if (key == "signatures" || key == "versionBlocks") {
            if (!v.is_object()) return fail_at(key, "must map a SHA-256 to its entry.");
            for (const auto& [digest, entry] : v.as_object()) {
                // Each key must be a content digest, checked before its entry is read.
                if (!is_digest(digest)) return fail_at(key, "keys must be 64 lower-case hexadecimal digits.");
                if (key == "signatures") {
                    auto s = read_signature(entry);
                    if (!s) return fail(s.error());
                    out.signatures[digest] = *s;
                } else {
                    auto b = read_block(entry);
                    if (!b) return fail(b.error());
                    out.versionBlocks[digest] = *b;
                }
            }
        } else if (key == "faults") {
            if (!v.is_array()) return fail_at(key, "must be a list.");
            for (const Value& f : v.as_array()) {
                const Value* op = f.find("op");
                // An op outside these six, or a missing or non-text op, fails the whole part.
                static constexpr std::string_view ops[] = {"verify", "providerData", "certName", "close",
                                                           "versionSize", "versionInfo"};
                if (!op || !op->is_string() || std::find(std::begin(ops), std::end(ops), op->as_string()) == std::end(ops))
                    return fail_at(key, "needs an `op` of verify, providerData, certName, close, versionSize or versionInfo.");
                SimTrustFault fault{op->as_string()};
                // Without "code" the fault keeps the SimTrustFault default of 5; with it, a number
                // or hex text is taken as result_of accepts them.
                if (const Value* c = f.find("code")) {
                    auto r = result_of(*c);
                    if (!r) return fail_at(key, "`code` must be a number.");
                    fault.code = *r;
                }
                if (const Value* t = f.find("times")) {
                    auto n = integer_of(*t);
                    // Below -1 fails. A fault with times 0 is dropped without being added, and any
                    // other count is stored as given; without "times" the default of -1 stays.
                    if (!n || *n < -1) return fail_at(key, "`times` must be -1 or more.");
                    if (*n == 0) continue;
                    fault.times = static_cast<int>(*n);
                }
                out.faults.push_back(std::move(fault));
            }
        } else if (key == "calls" || key == "openStates") {
            // The run-time record, shown for tests; kept as it is.
        } else {
            return fail(fmt::format("World part `authenticode` has the unknown key `{}`.", key));
        }
    }
    // Reached only after every key has passed, so the desk changes all at once or not at all.
    desk = std::move(out);
    return {};
}

// Writes every key that read_trust_part reads, plus "calls" and "openStates", which it skips on
// the way back in. Results come out as decimal, e.g. 0x800B0100 as 2148204800, which result_of
// accepts again.
json::Value trust_part_json(const TrustDesk& desk) {
    json::Object signatures;
    for (const auto& [digest, s] : desk.signatures)
        signatures.emplace_back(digest, Value(json::Object{{"result", Value(static_cast<std::int64_t>(s.result))},
                                                           {"signer", s.signer ? Value(*s.signer) : Value()},
                                                           {"chain", Value(s.chain)}}));
    json::Object blocks;
    for (const auto& [digest, b] : desk.versionBlocks) {
        json::Array translations;
        for (const auto& [lang, cp] : b.translations)
            translations.push_back(Value(json::Array{Value(static_cast<std::int64_t>(lang)), Value(static_cast<std::int64_t>(cp))}));
        json::Object strings;
        for (const auto& [table, values] : b.strings) {
            json::Object o;
            for (const auto& [name, text] : values)
                o.emplace_back(name, Value(text));
            strings.emplace_back(table, Value(std::move(o)));
        }
        // Stays null when the block has no fixed information, which read_block takes back as
        // "none".
        Value fixed;
        if (b.fixed) {
            json::Array parts;
            for (auto p : *b.fixed)
                parts.push_back(Value(static_cast<std::int64_t>(p)));
            fixed = Value(std::move(parts));
        }
        json::Object block{{"translations", Value(std::move(translations))},
                           {"strings", Value(std::move(strings))},
                           {"fixed", std::move(fixed)},
                           {"fixedSignature", Value(static_cast<std::int64_t>(b.fixedSignature))},
                           {"fixedLength", Value(static_cast<std::int64_t>(b.fixedLength))}};
        // Written only when set, since without it the block's own length is the resource size.
        if (b.resourceSize) block.emplace_back("resourceSize", Value(static_cast<std::int64_t>(*b.resourceSize)));
        blocks.emplace_back(digest, Value(std::move(block)));
    }
    json::Array faults;
    for (const auto& f : desk.faults)
        faults.push_back(Value(json::Object{{"op", Value(f.op)},
                                            {"code", Value(static_cast<std::int64_t>(f.code))},
                                            {"times", Value(static_cast<std::int64_t>(f.times))}}));
    json::Array calls;
    for (const auto& c : desk.calls)
        calls.push_back(Value(json::Object{{"op", Value(c.op)},
                                           {"path", Value(c.path)},
                                           {"result", Value(static_cast<std::int64_t>(c.result))}}));
    // openStates is only the count of verification states not yet closed; their paths are not
    // written.
    return Value(json::Object{{"signatures", Value(std::move(signatures))},
                              {"versionBlocks", Value(std::move(blocks))},
                              {"faults", Value(std::move(faults))},
                              {"calls", Value(std::move(calls))},
                              {"openStates", Value(static_cast<std::int64_t>(desk.open.size()))}});
}

}  // namespace corvane::platform::sim
