// The results the launcher's one-shot jobs hand back to the frame, and the
// sign-in job's input. Each type's default value is the "no result" that a
// job holder carries until its body has returned.
#pragma once
#include <cstdint>
#include <string>

namespace ivn {

// The realm's status as the login service or the feed reports it.
struct RealmStatus {
  std::string mode;     // "open", "staff", "closed", "unknown" or empty
  std::string message;  // text for players
  int64_t opensAt = 0;  // seconds; 0 when not announced
};

// The realm-status pre-flight's verdict.
struct PreflightResult {
  int32_t playable = -1;  // -1 unknown, 0 not playable, 1 playable
  bool replied = false;   // a 200 reply whose body parsed as JSON
  std::string mode;
  std::string message;
  int64_t opensAt = 0;
};

// What the sign-in job is asked to do; it owns a copy.
struct SignInRequest {
  bool refresh = false;
  std::string code;
  std::string redirectUri;
  std::string codeVerifier;
  std::string refreshToken;
  std::string clientVersion;
};

struct SignInResult {
  int32_t status = 2;  // 0 signed in, 1 stored refresh token refused, 2 failed
  std::string errorKey;
  std::string refreshToken;  // a new refresh token, empty when none came
  std::string email;
  std::string gameToken;
  std::string gatewayIp;
  std::string gatewayId;
};

// The result of the launch, offline-start and restart jobs.
struct LaunchResult {
  bool ok = false;
  bool languageSaved = true;
  std::string errorKey;
};

}  // namespace ivn
