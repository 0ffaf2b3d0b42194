#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kavrena {

struct TranslitRow {
    std::string_view Source;       // one Russian letter, a byte of code page 1251
    std::string_view Replacement;  // one to three ASCII characters
};

// Capitals in alphabetical order with Ё after Е, then the small letters likewise.
inline constexpr std::array<TranslitRow, 66> TranslitTable = {{
    {"\xC0", "A"},   {"\xC1", "B"},   {"\xC2", "V"},   {"\xC3", "G"},  {"\xC4", "D"},
    {"\xC5", "'E"},  {"\xA8", "'O"},  {"\xC6", "J"},   {"\xC7", "Z"},  {"\xC8", "I"},
    {"\xC9", "IY"},  {"\xCA", "K"},   {"\xCB", "L"},   {"\xCC", "M"},  {"\xCD", "N"},
    {"\xCE", "O"},   {"\xCF", "P"},   {"\xD0", "R"},   {"\xD1", "S"},  {"\xD2", "T"},
    {"\xD3", "U"},   {"\xD4", "F"},   {"\xD5", "H"},   {"\xD6", "zc"}, {"\xD7", "CH"},
    {"\xD8", "SH"},  {"\xD9", "S'H"}, {"\xDA", "TVZ"}, {"\xDB", "I"},  {"\xDC", "'"},
    {"\xDD", "E"},   {"\xDE", "YU"},  {"\xDF", "YA"},  {"\xE0", "a"},  {"\xE1", "b"},
    {"\xE2", "v"},   {"\xE3", "g"},   {"\xE4", "d"},   {"\xE5", "'e"}, {"\xB8", "'o"},
    {"\xE6", "g"},   {"\xE7", "z"},   {"\xE8", "i"},   {"\xE9", "iy"}, {"\xEA", "k"},
    {"\xEB", "l"},   {"\xEC", "m"},   {"\xED", "n"},   {"\xEE", "o"},  {"\xEF", "p"},
    {"\xF0", "r"},   {"\xF1", "s"},   {"\xF2", "t"},   {"\xF3", "u"},  {"\xF4", "f"},
    {"\xF5", "h"},   {"\xF6", "zc"},  {"\xF7", "ch"},  {"\xF8", "sh"}, {"\xF9", "s'h"},
    {"\xFA", "tvz"}, {"\xFB", "i"},   {"\xFC", "'"},   {"\xFD", "e"},  {"\xFE", "yu"},
    {"\xFF", "ya"},
}};

// Every Russian letter becomes its table replacement; every other byte is copied.
std::string Transliterate(std::string_view source);

}  // namespace kavrena
