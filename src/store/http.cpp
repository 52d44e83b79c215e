/*
 * Wraps curl's easy interface behind builder-style client and request settings, and runs one
 * blocking transfer per send call, returning a Response or a TransportError. build checks a
 * ClientBuilder and copies it into a Client. send chooses a proxy, looks up the host name the
 * platform's way, and merges trust roots and connect-to routes from the platform and the client.
 * It also merges the headers, then hands a Transfer on its stack to the body and header callbacks,
 * which fill or stream the answer. curl's global setup runs once, before the first handle is made,
 * and network_error_text turns a failure into a short user text without the request's address.
 */
#include "store/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/http_proxy.h"
#include "platform/net_routes.h"
#include "text/unicode.h"

namespace corvane::http {

namespace {

// Characters allowed in a method or header name: ASCII letters, digits and the listed punctuation.
// Space, colon, control characters and every byte above 0x7f are refused.
bool is_token_char(char c) {
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           extra.find(c) != std::string_view::npos;
}

// Returns why the header cannot be sent, or none when it can. Value bytes are read as unsigned, so
// bytes from 0x80 up pass, while controls other than tab and DEL are refused, which keeps a CR or
// LF from splitting the header line.
std::optional<std::string> header_problem(std::string_view name, std::string_view value) {
    if (name.empty()) return "the header name is empty";
    for (char c : name) {
        if (!is_token_char(c)) return fmt::format("the header name {} is not valid", name);
    }
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return fmt::format("the value of {} is not valid", name);
    }
    return std::nullopt;
}

// Drops every header whose name matches in any ASCII case and then appends the new one, so the
// name appears once and last; "user-agent" replaces an earlier "User-Agent".
void replace_header(std::vector<Header>& headers, std::string_view name, std::string_view value) {
    std::erase_if(headers, [&](const Header& h) { return equals_ignore_ascii_case(h.first, name); });
    headers.emplace_back(std::string(name), std::string(value));
}

// std::call_once makes the global init run a single time even when several threads start their
// first transfer together.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Deleters let unique_ptr free the easy handle and the header and route lists on every return path
// of send.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl returns the head of the list, the same pointer when the list already had items, so
// ownership moves to the result without freeing anything. A null result leaves the list as it was
// and the item is dropped.
void slist_append(Slist& list, const std::string& item) {
    curl_slist* next = curl_slist_append(list.get(), item.c_str());
    if (next) {
        (void)list.release();
        list.reset(next);
    }
}

// Up to this much of an announced body length is reserved before the first byte arrives; a longer body
// grows from there.
constexpr std::size_t kMaxUpFrontReserve = std::size_t{32} << 20;

// State shared by the body and header callbacks through curl's user pointer; it lives on send's
// stack while curl_easy_perform runs. head_given keeps on_head to one call, reserved keeps
// reservation to one, and cut and too_large tell send why on_body returned 0.
struct Transfer {
    CURL* curl = nullptr;
    const RequestBuilder* request = nullptr;
    bool head_given = false;
    Response response;
    std::size_t max_body = 0;
    bool reserved = false;
    bool cut_at_max = false;
    bool too_large = false;
    bool cut = false;
    bool in_new_header_block = true;
};

// Hands the status and headers to a streaming request's head callback once; false stops the transfer.
bool give_head(Transfer& t) {
    // Later calls return true without calling on_head again, so a transfer that already passed its
    // head is not stopped here.
    if (t.head_given) return true;
    t.head_given = true;
    // The status is read when the first body piece arrives, or after the transfer when there was
    // no body.
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.response.status);
    return !t.request->on_head || t.request->on_head(t.response.status, t.response.headers);
}

// curl's write callback. Returning anything other than n makes curl end the transfer with a write
// error, and send reads the flags set here to tell a cut body from an oversized one.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Streaming path: pieces go straight to the caller, the response body stays empty and max_body
    // is not checked.
    if (t->request->on_piece) {
        if (!give_head(*t) || !t->request->on_piece(std::string_view(data, n))) return 0;
        return n;
    }
    if (!t->reserved) {
        // One buffer of the announced size instead of a chain of doublings, each copied and, for a large
        // answer, each fresh memory the system has to hand out again.
        t->reserved = true;
        // -1 stands for no announced length; a failed query counts the same way.
        curl_off_t announced = -1;
        const bool known = curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
                           announced >= 0;
        // The caller's answer is capped by max_body only, not by kMaxUpFrontReserve.
        if (t->request->on_body_start) {
            const std::size_t want = t->request->on_body_start(
                known ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(announced)) : std::nullopt);
            t->response.body.reserve(std::min(want, t->max_body));
        } else if (known && announced > 0) {
            // With the default cap, an announced 100 MiB reserves 32 MiB and an announced 10 KiB
            // reserves 10 KiB; a length of 0, or none, reserves nothing.
            t->response.body.reserve(std::min({static_cast<std::size_t>(announced), t->max_body, kMaxUpFrontReserve}));
        }
    }
    // Example: max_body 1000 with 900 bytes kept and a 200-byte piece gives 1100 > 1000. In cut
    // mode the whole piece is kept, leaving a 1100-byte body; otherwise nothing more is kept and
    // the transfer fails as too large.
    if (t->response.body.size() + n > t->max_body) {
        if (t->cut_at_max) {
            // The caller wants the start only: keep this piece and stop reading.
            t->response.body.append(data, n);
            t->cut = true;
        } else {
            t->too_large = true;
        }
        return 0;  // makes curl stop with a write error
    }
    t->response.body.append(data, n);
    return n;
}

