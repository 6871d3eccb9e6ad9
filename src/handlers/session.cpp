/*
 * Derives exchange limits and the API key from session state.
 */
#include "handlers/session.hpp"

#include "http/request.hpp"

namespace handlers {

base::Result<http::Limits> Session::Limits() const { return http::LimitsFromEnvironment(env_); }

// Not const, since Config() may load the configuration here.
std::string Session::ResolvedAPIKey() { return config::ResolveAPIKey(Config(), env_.Get("TESSARO_API_KEY")); }

}  // namespace handlers
