// The simulated desk's Authenticode verdicts and version resources, the world's "authenticode" part:
//
//   "authenticode": {
//     "signatures": {"<SHA-256 of the file's bytes>": {"result": 0 | "0x800B0100", "signer": "OSKAMERE" | null,
//                                                      "chain": true}},
//     "versionBlocks": {"<SHA-256>": {"translations": [[1033, 1200]],
//                                     "strings": {"040904b0": {"ProductVersion": "1.15.0"}},
//                                     "fixed": [1, 15, 0, 0], "fixedSignature": 4277077181, "fixedLength": 52,
//                                     "resourceSize": 4194305}},
//     "faults": [{"op": "verify" | "providerData" | "certName" | "close" | "versionSize" | "versionInfo",
//                 "code": 5, "times": 1}]
//   }
//
// A verdict and a block belong to a file's content, not to its name: a file whose bytes changed loses both.
// Content the desk does not know is unsigned (TRUST_E_NOSIGNATURE) and has no version resource
// (ERROR_RESOURCE_TYPE_NOT_FOUND). "signer": null gives a certificate without a name; "chain": false a
// signer whose chain is empty; "fixed": null a block without fixed file information. "resourceSize" gives
// the file's version resource a size other than its block's: GetFileVersionInfoSizeW answers it (0 with no
// error set, as for an empty resource) and GetFileVersionInfoW copies the block cut to it or followed by
// zero bytes up to it. A fault of
// "verify" makes WinVerifyTrust give its code, "providerData" makes the provider data missing, "certName"
// makes CertGetNameStringW give 1 (no name), "versionSize"/"versionInfo" fail those calls with the code.
// The part also shows, for tests, every call made ("calls": op, path, result) and the verification states
// that were not closed ("openStates").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "result.h"

namespace corvane::platform::sim {

struct SimSignature {
    std::uint32_t result = 0;
    std::optional<std::string> signer = "OSKAMERE";
    bool chain = true;
};

struct SimVersionBlock {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;  // language, code page
    std::map<std::string, std::map<std::string, std::string>> strings;   // "040904b0" -> name -> value
    std::optional<std::vector<std::uint16_t>> fixed = std::vector<std::uint16_t>{1, 0, 0, 0};
    std::uint32_t fixedSignature = 0xFEEF04BD;
    std::uint32_t fixedLength = 52;
    std::optional<std::uint32_t> resourceSize;  // none: the block's own length
};

struct SimTrustFault {
    std::string op;
    std::uint32_t code = 5;
    int times = -1;
};

struct SimTrustCall {
    std::string op;
    std::string path;
    std::uint32_t result = 0;
};

struct TrustDesk {
    std::map<std::string, SimSignature> signatures;     // by lower-case SHA-256 hex
    std::map<std::string, SimVersionBlock> versionBlocks;
    std::vector<SimTrustFault> faults;
    // Run-time record.
    std::vector<SimTrustCall> calls;
    std::map<std::uintptr_t, std::string> open;         // states not yet closed -> path
    std::map<std::uintptr_t, std::string> openDigests;  // -> the content each verified
    std::uintptr_t nextState = 0x7001;
};

[[nodiscard]] Status read_trust_part(TrustDesk& desk, const json::Value& part);
json::Value trust_part_json(const TrustDesk& desk);

// Lower-case hexadecimal SHA-256 of some bytes: the key of a verdict or block.
std::string sha256_hex(std::string_view bytes);

// The simulated calls' shared steps (sim/wintrust.cpp): takes a fault of an operation, and the SHA-256 of
// a file's bytes as the sandbox holds them (none when it cannot be read). The world must be locked.
std::optional<std::uint32_t> take_trust_fault(TrustDesk& desk, std::string_view op);
std::optional<std::string> content_digest(std::string_view windows_path);

// The version block GetFileVersionInfoW gives for a description (VS_VERSIONINFO with its fixed file
// information, StringFileInfo and VarFileInfo).
std::string build_version_block(const SimVersionBlock& block);

}  // namespace corvane::platform::sim
