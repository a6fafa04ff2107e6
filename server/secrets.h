// Device identifiers and resume tokens: neither is ever stored or logged in the clear.
#pragma once

#include <string>
#include <string_view>

namespace server {

// Reads the salt file, creating it (mode 0600, 32 random bytes as hex) when it is missing.
// Throws std::runtime_error when it can be neither read nor made.
std::string loadOrCreateSalt(const std::string& path);

// HMAC-SHA256 of the device identifier under the salt, as hex.
std::string hashDevice(std::string_view salt, std::string_view deviceId);

// A fresh random token (hex) and the hash under which it is kept.
std::string newToken();
std::string hashToken(std::string_view token);

// Compares two texts in time that depends only on their lengths.
bool constantTimeEqual(std::string_view a, std::string_view b);

std::string randomHex(std::size_t bytes);

}  // namespace server
