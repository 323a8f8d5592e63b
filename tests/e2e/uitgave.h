// What a test needs to publish a new version of the real program: a copy
// of its bytes that names a higher version, versie.json's digest, and the
// signature of the tests' key (KAVELO_E2E_ZAAD: base64 of its 32-byte
// seed, set by tests/e2e/CMakeLists.txt for the program built with that key).
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bijwerken/proef_test.h"
#include "kern/proces.h"

namespace kavelo::e2e {

// The signature of the tests' key over bericht, in base64.
inline std::string Onderteken(std::string_view bericht) {
  std::string zaad(64, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(zaad.data()),
                                reinterpret_cast<const unsigned char*>(KAVELO_E2E_ZAAD), 44);
  EXPECT_GE(n, 32);
  EVP_PKEY* k =
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(zaad.data()), 32);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EXPECT_EQ(EVP_DigestSignInit(md, nullptr, nullptr, nullptr, k), 1);
  std::string sig(64, '\0');
  std::size_t lengte = sig.size();
  EXPECT_EQ(EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &lengte,
                           reinterpret_cast<const unsigned char*>(bericht.data()), bericht.size()),
            1);
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(k);
  return bijwerken::test::Basis64Van(sig);
}

inline std::string Sha256(std::string_view bytes) {
  unsigned char som[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), som, &n, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    char c[3];
    std::snprintf(c, sizeof c, "%02x", som[i]);
    hex += c;
  }
  return hex;
}

// The version the program prints ("Morvan Kavelo 1.6.0 (…)"), or "".
inline std::string VersieVan(const std::string& prog) {
  kern::Afloop a =
      kern::Voer(kern::Context::Achtergrond(), {.argv = {prog, "versie"}, .limiet = std::chrono::seconds(30)});
  const std::string voor = "Morvan Kavelo ";
  if (a.fout || !a.uit.starts_with(voor)) return "";
  return a.uit.substr(voor.size(), a.uit.find(' ', voor.size()) - voor.size());
}

// A higher version of the same length as oud (the last number one up), so
// that the program's bytes can name it in place; "" when there is none.
inline std::string HogereVersie(const std::string& oud) {
  const auto punt = oud.rfind('.');
  const std::string nieuw = oud.substr(0, punt + 1) + std::to_string(std::stoi(oud.substr(punt + 1)) + 1);
  return nieuw.size() == oud.size() ? nieuw : "";
}

// Makes the program's bytes name nieuw instead of oud (of the same
// length); the number of places changed.
inline int NoemVersie(std::string& bytes, const std::string& oud, const std::string& nieuw) {
  int vervangen = 0;
  for (auto p = bytes.find(oud); p != std::string::npos; p = bytes.find(oud, p + 1)) {
    bytes.replace(p, oud.size(), nieuw);
    ++vervangen;
  }
  // An optimised build also writes a five-byte version into a string as
  // immediates: a dword store of its first four bytes, then a byte store
  // of the fifth (x86-64: c6 45 d8 imm8, or c6 85 d32 imm8).
  if (oud.size() == 5 && nieuw.compare(0, 4, oud, 0, 4) == 0) {
    const std::string kop = oud.substr(0, 4);
    for (auto p = bytes.find(kop); p != std::string::npos; p = bytes.find(kop, p + 1)) {
      for (const std::size_t lengte : {4u, 7u}) {
        const std::size_t op = p + 4, imm = op + lengte - 1;
        if (imm < bytes.size() && static_cast<unsigned char>(bytes[op]) == 0xc6 &&
            static_cast<unsigned char>(bytes[op + 1]) == (lengte == 4 ? 0x45 : 0x85) && bytes[imm] == oud[4]) {
          bytes[imm] = nieuw[4];
          ++vervangen;
        }
      }
    }
  }
  return vervangen;
}

}  // namespace kavelo::e2e
