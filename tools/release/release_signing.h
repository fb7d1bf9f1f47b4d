// RSA keys and detached signatures for patch origins: PKCS#1 v1.5 over
// SHA-256, the raw signature bytes as the ".sig" object holds them.
#pragma once
#include <string>

namespace ivnrelease {

// A fresh RSA key pair as PEM: the private key in PKCS#8 form, the public key
// in SubjectPublicKeyInfo form (what the launcher is built with).
bool generateRsaKey(int bits, std::string& privatePem, std::string& publicPem, std::string* error);

// The public half of a private key, as SubjectPublicKeyInfo PEM.
bool publicKeyOf(const std::string& privatePem, std::string& publicPem, std::string* error);

// Signs data exactly as given; sig receives the raw signature bytes.
bool signSha256(const std::string& privatePem, const std::string& data, std::string& sig, std::string* error);

}  // namespace ivnrelease