// curl's header callback, called once per raw line, including status lines and the blank line that
// ends each block.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    // Trailing CR and LF are stripped, so the blank end-of-block line becomes empty and is skipped
    // below as a line without a colon.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A proxy's CONNECT answer or an interim 1xx answer precede the real one: keep the last block.
        t->response.headers.clear();
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view value = line.substr(colon + 1);
    // Only leading spaces and tabs are trimmed from the value; trailing spaces stay.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

// Sorts curl codes into the kinds network_error_text picks its text from. TLS, certificate and
// proxy failures count as connection failures, and every code not listed counts as other.
TransportErrorKind classify(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return TransportErrorKind::timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_PROXY:
            return TransportErrorKind::connect;
        default:
            return TransportErrorKind::other;
    }
}

// The proxy of a request: the client's own where it has one, else the platform's for the address. A
// setting the platform cannot use fails with a description that continues "Network error: ".
Result<platform::HttpProxy> request_proxy(const Client& client, const std::string& url) {
    // A client proxy with no no_proxy of its own gets "", so no host bypasses it.
    if (client.proxy) return platform::HttpProxy{*client.proxy, client.no_proxy.value_or("")};
    auto chosen = platform::proxy_for_url(url);
    if (!chosen) {
        std::string description = std::move(chosen.error());
        // Lower-cases the first character so the description reads on after "Network error: ".
        if (!description.empty()) description[0] = ascii_lower(description[0]);
        return fail(std::move(description));
    }
    // The client's no_proxy replaces the platform's list; it is not added to it.
    if (client.no_proxy) chosen->no_proxy = *client.no_proxy;
    return chosen;
}

// The host a request looks up first: the proxy's when there is one, else the address's own; none when the
// text does not parse (curl then reports the address itself).
std::optional<std::pair<std::string, std::string>> lookup_host(const std::string& proxy, const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    const std::string& text = proxy.empty() ? url : proxy;
    std::optional<std::pair<std::string, std::string>> out;
    // CURLU_GUESS_SCHEME lets a proxy given as bare "host:port" parse, and
    // CURLU_NON_SUPPORT_SCHEME accepts schemes curl was not built for.
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
            (void)curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
            out.emplace(host, port ? port : "");
        }
        // Both strings and the handle are freed on every path, whether or not the parts were
        // found.
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

// Whether the address's scheme is one this client speaks (curl refuses the others without connecting).
bool scheme_allowed(const Client& client, std::string_view url) {
    const auto has_scheme = [&](std::string_view scheme) {
        return url.size() > scheme.size() && equals_ignore_ascii_case(url.substr(0, scheme.size()), scheme);
    };
    return has_scheme("https://") || (!client.https_only && has_scheme("http://"));
}

// Whether a "HOST:PORT:..." entry sends this host and port elsewhere (an empty PORT: any port).
bool routed(const std::vector<std::string>& entries, const std::string& host, const std::string& port) {
    for (const std::string& entry : entries) {
        const auto colon = entry.find(':');
        if (colon == std::string::npos || !equals_ignore_ascii_case(entry.substr(0, colon), host)) continue;
        const auto next = entry.find(':', colon + 1);
        // Takes the text between the first and second colon; an entry with a single colon yields
        // everything after it.
        const std::string want = entry.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1);
        if (want.empty() || want == port) return true;
    }
    return false;
}

// Rounds up, so 1500 µs becomes 2 ms and 1 ns becomes 1 ms rather than 0, which curl reads as no
// limit. Zero or negative durations give 0.
long as_ms(std::chrono::nanoseconds d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms <= 0 ? 0 : static_cast<long>(ms);
}

}  // namespace

std::string user_agent() {
    return std::string("Tessaly/") + TESSALY_VERSION;
}

