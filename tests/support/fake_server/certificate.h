#pragma once

#include <string>

namespace fake_server {

// A self-signed certificate for 127.0.0.1 and localhost, made afresh for each test run, with its
// private key. Both in PEM.
struct TestCertificate {
  std::string certificate_pem;
  std::string private_key_pem;
};

// Throws std::runtime_error when OpenSSL refuses.
TestCertificate make_test_certificate();

}  // namespace fake_server
