/*
 * Implements the phone-remote commands of the main window and the state record they answer with.
 * Each handler checks its arguments at once, so bad input fails before anything changes. It then
 * returns a closure that runs later and keeps the unit alive through a shared pointer. A closure
 * changes the core inside a lock_core scope, saves when the settings or devices changed, releases
 * the lock, and then answers with build_remote_state, which locks again. The firewall commands
 * instead answer with firewall_check, which queries COM on its own thread, and they change rules
 * by running netsh elevated with a checked program path.
 */
#include "remote/remote_commands.h"

#include <fmt/format.h>
#include <qrcodegen.hpp>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/desktop_wallpaper.h"
#include "platform/elevation.h"
#include "platform/firewall.h"
#include "platform/process.h"
#include "platform/random.h"
#include "remote/server.h"
#include "store/logging.h"
#include "text/unicode.h"
#include "text/util.h"

namespace corvane::remote {

namespace {

using json::Value;
using Context = std::shared_ptr<RemoteUnit>;

// Message for a port below 1024, shared by read_port and set_config; a value outside 0 to 65535
// fails the type check first and gets a u16 message instead.
constexpr std::string_view kPortText = "The port must be between 1024 and 65535";
// Sixty seconds in milliseconds, the bound run_netsh_elevated waits for netsh; its timeout message
// states the same figure.
constexpr std::uint32_t kNetshWaitMs = 60000;

Value texts(const std::vector<std::string>& list) {
    json::Array out;
    for (const std::string& s : list)
        out.push_back(Value(s));
    return Value(std::move(out));
}

// An absent value becomes JSON null, not an empty string.
Value optional_text(const std::optional<std::string>& s) {
    return s ? Value(*s) : Value();
}

// The port argument: absent or null gives none; below 1024 is refused before any body runs.
Result<std::optional<std::uint16_t>> read_port(const CommandArgs& args) {
    // Examples: 80 passes the type check but is refused with kPortText; 70000, -1 or the string
    // "8080" fail as an invalid u16; 47823 is kept.
    const Value* v = args.optional("port");
    if (!v || v->is_null()) return std::optional<std::uint16_t>();
    if (v->kind() != json::Kind::integer || v->as_i64() < 0 ||
        v->as_i64() > 65535)
        return fail(args.invalid("port", fmt::format("invalid type: {}, expected u16", json::describe(*v))));
    const auto port = static_cast<std::uint16_t>(v->as_i64());
    if (port < 1024) return fail(std::string(kPortText));
    return std::optional<std::uint16_t>(port);
}

// A port given with the command wins; otherwise the configured port is read under the lock at the
// moment the body runs, not when the command was parsed.
std::uint16_t resolve_port(RemoteUnit& unit, std::optional<std::uint16_t> given) {
    if (given) return *given;
    return lock_core(unit)->port;
}

Result<CommandBody> get_state(const Context& unit, const CommandArgs&) {
    // The unit is captured as a shared pointer, so it stays alive until the body has run.
    return CommandBody([unit]() -> Result<Answer> { return Answer{build_remote_state(*unit)}; });
}

Result<CommandBody> set_config(const Context& unit, const CommandArgs& args) {
    auto value = args.required("config");
    if (!value) return fail(value.error());
    const Value& config = **value;
    const Value* enabled = nullptr;
    const Value* port = nullptr;
    // Two shapes are accepted: an object with members enabled and port, or a two-element array
    // read positionally as [enabled, port]. Anything else, including an array of another length,
    // is refused before any body runs.
    if (config.is_object()) {
        enabled = config.find("enabled");
        port = config.find("port");
    } else if (config.is_array() && config.as_array().size() == 2) {
        enabled = &config.as_array()[0];
        port = &config.as_array()[1];
    } else {
        return fail(args.invalid("config", fmt::format("invalid type: {}, expected struct RemoteSettingsIn",
                                                       json::describe(config))));
    }
    if (!enabled) return fail(args.invalid("config", "missing field `enabled`"));
    if (!port) return fail(args.invalid("config", "missing field `port`"));
    if (!enabled->is_bool())
        return fail(args.invalid("config", fmt::format("invalid type: {}, expected a boolean", json::describe(*enabled))));
    // The same range checks as read_port, with errors reported against the config argument.
    if (port->kind() != json::Kind::integer || port->as_i64() < 0 ||
        port->as_i64() > 65535)
        return fail(args.invalid("config", fmt::format("invalid type: {}, expected u16", json::describe(*port))));
    const bool on = enabled->as_bool();
    const auto p = static_cast<std::uint16_t>(port->as_i64());
    if (p < 1024) return fail(std::string(kPortText));
    // Settings are changed and saved in one locked scope, and turning the remote off also
    // withdraws any pairing offer. The scope ends before the restart and before
    // build_remote_state, which takes the same mutex through lock_core and would block forever if
    // it were still held. A failed save returns early: the new values are already in memory,
    // save_remote_config has set saveOwed, and the server is not restarted.
    return CommandBody([unit, on, p]() -> Result<Answer> {
        {
            auto locked = lock_core(*unit);
            locked->enabled = on;
            locked->port = p;
            if (!on) locked->offer.reset();
            if (auto saved = save_remote_config(*locked); !saved) return fail(saved.error());
        }
        CV_INFO(kCommandsLog, "remote: {} (port {})", on ? "enabled" : "disabled", p);
        restart_remote_server(*unit);
        return Answer{build_remote_state(*unit)};
    });
}

Result<CommandBody> pair_start(const Context& unit, const CommandArgs&) {
    return CommandBody([unit]() -> Result<Answer> {
        {
            auto locked = lock_core(*unit);
            // Pairing needs both the switch on and a running server, since the offer's URL is
            // built from the server's primary address.
            if (!locked->enabled || !locked->serverStatus.running) return fail("Turn on the phone remote first");
            std::uint32_t number = 0;
            // Rejection sampling: 4294000000 is 4294 × 1000000, so redrawing any value at or above
            // it gives each six-digit code exactly 4294 raw values and keeps number % 1000000
            // uniform. Only the top 967296 of the 2^32 values are redrawn.
            do {
                std::array<std::uint8_t, 4> b{};
                if (!platform::secure_random_bytes(b)) return fail("No secure random number source");
                // The four bytes are joined big-endian into one 32-bit value.
                number = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
            } while (number >= 4294000000u);
            std::array<std::uint8_t, 16> secret{};
            if (!platform::secure_random_bytes(secret)) return fail("No secure random number source");
            // A new offer replaces any earlier one. For example, a draw whose remainder is 5
            // becomes "000005" through the zero-padded format. The 16 secret bytes become 32
            // lowercase hex characters, and the offer lapses 120 seconds from now on the monotonic
            // clock, with no wrong guesses counted.
            locked->offer = PairingOffer{fmt::format("{:06}", number % 1000000), hex_encode(secret),
                                         platform::mono_now() + std::chrono::seconds(120), 0};
            // The raw secret bytes are overwritten once their hex form is stored in the offer.
            secret.fill(0);
        }
        return Answer{build_remote_state(*unit)};
    });
}

Result<CommandBody> pair_cancel(const Context& unit, const CommandArgs&) {
    return CommandBody([unit]() -> Result<Answer> {
        // The offer lives only in memory, so cancelling needs no save.
        lock_core(*unit)->offer.reset();
        return Answer{build_remote_state(*unit)};
    });
}

Result<CommandBody> device_rename(const Context& unit, const CommandArgs& args) {
    auto id = args.text("id");
    if (!id) return fail(id.error());
    auto name = args.text("name");
    if (!name) return fail(name.error());
    return CommandBody([unit, id = *id, name = *name]() -> Result<Answer> {
        // The name is validated when the body runs, and the validated text is then sanitised
        // before it is stored.
        auto checked = validate_name(name);
        if (!checked) return fail(checked.error());
        {
            auto locked = lock_core(*unit);
            // Devices are matched by exact id; with no match nothing is changed or saved.
            auto it = std::find_if(locked->devices.begin(), locked->devices.end(),
                                   [&](const Device& d) { return d.id == id; });
            if (it == locked->devices.end()) return fail("Unknown device");
            it->name = sanitize_device_name(*checked);
            if (auto saved = save_remote_config(*locked); !saved) return fail(saved.error());
        }
        return Answer{build_remote_state(*unit)};
    });
}

Result<CommandBody> device_revoke(const Context& unit, const CommandArgs& args) {
    auto id = args.text("id");
    if (!id) return fail(id.error());
    return CommandBody([unit, id = *id]() -> Result<Answer> {
        {
            auto locked = lock_core(*unit);
            // erase_if gives the count removed, so an id not in the list fails instead of
            // succeeding with no effect.
            const auto removed = std::erase_if(locked->devices, [&](const Device& d) { return d.id == id; });
            if (removed == 0) return fail("Unknown device");
            if (auto saved = save_remote_config(*locked); !saved) return fail(saved.error());
        }
        // The id is logged only after control characters are removed and the text is cut to 8
        // scalars, the length clean_remote_config requires of stored ids.
        CV_INFO(kCommandsLog, "remote: device {} revoked", std::string(take_scalars(remove_control_chars(id), 8)));
        return Answer{build_remote_state(*unit)};
    });
}

Result<CommandBody> revoke_all(const Context& unit, const CommandArgs&) {
    return CommandBody([unit]() -> Result<Answer> {
        {
            // All devices and any pending offer go in one save; with no devices this still saves
            // and succeeds.
            auto locked = lock_core(*unit);
            locked->devices.clear();
            locked->offer.reset();
            if (auto saved = save_remote_config(*locked); !saved) return fail(saved.error());
        }
        CV_INFO(kCommandsLog, "remote: all devices revoked");
        return Answer{build_remote_state(*unit)};
    });
}

Result<CommandBody> firewall_status(const Context& unit, const CommandArgs& args) {
    auto port = read_port(args);
    if (!port) return fail(port.error());
    // A null or absent port is resolved inside the body, so the check uses whatever port is
    // configured when it runs.
    return CommandBody([unit, given = *port]() -> Result<Answer> {
        return Answer{firewall_check(resolve_port(*unit, given))};
    });
}

Result<CommandBody> firewall_change(const Context& unit, const CommandArgs& args) {
    auto add = args.flag("add");
    if (!add) return fail(add.error());
    auto port = read_port(args);
    if (!port) return fail(port.error());
    return CommandBody([unit, add = *add, given = *port]() -> Result<Answer> {
        const std::uint16_t p = resolve_port(*unit, given);
        std::string arguments;
        // Adding allows inbound TCP on the port only for the private profile, only from the local
        // subnet and only for this program's path. The path is checked first because it is placed
        // inside quotes in netsh's command line, where a quote or % would change the command.
        if (add) {
            const std::string exe = platform::current_exe_path();
            if (exe.empty())
                return fail(fmt::format("Cannot find Tessaly.exe: {}",
                                        platform::os_error(platform::win_error::file_not_found).text()));
            if (!program_path_acceptable(exe)) return fail("Unexpected program path");
            arguments = fmt::format(
                "advfirewall firewall add rule name=\"{}\" dir=in action=allow protocol=TCP localport={} "
                "profile=private remoteip=localsubnet program=\"{}\" enable=yes",
                firewall_rule_name(p), p, exe);
        } else {
            // Deleting goes by rule name, which carries the port, so each port's rule is removed
            // on its own.
            arguments = fmt::format("advfirewall firewall delete rule name=\"{}\"", firewall_rule_name(p));
        }
        if (auto ran = run_netsh_elevated(arguments); !ran) return fail(ran.error());
        // The answer is a fresh check, so it shows the firewall as it stands after netsh rather
        // than what was requested.
        return Answer{firewall_check(p)};
    });
}

}  // namespace

std::string remote_base_url(std::string_view address, std::uint16_t port) {
    // An address holding a colon is an IPv6 literal and is bracketed, so its colons are not read
    // as the port separator; for port 47823 either form ends in ":47823/".
    if (address.find(':') != std::string_view::npos) return fmt::format("http://[{}]:{}/", address, port);
    return fmt::format("http://{}:{}/", address, port);
}

Value remote_qr_code(std::string_view text) {
    try {
        // encodeText throws when the text fits no QR version; the catch turns that into null.
        const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(std::string(text).c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int size = qr.getSize();
        std::string bits;
        bits.reserve(static_cast<std::size_t>(size * size));
        // Modules are written row by row, so the module at column x, row y is character y*size +
        // x; a 21-module code gives 441 characters.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                bits.push_back(qr.getModule(x, y) ? '1' : '0');
        return json::Object{{"size", Value(size)}, {"bits", Value(std::move(bits))}};
    } catch (const std::exception&) {
        return Value();
    }
}

Value build_remote_state(RemoteUnit& unit) {
    // The lock is held for the whole build, so every field comes from one state; callers must not
    // already hold it.
    auto locked = lock_core(unit);
    RemoteCore& core = *locked;
    const platform::MonoTime now = platform::mono_now();
    // An offer is withdrawn the first time the state is built after it expires, so expiry needs no
    // timer.
    if (core.offer && now >= core.offer->expires) core.offer.reset();
    const ServerStatus& s = core.serverStatus;
    Value pairing;
    // The pairing block appears only with a live offer, a running server and a primary address;
    // otherwise it stays null.
    if (core.offer && s.primary && s.running) {
        // The secret goes after '#', in the URL fragment, which browsers do not send in HTTP
        // requests.
        const std::string url = remote_base_url(*s.primary, core.port) + "#pair=" + core.offer->secret;
        // Whole seconds, truncated and clamped at zero below; for example, 119.6 s left reads 119.
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(core.offer->expires - now).count();
        pairing = json::Object{{"code", Value(core.offer->code)},
                               {"url", Value(url)},
                               {"qr", remote_qr_code(url)},
                               {"secondsLeft", Value(static_cast<std::int64_t>(std::max<std::int64_t>(left, 0)))}};
    }
    json::Array urls, devices, log;
    for (const std::string& a : s.addresses)
        urls.push_back(Value(remote_base_url(a, core.port)));
    for (const Device& d : core.devices)
        devices.push_back(json::Object{{"id", Value(d.id)},
                                       {"name", Value(d.name)},
                                       {"createdAt", Value(d.createdAt)},
                                       {"lastSeen", Value(d.lastSeen)}});
    for (const ActivityEntry& e : core.log)
        log.push_back(json::Object{
            {"time", Value(e.time)}, {"device", Value(e.device)}, {"action", Value(e.action)}, {"ok", Value(e.ok)}});
    // The top-level failedAddresses list is filled only when the server runs yet reports an error,
    // whereas server.failedAddresses is always passed through.
    const bool failed_shown = s.running && s.error;
    return json::Object{
        {"enabled", Value(core.enabled)},
        {"port", Value(static_cast<std::int64_t>(core.port))},
        {"defaultPort", Value(static_cast<std::int64_t>(kDefaultPort))},
        {"server", json::Object{{"running", Value(s.running)},
                                {"addresses", texts(s.addresses)},
                                {"primary", optional_text(s.primary)},
                                {"error", optional_text(s.error)},
                                {"failedAddresses", texts(s.failedAddresses)}}},
        {"urls", Value(std::move(urls))},
        {"devices", Value(std::move(devices))},
        {"pairing", std::move(pairing)},
        {"log", Value(std::move(log))},
        {"failedAddresses", failed_shown ? texts(s.failedAddresses) : Value(json::Array{})},
    };
}

std::string firewall_rule_name(std::uint16_t port) {
    return fmt::format("Tessaly phone remote (TCP {})", port);
}

Value firewall_check(std::uint16_t port) {
    struct Outcome {
        bool checked = false;
        bool privateEnabled = false;
        bool ruleExists = false;
    };
    Outcome outcome;
    const std::string name = firewall_rule_name(port);
    // COM lives on a thread of its own, started per query; the worker that asked never initialises it.
    std::thread query([&outcome, &name] {
        try {
            // COM is uninitialised at the end only when this call succeeded, which means any
            // non-negative result.
            const std::int32_t init = platform::co_initialize_ex(platform::coinit_apartmentthreaded);
            platform::FirewallPolicy policy = 0;
            platform::FirewallRules rules = 0;
            bool enabled = false;
            // checked becomes true only when the policy, the private profile's enabled state and
            // the rule collection were all obtained. A missing rule is not an error and leaves
            // ruleExists false.
            if (platform::create_firewall_policy(policy) >= 0 &&
                platform::firewall_enabled(policy, platform::net_fw_profile2_private, enabled) >= 0 &&
                platform::firewall_rules(policy, rules) >= 0) {
                outcome.checked = true;
                outcome.privateEnabled = enabled;
                platform::FirewallRule rule = 0;
                if (platform::firewall_rule_item(rules, name, rule) >= 0) {
                    bool on = false;
                    // A rule counts only when it is found and enabled.
                    outcome.ruleExists = platform::firewall_rule_enabled(rule, on) >= 0 && on;
                    platform::release_firewall_object(rule);
                }
            }
            // Each object obtained is released whether or not the later steps worked.
            if (rules) platform::release_firewall_object(rules);
            if (policy) platform::release_firewall_object(policy);
            if (init >= 0) platform::co_uninitialize();
        } catch (...) {
            // Any exception reports an unchecked, all-false outcome.
            outcome = Outcome{};
        }
    });
    query.join();
    if (!outcome.checked) outcome = Outcome{};
    return json::Object{{"checked", Value(outcome.checked)},
                        {"privateEnabled", Value(outcome.privateEnabled)},
                        {"ruleExists", Value(outcome.ruleExists)},
                        {"ruleName", Value(name)}};
}

bool program_path_acceptable(std::string_view path) {
    // Requires a drive-letter path (second character ':') of 4 to 1023 bytes, ending in .exe in
    // any letter case, with no control characters, double quotes or percent signs.
    if (path.size() < 4 || path.size() > 1023 || path[1] != ':') return false;
    if (!ends_with_ignore_ascii_case(path, ".exe")) return false;
    if (has_control_chars(path)) return false;
    return path.find_first_of("\"%") == std::string_view::npos;
}

Status run_netsh_elevated(std::string_view arguments) {
    std::string folder;
    // The system folder is read into a 260-character buffer; 0 means the call failed, and a larger
    // count means the path did not fit.
    const std::uint32_t n = platform::get_system_directory(260, folder);
    if (n == 0 || n > 259) return fail("Cannot find the Windows system folder");
    platform::ShellExecuteRequest request;
    // nocloseprocess is what gives back a process handle to wait on.
    request.mask = platform::see_mask_nocloseprocess | platform::see_mask_noasync;
    // The runas verb asks for elevation; declining the prompt is reported as "cancelled" rather
    // than as a start error.
    request.verb = "runas";
    request.file = folder + "\\netsh.exe";
    request.parameters = std::string(arguments);
    request.show = platform::sw_hide;
    auto started = platform::shell_execute_ex(request);
    if (!started) {
        if (started.error().code == platform::error_cancelled) return fail("cancelled");
        return fail(fmt::format("Cannot start netsh: {}", started.error().text()));
    }
    // When no process handle comes back there is nothing to wait on, and the run counts as
    // success.
    if (!*started || (*started)->handle == 0) return {};
    platform::ProcessHandle& process = **started;
    const std::uint32_t waited = platform::wait_for_process(process, kNetshWaitMs);
    // A netsh still running is not a failure netsh reported: say what happened.
    if (waited == platform::wait_timeout) return fail("netsh did not finish within 60 seconds");
    // The code starts at 1, so a wait that ends another way or an exit code that cannot be read
    // still reports failure; only exit code 0 succeeds.
    std::uint32_t code = 1;
    if (waited == platform::wait_object_0)
        if (auto exit = platform::process_exit_code(process)) code = *exit;
    if (code != 0) return fail(fmt::format("netsh exited with code {}", code));
    return {};
}

CommandRows remote_command_rows(std::shared_ptr<RemoteUnit> unit) {
    // Each command name is bound to its handler, with the shared unit and the commands log.
    return {
        make_row("remote_get_state", kCommandsLog, unit, get_state),
        make_row("remote_set_config", kCommandsLog, unit, set_config),
        make_row("remote_pair_start", kCommandsLog, unit, pair_start),
        make_row("remote_pair_cancel", kCommandsLog, unit, pair_cancel),
        make_row("remote_device_rename", kCommandsLog, unit, device_rename),
        make_row("remote_device_revoke", kCommandsLog, unit, device_revoke),
        make_row("remote_revoke_all", kCommandsLog, unit, revoke_all),
        make_row("remote_firewall_status", kCommandsLog, unit, firewall_status),
        make_row("remote_firewall_change", kCommandsLog, unit, firewall_change),
    };
}

}  // namespace corvane::remote
