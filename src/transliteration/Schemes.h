#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavrena {

// The ways of writing Cyrillic in Latin letters a run may choose. Classic is the program's
// own table; the others follow published standards, need a look at the neighbouring letters
// now and then, and always give plain ASCII.
enum class Scheme : std::uint8_t { Classic, GostB, Icao, Bgn, Ukrainian };

struct SchemeInfo {
    Scheme scheme;
    std::string_view name;      // as the command line and the settings spell it
    std::string_view standard;  // what it follows, for people
    std::string_view example;   // a line of Cyrillic in UTF-8 that shows what the scheme does
};

std::span<const SchemeInfo> Schemes();
std::optional<Scheme> SchemeNamed(std::string_view name);
const SchemeInfo& InfoOf(Scheme scheme);

// How a run writes Latin text.
struct TranslitOptions {
    Scheme scheme = Scheme::Classic;
    // Also the code page's quotes, dashes and signs become ASCII ("?" where there is no
    // ASCII form). Every scheme but classic does this anyway.
    bool ascii = false;
};

// Code page 1251 text in the chosen scheme; with the default options exactly what
// Transliterate gives.
std::string Transliterate(std::string_view source, const TranslitOptions& options);

}  // namespace kavrena
