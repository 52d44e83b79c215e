// A plain HTTP client for the benchmarks that drive a running program: one request at a time on a handle
// that keeps its connection, never through a proxy.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace bench_http {

inline size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

struct Http {
    CURL* curl = curl_easy_init();
    long timeout_seconds = 10;

    Http() = default;
    explicit Http(long timeout) : timeout_seconds(timeout) {}
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;
    ~Http() { curl_easy_cleanup(curl); }

    // The status (0 when the request failed); the body goes to `out` when given.
    long request(const std::string& method, const std::string& url,
                 const std::vector<std::string>& header_lines, const std::string& body, std::string* out) {
        curl_slist* headers = nullptr;
        for (const auto& h : header_lines)
            headers = curl_slist_append(headers, h.c_str());
        std::string sink;
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
        if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, out ? out : &sink);
        long status = 0;
        if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        return status;
    }
};

}  // namespace bench_http
