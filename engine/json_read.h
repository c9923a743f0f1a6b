#pragma once
// Lenient reading of our JSON files: a value is taken only when it has the
// expected JSON type, otherwise the field keeps what it had. Parsing never
// throws: a text that does not parse gives a discarded value.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace JsonRead {

using json = nlohmann::json;

// The bytes [first, last) as one JSON value; discarded (is_discarded()) when
// they do not parse, are empty, or have anything but white space after the
// value. JSON has no raw NUL byte anywhere, but the library stops reading at
// one as if the text ended there: a NUL is refused here, so what follows it
// is never silently dropped.
inline json parse(const char* first, const char* last) {
    if (first != last && std::memchr(first, 0, static_cast<std::size_t>(last - first)) != nullptr)
        return json(json::value_t::discarded);
    return json::parse(first, last, nullptr, false);
}
inline json parse(const std::string& text) { return parse(text.data(), text.data() + text.size()); }

inline const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A JSON integer (signed or unsigned), converted to a 32-bit int by keeping
// its low 32 bits, as a plain conversion would.
inline bool takeInt(const json& object, const char* key, int& out) {
    const json* v = member(object, key);
    if (!v || !v->is_number_integer()) return false;
    if (v->is_number_unsigned())
        out = static_cast<int>(static_cast<std::uint32_t>(v->get<std::uint64_t>()));
    else
        out = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v->get<std::int64_t>())));
    return true;
}

// A JSON number written with a fraction or an exponent, within float range.
inline bool takeFloat(const json& object, const char* key, float& out) {
    const json* v = member(object, key);
    if (!v || !v->is_number_float()) return false;
    double d = v->get<double>();
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return false;
    out = static_cast<float>(d);
    return true;
}

inline bool takeBool(const json& object, const char* key, bool& out) {
    const json* v = member(object, key);
    if (!v || !v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

inline bool takeString(const json& object, const char* key, std::string& out) {
    const json* v = member(object, key);
    if (!v || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

// Compact text with sorted keys; bytes that are not valid UTF-8 are replaced
// instead of making the write throw.
inline std::string write(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace JsonRead
