/*
 * Runs the local half of a PKCE sign-in: a random verifier, its S256 challenge, a sign-in address
 * whose callback points at a local port, and a wait for the browser's redirect on that port.
 * make_verifier feeds pkce_challenge, and its result goes into sign_in_address.
 * wait_for_oauth_callback then accepts loopback connections and reads up to the end of the header
 * block. It lets judge_callback_request choose the status and code, and answers with a localized
 * page from oauth_result_page and oauth_response_text. The wait ends at the first 200, after 120
 * seconds, on a listener error, or once the shared generation counter differs from the caller's
 * value.
 */
#include "ai/oauth.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <vector>

#include "ai/net.h"
#include "platform/clock.h"
#include "platform/hash.h"
#include "platform/random.h"
#include "platform/tcp_socket.h"
#include "text/unicode.h"

namespace corvane::ai {

namespace {

struct PageTexts {
    std::string_view tag;
    std::string_view success;
    std::string_view failure;
};

// Entry 0 is the fallback, and entries 3 and 4 are picked by position in texts_for's zh rule, so
// the order of the rows matters.
constexpr PageTexts kPageTexts[] = {
    {"en", "Signed in. You can close this tab.", "Sign-in failed. You can close this tab and try again."},
    {"ko", "로그인되었습니다. 이 탭을 닫아도 됩니다.", "로그인하지 못했습니다. 이 탭을 닫고 다시 시도하세요."},
    {"ja", "サインインしました。このタブは閉じてかまいません。", "サインインできませんでした。このタブを閉じてもう一度お試しください。"},
    {"zh-Hant", "已登入。您可以關閉此分頁。", "登入失敗。請關閉此分頁後再試一次。"},
    {"zh", "已登录。你可以关闭此标签页。", "登录失败。请关闭此标签页后重试。"},
    {"es", "Sesión iniciada. Ya puedes cerrar esta pestaña.", "No se pudo iniciar sesión. Cierra esta pestaña e inténtalo de nuevo."},
    {"fr", "Connexion réussie. Vous pouvez fermer cet onglet.", "La connexion a échoué. Fermez cet onglet et réessayez."},
    {"de", "Angemeldet. Du kannst diesen Tab jetzt schließen.", "Anmeldung fehlgeschlagen. Schließe diesen Tab und versuche es erneut."},
    {"pt", "Login concluído. Você já pode fechar esta aba.", "Não foi possível entrar. Feche esta aba e tente novamente."},
    {"ru", "Вход выполнен. Эту вкладку можно закрыть.", "Не удалось войти. Закройте вкладку и попробуйте снова."},
    {"it", "Accesso eseguito. Puoi chiudere questa scheda.", "Accesso non riuscito. Chiudi questa scheda e riprova."},
    {"vi", "Đã đăng nhập. Bạn có thể đóng thẻ này.", "Không thể đăng nhập. Hãy đóng thẻ này và thử lại."},
};

// Only a first subtag of exactly two ASCII letters is looked up. "ko-KR" matches "ko"; "zh-TW" or
// "zh-Hant-HK" gives entry 3 and any other "zh" gives entry 4. "fil" or an empty tag falls back to
// entry 0.
const PageTexts& texts_for(std::string_view tag) {
    const std::string_view first = tag.substr(0, tag.find('-'));
    if (first.size() == 2 && is_ascii_letter(static_cast<unsigned char>(first[0])) &&
        is_ascii_letter(static_cast<unsigned char>(first[1]))) {
        if (first == "zh")
            return tag.find("TW") != std::string_view::npos || tag.find("Hant") != std::string_view::npos
                       ? kPageTexts[3]
                       : kPageTexts[4];
        for (const PageTexts& t : kPageTexts)
            if (t.tag == first) return t;
    }
    return kPageTexts[0];
}

// Every status not listed gets "Bad Request", which covers the 400 that judge_callback_request
// gives for most refusals.
std::string_view reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 431: return "Request Header Fields Too Large";
        default: return "Bad Request";
    }
}

