// A throw-away certificate authority and a server certificate signed by it, made in memory, for the local
// HTTPS fakes: clients trust `ca_pem` and reach the fake under the real host names.
#pragma once

#include <string>
#include <vector>

namespace corvane::test {

struct TestPki {
    std::string ca_pem;
    std::string server_cert_pem;
    std::string server_key_pem;
};

// The host names the default certificate is made for: two test names and the maker's download and
// report hosts.
std::vector<std::string> default_fake_hosts();

// A fresh CA and a server certificate for `hosts` (DNS names), signed by it.
TestPki make_test_pki(const std::vector<std::string>& hosts = default_fake_hosts());

}  // namespace corvane::test
