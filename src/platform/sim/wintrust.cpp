// Authenticode on the simulated desk: verdicts by the SHA-256 of a file's content (platform/sim/trust_desk.h).
#include "platform/wintrust.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <openssl/evp.h>

#include <fmt/format.h>

#include "platform/sim/trust_desk.h"
#include "platform/sim/world.h"
#include "platform/utf16.h"

namespace corvane::platform {

namespace sim {

std::optional<std::uint32_t> take_trust_fault(TrustDesk& desk, std::string_view op) {
    // The first fault for op in list order wins. A positive times counts down and the fault is
    // erased at zero, so times 2 fails two calls and lets the third through; a fault whose times
    // is not above zero stays and fires on every call.
    for (auto it = desk.faults.begin(); it != desk.faults.end(); ++it) {
        if (it->op != op) continue;
        const std::uint32_t code = it->code;
        if (it->times > 0 && --it->times == 0) desk.faults.erase(it);
        return code;
    }
    return std::nullopt;
}

// The SHA-256 of a file's bytes as the sandbox holds them; none when it cannot be read.
std::optional<std::string> content_digest(std::string_view windows_path) {
    // A path that does not map into the sandbox, or a file that cannot be opened, gives no digest.
    auto linux_path = sandbox_path(windows_path);
    if (!linux_path) return std::nullopt;
    const int fd = ::open(linux_path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        EVP_DigestUpdate(ctx, buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    // A read error drops the digest, but only after the context is freed and the file closed.
    if (!ok) return std::nullopt;
    std::string out;
    for (unsigned int i = 0; i < length; ++i)
        out += fmt::format("{:02x}", digest[i]);
    return out;
}

}  // namespace sim

namespace {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): what WinVerifyTrust gives for a file it cannot open.
constexpr std::uint32_t kFileNotFound = 0x80070002;

}  // namespace

TrustVerdict verify_file_trust(std::string_view path) {
    auto lock = sim::lock_world();
    sim::TrustDesk& desk = sim::world().trust;
    TrustVerdict verdict;
    // A handle is taken on every call, whatever the verdict, and the state is recorded as open, so
    // each verdict's state must go through close_trust_state.
    const std::uintptr_t handle = desk.nextState++;
    const auto digest = sim::content_digest(path);
    // The digest is computed before any fault is taken, so the file is read even when a fault
    // decides the result. A fault takes priority over an unreadable file, and an unknown digest
    // gives no_signature.
    if (auto fault = sim::take_trust_fault(desk, "verify")) {
        verdict.result = *fault;
    } else if (!digest) {
        verdict.result = kFileNotFound;
    } else if (auto it = desk.signatures.find(*digest); it != desk.signatures.end()) {
        verdict.result = it->second.result;
    } else {
        verdict.result = trust_result::no_signature;
    }
    desk.open[handle] = std::string(path);
    // An unreadable file is stored with an empty digest.
    desk.openDigests[handle] = digest.value_or("");
    desk.calls.push_back({"verify", std::string(path), verdict.result});
    verdict.state = TrustState(handle, std::string(path));
    return verdict;
}

std::optional<CertNameRead> signer_display_name(const TrustState& state, std::size_t buffer_units) {
    auto lock = sim::lock_world();
    sim::TrustDesk& desk = sim::world().trust;
    // The call is recorded with result 0 before any check, even when it goes on to fail.
    desk.calls.push_back({"signer", state.path, 0});
    if (!state.handle || !desk.open.contains(state.handle)) return std::nullopt;
    if (sim::take_trust_fault(desk, "providerData")) return std::nullopt;
    auto digest = desk.openDigests.find(state.handle);
    if (digest == desk.openDigests.end()) return std::nullopt;
    auto sig = desk.signatures.find(digest->second);
    // A name is given only for a verdict of 0 with a chain.
    if (sig == desk.signatures.end() || sig->second.result != 0 || !sig->second.chain) return std::nullopt;
    CertNameRead read;
    read.buffer.assign(buffer_units, u'\0');
    if (buffer_units == 0) return read;
    // A fault or a missing signer gives returned 1, as for an empty name: the buffer holds just
    // the terminator.
    if (sim::take_trust_fault(desk, "certName") || !sig->second.signer) {
        read.returned = 1;
        return read;
    }
    const std::u16string name = utf16_from_utf8(*sig->second.signer);
    // The name is cut to leave room for the terminator, and returned counts it. For example, a
    // four-unit name into 3 units copies 2 and returns 3.
    const std::size_t n = std::min(name.size(), buffer_units - 1);
    std::copy_n(name.begin(), n, read.buffer.begin());
    read.returned = static_cast<std::uint32_t>(n + 1);
    return read;
}

std::uint32_t close_trust_state(TrustState& state) {
    auto lock = sim::lock_world();
    sim::TrustDesk& desk = sim::world().trust;
    std::uint32_t result = 0;
    if (auto fault = sim::take_trust_fault(desk, "close")) result = *fault;
    // The state is forgotten even when a fault is returned, and the handle is zeroed, so a later
    // signer lookup on it gives nothing.
    desk.open.erase(state.handle);
    desk.openDigests.erase(state.handle);
    desk.calls.push_back({"close", state.path, result});
    state.handle = 0;
    return result;
}

}  // namespace corvane::platform