// The unreserved set of RFC 3986. It decides what percent_encode leaves as is and which characters
// a callback code may hold.
bool unreserved(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool is_loopback(const platform::NetAddress& a) {
    if (!a.v6) return a.bytes[0] == 127;
    for (int i = 0; i < 15; ++i)
        if (a.bytes[i] != 0) return false;
    return a.bytes[15] == 1;
}

void answer(platform::TcpConnection& c, int status, std::string_view language) {
    const std::string text = oauth_response_text(status, oauth_result_page(language, status == 200));
    std::string_view rest = text;
    while (!rest.empty()) {
        auto sent = platform::send_some(c, rest);
        // Sends until every byte is out. An error or a zero-byte send just stops the answer, since
        // the connection is closed right after in either case.
        if (!sent || *sent == 0) break;
        rest.remove_prefix(*sent);
    }
}

}  // namespace

// Each three bytes become four characters; a tail of one byte gives two characters and a tail of
// two gives three, with no padding. The verifier's 32 bytes make ten full groups (40 characters)
// plus a two-byte tail, 43 in all; a SHA-256 digest is likewise 43.
std::string base64url(std::span<const std::uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
    }
    if (bytes.size() - i == 1) {
        const std::uint32_t v = bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
    } else if (bytes.size() - i == 2) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
    }
    return out;
}

Result<SecretText> make_verifier() {
    std::array<std::uint8_t, 32> bytes{};
    if (!platform::secure_random_bytes(bytes)) return fail("No secure random source available");
    SecretText v(base64url(bytes));
    // The random bytes are cleared through a volatile pointer, so the stores are not dropped as
    // dead writes once the verifier text exists.
    volatile std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
    return v;
}

Result<std::string> pkce_challenge(std::string_view verifier) {
    auto hash = platform::create_sha256_hash();
    // Any failure to create, feed or finish the hash returns the same text as a missing random
    // source.
    if (!hash || !platform::hash_data(*hash, verifier)) return fail("No secure random source available");
    auto digest = platform::finish_hash(*hash);
    if (!digest) return fail("No secure random source available");
    return base64url(*digest);
}

std::string percent_encode(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (unreserved(c))
            out += c;
        else
            out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return out;
}

std::string sign_in_address(std::uint16_t port, std::string_view challenge) {
    // The challenge is base64url and holds only unreserved characters, so it goes in without
    // encoding, while the callback address is encoded.
    return fmt::format("https://{}/auth?callback_url={}&code_challenge={}&code_challenge_method=S256", kOpenRouterHost,
                       percent_encode(fmt::format("http://localhost:{}/callback", port)), challenge);
}

std::string oauth_result_page(std::string_view language, bool success) {
    const PageTexts& t = texts_for(language);
    return fmt::format(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tessaly</title></head><body style=\"font:16px "
        "system-ui,sans-serif;display:grid;place-items:center;height:90vh;margin:0;background:#0f1117;color:#eef0f6\">"
        "<div><b>Tessaly</b><p>{}</p></div></body></html>",
        success ? t.success : t.failure);
}

std::string oauth_response_text(int status, std::string_view page) {
    // Content-Length is the page's size in bytes, which counts the UTF-8 bytes of the non-ASCII
    // texts. "Connection: close" matches closing the connection right after the answer.
    return fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Security-Policy: default-src 'none'; "
        "style-src 'unsafe-inline'\r\nCache-Control: no-store\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        status, reason(status), page.size(), page);
}

