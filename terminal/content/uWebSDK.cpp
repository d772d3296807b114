#include "uWebSDK.h"

#include "uIniParams.h"

// Reads VideoUrl on each call, so a settings change shows up in the next call.
std::string TWebSDK::GetVideoUrl() const { return FParams.VideoUrl; }