// The first failure sticks: later steps return the builder unchanged.
ClientBuilder set_default_header(ClientBuilder builder, std::string_view name, std::string_view value) {
    if (builder.failure) return builder;
    if (auto problem = header_problem(name, value)) {
        builder.failure = *problem;
        return builder;
    }
    replace_header(builder.default_headers, name, value);
    return builder;
}

ClientBuilder set_user_agent(ClientBuilder builder) {
    return set_default_header(std::move(builder), "User-Agent", user_agent());
}

Result<Client> build(const ClientBuilder& builder) {
    if (builder.failure) return fail(fmt::format("Cannot create the HTTP client: {}", *builder.failure));
    init_curl_once();
    Client client;
    client.total_timeout = builder.total_timeout;
    client.connect_timeout = builder.connect_timeout;
    client.default_headers = builder.default_headers;
    client.https_only = builder.https_only;
    client.follow_redirects = builder.follow_redirects;
    client.proxy = builder.proxy;
    client.no_proxy = builder.no_proxy;
    client.trust_roots_pem = builder.trust_roots_pem;
    client.connect_to = builder.connect_to;
    // Only colons are counted: an entry needs at least three, so "a:b:c:d" passes and "a:b:c"
    // fails the whole build.
    for (const auto& entry : client.connect_to) {
        if (std::ranges::count(entry, ':') < 3) {
            return fail(
                fmt::format("Cannot create the HTTP client: the connect-to entry {} is not valid", entry));
        }
    }
    return client;
}

Result<Client> build_http_client(std::chrono::nanoseconds total_timeout) {
    ClientBuilder builder;
    builder.total_timeout = total_timeout;
    return build(set_user_agent(std::move(builder)));
}

RequestBuilder request(std::string_view method, std::string_view url) {
    RequestBuilder r;
    r.method = std::string(method);
    r.url = std::string(url);
    // A bad method is recorded rather than refused here; send reports it before contacting
    // anything.
    if (method.empty() || !std::ranges::all_of(method, is_token_char))
        r.failure = "the request method is not valid";
    return r;
}

RequestBuilder with_json_body(RequestBuilder builder) {
    if (builder.failure) return builder;
    // replace_header ignores case, so this also replaces a Content-Type set earlier under any
    // spelling.
    replace_header(builder.headers, "content-type", "application/json");
    return builder;
}

// Returns the first match in received order; later headers with the same name are not seen.
std::optional<std::string> header_value(const Response& response, std::string_view name) {
    for (const auto& [n, v] : response.headers) {
        if (equals_ignore_ascii_case(n, name)) return v;
    }
    return std::nullopt;
}