CallbackVerdict judge_callback_request(std::string_view received) {
    if (received.size() > kCallbackHeaderCap) return {431, {}};
    if (!valid_utf8(received)) return {400, {}};
    const auto lf = received.find('\n');
    // Only empty input fails here; a request line that came without any newline, before close or
    // time-out, is still judged.
    if (lf == std::string_view::npos && received.empty()) return {400, {}};
    std::string_view line = received.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> parts;
    // Splits on single spaces, so a doubled space produces an empty part and more than three
    // parts, which gives 400.
    for (std::size_t start = 0;;) {
        const auto space = line.find(' ', start);
        parts.push_back(line.substr(start, space - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    if (parts.size() != 3 || !parts[2].starts_with("HTTP/1.")) return {400, {}};
    if (parts[0] != "GET") return {405, {}};
    const std::string_view target = parts[1];
    const auto q = target.find('?');
    // The path must be exactly "/callback", so "/callback/" or "/favicon.ico" gets 404. Query
    // parameters other than code are ignored.
    if (target.substr(0, q) != "/callback") return {404, {}};
    const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    std::optional<std::string_view> code;
    for (std::size_t start = 0;;) {
        const auto amp = query.find('&', start);
        const std::string_view part = query.substr(start, amp - start);
        if (part.starts_with("code=")) {
            // A second "code=" parameter refuses the request rather than picking one of the two.
            if (code) return {400, {}};
            code = part.substr(5);
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    // The code must be 1 to 512 characters, all unreserved, so a percent-escaped code is refused.
    // Example: "GET /callback?code=ab-9 HTTP/1.1\r\n\r\n" gives {200, "ab-9"}.
    if (!code || code->empty() || code->size() > 512) return {400, {}};
    for (char c : *code)
        if (!unreserved(c)) return {400, {}};
    return {200, std::string(*code)};
}

Result<SecretText> wait_for_oauth_callback(platform::ListeningSocket listener, std::string language,
                                           const std::atomic<std::uint64_t>& generation, std::uint64_t mine) {
    // Closes the listener on every way out, including the early failures before the loop.
    struct Closer {
        platform::ListeningSocket& s;
        ~Closer() { platform::close_listening_socket(s); }
    } closer{listener};
    if (auto nb = platform::set_listener_non_blocking(listener); !nb)
        return fail(fmt::format("Cannot listen for the sign-in callback: {}", nb.error().text()));
    const auto deadline = platform::mono_now() + std::chrono::seconds(120);
    // Checked before the first accept, so a sign-in cancelled while the listener was being set up
    // ends at once.
    if (generation.load() != mine) return fail("Sign-in was cancelled");
    for (;;) {
        if (platform::mono_now() >= deadline) return fail("Sign-in timed out (2 minutes). Please try again.");
        auto accepted = platform::accept_connection(listener);
        if (!accepted) {
            // "Would block" only means no connection is waiting; the loop polls every 80 ms, so
            // cancellation and the deadline are noticed within about one sleep or one connection's
            // handling.
            if (accepted.error().code != platform::wsaewouldblock)
                return fail(fmt::format("Sign-in listener failed: {}", accepted.error().text()));
            platform::sleep_for(std::chrono::milliseconds(80));
        } else {
            platform::TcpConnection c = *accepted;
            if (is_loopback(c.peer)) {
                (void)platform::set_connection_blocking(c, 5000);
                SecretText received;
                std::array<char, 1024> chunk{};
                // Reads until close, error, more than kCallbackHeaderCap bytes, or the blank line
                // that ends the headers. Input over the cap is then judged 431.
                for (;;) {
                    auto n = platform::receive_some(c, chunk);
                    if (!n || *n == 0) break;
                    received.text.append(chunk.data(), *n);
                    if (received.text.size() > kCallbackHeaderCap) break;
                    if (received.text.size() >= 4 && received.text.find("\r\n\r\n") != std::string::npos) break;
                }
                CallbackVerdict verdict = judge_callback_request(received.text);
                answer(c, verdict.status, language);
                platform::close_connection(c);
                // Any other verdict is answered with the failure page and the wait goes on, so a
                // stray request such as a favicon fetch does not end the sign-in.
                if (verdict.status == 200) return SecretText(std::move(verdict.code));
            } else {
                // Peers that are not loopback are closed without any answer.
                platform::close_connection(c);
            }
        }
        if (generation.load() != mine) return fail("Sign-in was cancelled");
    }
}

}  // namespace corvane::ai
