// A 100 MiB installer downloaded from the scripted fake over TLS under the download host and verified
// (written piece by piece, SHA-256, signature and version resource, held open), beside libcurl alone
// fetching the same bytes from the same fake with OpenSSL's SHA-256 of them and nothing written.
#include <curl/curl.h>
#include <fmt/core.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>

#include "prepare.h"
#include "ratios.h"
#include "json/reader.h"
#include "platform/sim/trust_desk.h"
#include "platform/sim/world.h"
#include "support/http_fake.h"
#include "text/maker_endpoints.h"
#include "updates/download.h"

namespace {

using namespace corvane;

// 100 MiB is 104,857,600 bytes; both benchmarks fetch exactly this many bytes per round and report
// throughput from it.
constexpr std::size_t kSize = 100u * 1024u * 1024u;

using bench_prepare::check;

// Both benchmarks read one shared instance through published(), which holds the fake server, the
// payload and the payload's hex SHA-256.
struct Published {
    test::HttpFake fake;
    std::string bytes;
    std::string digest;

    // Fills the payload from each byte's index, so every run serves the same bytes, hashes it, and
    // registers two routes on the fake: a manifest naming the setup URL under kDownloadHost with
    // that digest, and the file itself. The manifest's digest has to match the served bytes, or
    // the download's check would refuse them.
    Published() {
        bytes.assign(kSize, '\0');
        // Only the low 8 bits of the shifted product survive the cast to char.
        for (std::size_t i = 0; i < kSize; ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        digest = platform::sim::sha256_hex(bytes);
        test::FakeRoute manifest;
        manifest.body = fmt::format(
            R"({{"product": "Tessaly", "version": "1.15.0", "setup": "https://{}/Tessaly-1.15.0-setup-x64.exe", "setup_sha256": "{}"}})",
            kDownloadHost, digest);
        fake.route("/latest.json", manifest);
        test::FakeRoute file;
        // Assigning the std::string copies it, so the process holds the payload twice.
        file.body = bytes;
        fake.route("/Tessaly-1.15.0-setup-x64.exe", file);
    }
};

// The function-local static is built on the first call. Each benchmark calls this before its timed
// loop, so building and hashing 100 MiB is never timed.
Published& published() {
    static Published p;
    return p;
}

// The reset has to come first, since it would drop the routes and verdict patched in after it. The
// verdict keys a signature result of 0 and a ProductVersion of 1.15.0 by the payload's digest,
// matching the version the benchmark asks for.
void set_up_world() {
    Published& p = published();
    check(platform::sim::reset_world().has_value(), "world");
    check(platform::sim::patch_world(p.fake.world_patch({std::string(kDownloadHost)})).has_value(), "routes");
    check(platform::sim::patch_world(*json::Reader(fmt::format(
                                         R"({{"authenticode": {{"signatures": {{"{0}": {{"result": 0}}}},
                                             "versionBlocks": {{"{0}": {{"strings": {{"040904b0": {{"ProductVersion": "1.15.0"}}}}}}}}}}}})",
                                         p.digest)).read_value())
              .has_value(),
          "verdict");
}

// Each round updates from 1.14.0 to 1.15.0 and discards the result. The first failure ends the
// benchmark with the download's error.
void BM_DownloadAndVerify100MiB(benchmark::State& state) {
    set_up_world();
    for (auto _ : state) {
        auto download = updates::download_update(updates::DownloadContext{"1.14.0", false, {}}, "1.15.0");
        if (!download) return state.SkipWithError(download.error().c_str());
        updates::discard_download(*download);
    }
    // With three iterations this reports 3 × 104,857,600 = 314,572,800 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_DownloadAndVerify100MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// This is the libcurl write callback. Each piece goes straight into the digest, and returning the
// full size × n tells libcurl that every byte was taken; any other count makes libcurl stop the
// transfer.
std::size_t hash_piece(char* data, std::size_t size, std::size_t n, void* ctx) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), data, size * n);
    return size * n;
}

void BM_CurlAloneWithSha256(benchmark::State& state) {
    Published& p = published();
    const std::string url = fmt::format("https://{}/Tessaly-1.15.0-setup-x64.exe", kDownloadHost);
    // This is a CONNECT_TO entry. Requests for the download host's name are sent to the fake's
    // address, while the URL and the TLS name check keep that host name.
    const std::string route = fmt::format("{}::{}", kDownloadHost, p.fake.address());
    for (auto _ : state) {
        CURL* c = curl_easy_init();
        curl_slist* connect_to = curl_slist_append(nullptr, route.c_str());
        // CURL_BLOB_COPY makes libcurl copy the fake's CA certificate, which serves as the trust
        // roots.
        curl_blob roots{const_cast<char*>(p.fake.ca_pem().data()), p.fake.ca_pem().size(), CURL_BLOB_COPY};
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to);
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &roots);
        // An empty proxy string turns off proxy use, including proxies set in the environment, so
        // the bytes come straight from the fake.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, hash_piece);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, ctx);
        // The digest is finished and every handle freed before the result is checked, so a failed
        // round releases everything too.
        const CURLcode code = curl_easy_perform(c);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        curl_slist_free_all(connect_to);
        curl_easy_cleanup(c);
        if (code != CURLE_OK) return state.SkipWithError(curl_easy_strerror(code));
        benchmark::DoNotOptimize(digest);
    }
    // This uses the same byte count as the download benchmark, so the two rates can be compared
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_CurlAloneWithSha256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Reports the download benchmark against the libcurl-and-hash baseline under one label.
    return bench_ratios::run(argc, argv, {{"100 MiB download and verification vs libcurl + SHA-256",
                                           "BM_DownloadAndVerify100MiB", "BM_CurlAloneWithSha256"}});
}