std::expected<Response, TransportError> send(const Client& client, const RequestBuilder& req) {
    // Every error carries the request's address so network_error_text can strip it from the
    // description.
    auto error = [&](TransportErrorKind kind, std::string description) {
        return std::unexpected(TransportError{kind, std::move(description), req.url});
    };
    if (req.failure) return error(TransportErrorKind::other, *req.failure);
    init_curl_once();
    CurlHandle curl(curl_easy_init());
    if (!curl) return error(TransportErrorKind::other, "the HTTP library could not start a transfer");
    CURL* c = curl.get();

    // curl writes its detailed message here, so the buffer has to outlive curl_easy_perform.
    char error_buffer[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.curl = c;
    // The request is referenced, not copied; on_head, on_piece and on_body_start are called
    // through this pointer during the transfer.
    transfer.request = &req;
    transfer.max_body = req.max_body;
    transfer.cut_at_max = req.cut_body_at_max;

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The same list limits redirects, so with https_only a redirect cannot move the transfer to
    // plain http.
    const char* protocols = client.https_only ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, client.follow_redirects ? 1L : 0L);
    // The limit matters only when following is on; with it off, 3xx answers come back as
    // responses.
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, as_ms(client.connect_timeout));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, as_ms(client.total_timeout));
    // Only an address the client may ask for is worth asking the platform's proxy about.
    platform::HttpProxy proxy;
    // An address with a refused scheme skips the proxy lookup; the proxy stays default-constructed
    // and curl refuses the scheme itself.
    if (scheme_allowed(client, req.url)) {
        auto chosen = request_proxy(client, req.url);
        if (!chosen) return error(TransportErrorKind::other, std::move(chosen.error()));
        proxy = std::move(*chosen);
    }
    // An explicit empty proxy keeps the library from reading the environment itself.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
    // Lets curl refuse an answer whose announced size already exceeds the cap
    // (CURLE_FILESIZE_EXCEEDED below). It is left off when cutting or streaming, since those must
    // keep reading past the cap or ignore it.
    if (!req.cut_body_at_max && !req.on_piece)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_body));

    // The platform's routes (a test desk's fakes) come first; the client's own entries follow, and curl
    // takes the first entry that matches.
    const platform::OutgoingRoutes routes = platform::outgoing_routes();
    // The name is looked up the platform's way: a name sent elsewhere by a route needs no lookup, and an
    // address whose scheme is refused is refused before any lookup (curl says so below).
    if (auto host = scheme_allowed(client, req.url) ? lookup_host(proxy.proxy, req.url) : std::nullopt;
        host && !routed(routes.connect_to, host->first, host->second) &&
        !routed(client.connect_to, host->first, host->second) && platform::resolve_host_name(host->first) != 0)
        return error(TransportErrorKind::connect, fmt::format("Could not resolve host: {}", host->first));
    // Platform roots come first and the client's follow in one PEM text; with only one of the two
    // set, that one is used alone.
    std::optional<std::string> trust_roots = client.trust_roots_pem;
    if (routes.trust_roots_pem) trust_roots = *routes.trust_roots_pem + trust_roots.value_or("");
    curl_blob roots{};
    if (trust_roots) {
        roots.data = const_cast<char*>(trust_roots->data());
        roots.len = trust_roots->size();
        // CURL_BLOB_COPY makes curl keep its own copy of the PEM text.
        roots.flags = CURL_BLOB_COPY;
        // The same roots check a TLS proxy's certificate.
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &roots);
        curl_easy_setopt(c, CURLOPT_PROXY_CAINFO_BLOB, &roots);
    }
    // The list is freed when send returns, after curl_easy_perform has finished with it.
    Slist connect_to;
    for (const auto& entry : routes.connect_to)
        slist_append(connect_to, entry);
    for (const auto& entry : client.connect_to)
        slist_append(connect_to, entry);
    if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());

    // Request headers: the client's defaults, then the request's own, each name once.
    std::vector<Header> headers = client.default_headers;
    // A request header replaces a default one of the same name in any case, so each name is sent
    // once.
    for (const auto& [name, value] : req.headers)
        replace_header(headers, name, value);
    Slist header_list;
    bool has_user_agent = false;
    for (const auto& [name, value] : headers) {
        if (equals_ignore_ascii_case(name, "User-Agent")) has_user_agent = true;
        // curl sends "Name;" as a header with an empty value; "Name:" would remove the header
        // instead.
        slist_append(header_list, value.empty() ? name + ";" : name + ": " + value);
    }
    // Without a header of its own curl sends none; "Expect: 100-continue" only slows a POST down.
    slist_append(header_list, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    if (!has_user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, nullptr);

    // HEAD uses NOBODY so curl does not wait for a body; any other method is sent verbatim as a
    // custom request.
    if (req.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    // Methods other than GET and HEAD always send the body with its exact size, so an empty body
    // goes out as zero bytes. curl reads req.body in place during the transfer.
    if (!req.body.empty() || (req.method != "GET" && req.method != "HEAD")) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    }

    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);

    // Blocks until the whole answer has been read, or until a callback, a time-out or another
    // failure ends the transfer.
    const CURLcode code = curl_easy_perform(c);
    // A streamed answer without body pieces never reached give_head, so on_head runs here, and a
    // false answer fails the send.
    if (code == CURLE_OK && req.on_piece && !give_head(transfer))
        return error(TransportErrorKind::other, "the transfer was stopped");
    // A cut body ends in a curl write error, but the answer is complete as far as the caller
    // asked, so the status is read and the response returned.
    if (code != CURLE_OK && transfer.cut) {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
        return std::move(transfer.response);
    }
    if (code != CURLE_OK) {
        // The size limit can trip in on_body or, from the announced length, inside curl; both
        // produce the same error.
        if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
            return error(TransportErrorKind::too_large,
                         fmt::format("the answer is larger than {} bytes", req.max_body));
        }
        // The buffer's detailed text is preferred; curl's generic text for the code is used when
        // the buffer stayed empty.
        std::string description = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
        return error(classify(code), std::move(description));
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

// Time-outs and connection failures get fixed texts; other failures show their description,
// cleaned.
std::string network_error_text(const TransportError& error) {
    switch (error.kind) {
        case TransportErrorKind::timeout:
            return "The server did not answer in time";
        case TransportErrorKind::connect:
            return "Cannot connect to the server (check your connection)";
        case TransportErrorKind::too_large:
        case TransportErrorKind::other:
            break;
    }
    std::string description = error.description;
    if (!error.url.empty()) {
        for (auto at = description.find(error.url); at != std::string::npos;
             at = description.find(error.url, at)) {
            description.replace(at, error.url.size(), "<address>");
        }
    }
    const std::string cleaned = remove_control_chars(description);
    // take_scalars caps the user text at 200 after control characters are removed.
    return "Network error: " + std::string(take_scalars(cleaned, 200));
}

}  // namespace corvane::http
