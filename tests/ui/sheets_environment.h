#pragma once

namespace kelo::test {

class SecretService;
class TestTls;

// Made once for the sheets' test program (sheets_main.cpp).
extern SecretService* g_keyring;
extern TestTls* g_tls;

}  // namespace kelo::test
