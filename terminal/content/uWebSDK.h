#pragma once

#include <string>

struct TIniParams;

// Supplies the catalogue page's address: the settings' VideoUrl at the time of the call.
// Not reachable from page scripts. The settings object outlives it.
class TWebSDK {
public:
  explicit TWebSDK(const TIniParams &params) : FParams(params) {}
  std::string GetVideoUrl() const;

private:
  const TIniParams &FParams;
};
