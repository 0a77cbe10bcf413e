#pragma once
// Where the desktop keeps its trusted certificate authorities, for a TLS stack that does not find
// them itself: the executable players get carries its own OpenSSL, built without any one
// distribution's paths.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::platform {

// The desktop's bundle of trusted authorities (one PEM file); nothing where the system's TLS uses
// its own store (Windows) or no known bundle exists.
std::optional<std::string> ca_bundle_path();

// The first candidate that is a regular, non-empty file (a link to one counts).
std::optional<std::string> first_ca_bundle(std::span<const std::string_view> candidates);

} // namespace velmora::platform
