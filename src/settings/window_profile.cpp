/*
 * Key tables of window profiles, their entries and launch approvals, the codec instantiations, and
 * two default builders. A profile's entries key runs each entry through the ProfileEntry table,
 * and an entry's approval goes through the LaunchApproval table. Keys come out in the order listed
 * here, not in member order.
 */
#include "settings/window_profile.h"

#include "settings/record_table.h"

namespace corvane::settings {

template <>
struct RecordTable<LaunchApproval> {
    using A = LaunchApproval;
    static constexpr auto fields = std::make_tuple(
        field("exePath", &A::exePath), field("args", &A::args), field("workingDir", &A::workingDir),
        field("sha256", &A::sha256), field("approvedAt", &A::approvedAt));
};

template <>
struct RecordTable<ProfileEntry> {
    using E = ProfileEntry;
    // Keys follow this list, not ProfileEntry's member order, which is arranged so the flags fill
    // padding. launchApproved is write_only and omit_when_absent: no read text ever sets it, and
    // an entry without an approval writes no such key.
    static constexpr auto fields = std::make_tuple(
        field("enabled", &E::enabled), field("exe", &E::exe), field("exePath", &E::exePath),
        field("className", &E::className), field("title", &E::title), field("titleMatch", &E::titleMatch),
        field("titlePattern", &E::titlePattern), field("monitor", &E::monitor), field("rect", &E::rect),
        field("rel", &E::rel), field("normalRect", &E::normalRect), field("showCmd", &E::showCmd),
        field("placementFlags", &E::placementFlags), field("minimized", &E::minimized),
        field("maximized", &E::maximized), field("topmost", &E::topmost), field("zOrder", &E::zOrder),
        field("scale", &E::scale), field("ignoreIfMinimized", &E::ignoreIfMinimized),
        field("launchIfMissing", &E::launchIfMissing), field("launchArgs", &E::launchArgs),
        field("workingDir", &E::workingDir),
        field("launchApproved", &E::launchApproved, write_only | omit_when_absent));
};

template <>
struct RecordTable<WindowProfile> {
    using P = WindowProfile;
    // bindToTopology is the one optional member of a profile; unlike Rule's optional keys it
    // carries no omit_when_absent flag.
    static constexpr auto fields = std::make_tuple(
        field("name", &P::name), field("createdAt", &P::createdAt), field("updatedAt", &P::updatedAt),
        field("monitors", &P::monitors), field("entries", &P::entries), field("fallback", &P::fallback),
        field("bindToTopology", &P::bindToTopology), field("autoApplyOnTopology", &P::autoApplyOnTopology),
        field("hotkey", &P::hotkey), field("includeMinimized", &P::includeMinimized),
        field("restoreZOrder", &P::restoreZOrder), field("launchMissing", &P::launchMissing),
        field("fingerprint", &P::fingerprint));
};

// Instantiated after all three tables, and in that order: LaunchApproval is needed by entries, and
// entries by profiles.
template struct RecordCodec<LaunchApproval>;
template struct RecordCodec<ProfileEntry>;
template struct RecordCodec<WindowProfile>;

// Returns WindowProfile{}: fallback "nearest", restoreZOrder on, and every other flag off.
WindowProfile default_window_profile() {
    return WindowProfile{};
}
// Returns ProfileEntry{}: enabled, titleMatch "smart", showCmd 1, scale 1.0, and no launch
// approval.
ProfileEntry default_profile_entry() {
    return ProfileEntry{};
}

}  // namespace corvane::settings
