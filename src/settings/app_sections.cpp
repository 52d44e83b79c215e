/*
 * Gives the JSON key of each member of the four application-wide sections, one RecordTable
 * specialization per record, and compiles the record codec for each of them here. Each key is
 * spelled exactly as its member's name, and only the AI section adds a make_default.
 */
#include "settings/app_sections.h"

#include "settings/record_table.h"

namespace corvane::settings {

AiSettings default_ai_settings() {
    return AiSettings{};
}

template <>
struct RecordTable<AiSettings> {
    using A = AiSettings;
    static constexpr auto fields = std::make_tuple(
        field("enabled", &A::enabled), field("provider", &A::provider), field("model", &A::model),
        field("imageProvider", &A::imageProvider), field("sendTitles", &A::sendTitles),
        field("effort", &A::effort), field("monthlyTokenWarn", &A::monthlyTokenWarn));
    // Returns the same record as AiSettings{}, so the defaults are those of the member
    // initializers: provider "anthropic", imageProvider "none", effort "medium" and
    // monthlyTokenWarn 2000000.
    static AiSettings make_default() { return default_ai_settings(); }
};

template <>
struct RecordTable<UiSettings> {
    static constexpr auto fields = std::make_tuple(
        field("scale", &UiSettings::scale), field("followSystemContrast", &UiSettings::followSystemContrast),
        field("lastSeenVersion", &UiSettings::lastSeenVersion));
};

template <>
struct RecordTable<UpdateSettings> {
    static constexpr auto fields = std::make_tuple(field("autoCheck", &UpdateSettings::autoCheck),
                                                   field("autoInstall", &UpdateSettings::autoInstall));
};

template <>
struct RecordTable<ReportSettings> {
    static constexpr auto fields = std::make_tuple(field("askAfterCrash", &ReportSettings::askAfterCrash));
};

// These explicit instantiations come after every table, so each codec is built with its record's
// specialization in view.
template struct RecordCodec<AiSettings>;
template struct RecordCodec<UiSettings>;
template struct RecordCodec<UpdateSettings>;
template struct RecordCodec<ReportSettings>;

}  // namespace corvane::settings
