// The program's version and the description of the system it runs on, as
// the version line, the log and the shops see them.
#pragma once

#include <string>
#include <string_view>

namespace kavelo::versie {

// Fixed at build time.
inline constexpr std::string_view kVersie = "1.6.0";
// Operating system and processor of this build, in Go's words.
#if defined(__linux__)
inline constexpr std::string_view kSysteem = "linux";
#else
#error "this build knows only Linux"
#endif
#if defined(__x86_64__)
inline constexpr std::string_view kProcessor = "amd64";
#elif defined(__aarch64__)
inline constexpr std::string_view kProcessor = "arm64";
#else
#error "unknown processor"
#endif
// "linux/amd64".
inline const std::string kPlatform = std::string(kSysteem) + "/" + std::string(kProcessor);

// "Debian GNU/Linux 12 (bookworm) (amd64)": the system's pretty name, or
// "Linux" when it has none, and the processor in parentheses.
std::string Systeem();

// The description made from the text of an os-release file.
std::string systeemVan(std::string_view osRelease);

}  // namespace kavelo::versie
