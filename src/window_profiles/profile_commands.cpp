/*
 * Builds the command rows of the window-profile page. Each row checks its arguments when the
 * command arrives and returns a CommandBody closure that does the work later. That closure
 * captures a ProfileCommandContext by value, whose shared pointers keep the application state and
 * the dependencies alive until it runs. The commands that answer with a profile share
 * profile_answer, which turns the profile into compact JSON or passes its error on.
 * approvals_from_hooks wires the refresh and forget approval operations to the hooks on the state.
 */
#include "window_profiles/profile_commands.h"

#include "json/codec.h"
#include "settings/window_profile.h"
#include "store/state.h"
#include "window_profiles/profile_capture.h"
#include "window_profiles/profile_edits.h"

namespace corvane::window_profiles {

namespace {

// Passed by value into every row and every body; all copies share the same state and dependencies.
struct ProfileCommandContext {
    std::shared_ptr<store::AppState> state;
    std::shared_ptr<const ProfileCommandDeps> deps;
    const ApprovalOps& approvals() const { return deps->approvals; }
};

constexpr std::string_view kProfileCommandsLog = "corvane_lib::commands";
constexpr std::string_view kPreviewTarget = "corvane_lib::commands14";
constexpr std::size_t kMaxPreviewNameBytes = 256;

// Passes the error through, or answers with the profile as compact JSON text.
Result<Answer> profile_answer(const Result<settings::WindowProfile>& profile) {
    if (!profile) return fail(profile.error());
    return Answer{JsonText{settings::to_compact_json(*profile)}};
}

using Body = std::function<Result<settings::WindowProfile>(const ProfileCommandContext&, const std::string&, const std::string&)>;

// A command of a name and a new name answering a profile.
CommandRow renaming_row(std::string_view command, const ProfileCommandContext& context, Body body) {
    // Both names are read and checked before the body is made, so a missing argument fails without
    // touching the state.
    return make_row(command, kProfileCommandsLog, context, [body](const ProfileCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto name = args.text("name");
        if (!name) return fail(name.error());
        auto new_name = args.text("newName");
        if (!new_name) return fail(new_name.error());
        return CommandBody([c, body, name = *name, new_name = *new_name]() -> Result<Answer> {
            return profile_answer(body(c, name, new_name));
        });
    });
}

CommandRow capture_row(std::string_view command, const ProfileCommandContext& context, bool takes_mode) {
    return make_row(command, kProfileCommandsLog, context, [takes_mode](const ProfileCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto name = args.text("name");
        if (!name) return fail(name.error());
        // Rows built without a mode, such as save_window_layout, always capture in "replace" mode.
        std::string mode = "replace";
        if (takes_mode) {
            auto given = args.text("mode");
            if (!given) return fail(given.error());
            mode = *given;
        }
        return CommandBody([c, name = *name, mode]() -> Result<Answer> {
            return profile_answer(save_window_profile(*c.state, c.approvals(), name, mode));
        });
    });
}

CommandRow delete_row(std::string_view command, const ProfileCommandContext& context) {
    return make_row(command, kProfileCommandsLog, context, [](const ProfileCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto name = args.text("name");
        if (!name) return fail(name.error());
        return CommandBody([c, name = *name]() -> Result<Answer> {
            // Taken before the body, so it exists even when the delete then fails.
            if (c.state->hooks.create_automatic_backup) c.state->hooks.create_automatic_backup(*c.state, "delete");
            // A failed delete passes its error on; a successful one answers with a default
            // json::Value.
            if (Status s = delete_window_profile(*c.state, c.approvals(), name); !s) return fail(s.error());
            return Answer{json::Value()};
        });
    });
}

}  // namespace

// Only refresh and forget are set. move, keep_matching and launch_permissions stay empty, so
// callers that test them skip those steps. Each hook is looked up at call time, so a hook
// installed after this runs is still used.
ApprovalOps approvals_from_hooks(std::shared_ptr<store::AppState> state) {
    ApprovalOps ops;
    ops.refresh = [state](settings::WindowProfile& profile) {
        if (state->hooks.refresh_launch_approved) state->hooks.refresh_launch_approved(profile);
    };
    ops.forget = [state](std::string_view name) {
        if (state->hooks.forget_launch_approvals) state->hooks.forget_launch_approvals(name);
    };
    return ops;
}

CommandRows window_profile_command_rows(std::shared_ptr<store::AppState> state, ProfileCommandDeps deps) {
    // The dependencies are moved into one shared, constant copy that every row uses.
    const ProfileCommandContext context{std::move(state), std::make_shared<const ProfileCommandDeps>(std::move(deps))};
    CommandRows rows;

    rows.push_back(make_row("get_window_profiles", kProfileCommandsLog, context, [](const ProfileCommandContext& c, const CommandArgs&) -> Result<CommandBody> {
        return CommandBody([c]() -> Result<Answer> {
            std::vector<settings::WindowProfile> profiles;
            {
                std::lock_guard lock(c.state->settings_mutex);
                profiles = c.state->settings.windowProfiles;
            }
            std::string out = "[";
            for (settings::WindowProfile& p : profiles) {
                if (c.approvals().refresh) c.approvals().refresh(p);
                // A comma goes before every profile but the first; the first is recognised by the
                // output still being just "[".
                if (out.size() > 1) out += ',';
                out += settings::to_compact_json(p);
            }
            out += ']';
            return Answer{JsonText{std::move(out)}};
        });
    }));

    rows.push_back(capture_row("save_window_layout", context, false));
    rows.push_back(capture_row("capture_into_profile", context, true));

    rows.push_back(renaming_row("rename_window_profile", context, [](const ProfileCommandContext& c, const std::string& name, const std::string& to) {
        return rename_window_profile(*c.state, c.approvals(), name, to);
    }));
    rows.push_back(renaming_row("duplicate_window_profile", context, [](const ProfileCommandContext& c, const std::string& name, const std::string& to) {
        return duplicate_window_profile(*c.state, c.approvals(), name, to);
    }));

    rows.push_back(make_row("update_window_profile", kProfileCommandsLog, context, [](const ProfileCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto value = args.required("profile");
        if (!value) return fail(value.error());
        // The profile is decoded from JSON before the body is made, and a decoding failure is
        // reported as an invalid "profile" argument.
        auto profile = json::Codec<settings::WindowProfile>::from_value(**value);
        if (!profile) return fail(args.invalid("profile", profile.error()));
        return CommandBody([c, profile = std::move(*profile)]() -> Result<Answer> {
            return profile_answer(update_window_profile(*c.state, c.approvals(), profile));
        });
    }));

    // Two command names run the same delete.
    rows.push_back(delete_row("delete_window_profile", context));
    rows.push_back(delete_row("delete_window_layout", context));

    // Answers with the restore plan of the named profile as JSON, without icons.
    rows.push_back(make_row("preview_window_profile", kProfileCommandsLog, context, [](const ProfileCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto name = args.text("name");
        if (!name) return fail(name.error());
        return CommandBody([c, name = *name]() -> Result<Answer> {
            auto in = plan_for_preview(*c.state, c.approvals(), name);
            if (!in) return fail(in.error());
            return Answer{restore_plan_json(in->plan)};
        });
    }));

    // Builds the same plan under another log target, but refuses names over 256 bytes before any
    // lookup. Its answer is the preview sheet, with program icons taken from the dependencies.
    rows.push_back(make_row("wp_preview_plan", kPreviewTarget, context, [](const ProfileCommandContext& c, const CommandArgs& args) -> Result<CommandBody> {
        auto name = args.text("name");
        if (!name) return fail(name.error());
        if (name->size() > kMaxPreviewNameBytes) return fail("Invalid profile name");
        return CommandBody([c, name = *name]() -> Result<Answer> {
            auto in = plan_for_preview(*c.state, c.approvals(), name);
            if (!in) return fail(in.error());
            return Answer{preview_plan_json(*in, c.deps->icon_of)};
        });
    }));
    return rows;
}

}  // namespace corvane::window_profiles
